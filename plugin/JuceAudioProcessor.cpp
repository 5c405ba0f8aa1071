/*
 * Connects a patch's core object to a JUCE plugin host. Construction builds buses, host parameters
 * and factory presets from JSON, then loads or queues the described audio files, and starts the
 * timer and the service thread last. Patch events travel as a flag that onEventsPending raises and
 * the timer clears, after which deliverPendingEvents lets the linked interface call the handlers.
 * Audio blocks are lent to the engine by loadDataRef, return through releaseQueue and are deleted
 * on the service thread, while lentBlocks counts those outstanding. Destruction stops the timer
 * and the thread before the core object goes.
 */
#include "plugin/JuceAudioProcessor.h"

#include "plugin/PluginLog.h"
#include "plugin/UserDataLocation.h"
#include "plugin/core/state/ProgramFiles.h"

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace PRT {

namespace {

// How often the message thread looks for events the audio thread flagged.
constexpr int kEventPollIntervalMs = 10;
// How long the service thread sleeps when nothing wakes it.
constexpr int kServiceWakeIntervalMs = 500;
// Destruction waits for the service thread to end, however long the file it
// is reading takes: it checks for the end between files, and a thread killed
// by force (JUCE's answer to a time-out) aborts the host's process, as its
// stack cannot be unwound. On a busy machine the thread may not run for a
// good part of a second.
constexpr int kServiceStopWaitForever = -1;

// A bus while it is being assembled; its channel count grows by one for each signal port that
// names it.
struct PortBus
{
    juce::String name;
    int channels = 0;
};

// Reads a list of ports: each signal port counts one channel of its bus
// (the "bus" text of its "meta" object, or the default name). False when the
// value is not an array.
bool parseSignalPorts(const nlohmann::json& ports, const juce::String& defaultName, std::vector<PortBus>& buses)
{
    if (!ports.is_array())
        return false;
    for (const auto& port : ports) {
        // An entry without these keys, or of another type than "signal", is passed over and does
        // not make the list fail.
        if (!port.is_object() || !port.contains("index") || !port.contains("tag"))
            continue;
        const auto type = port.find("type");
        if (type == port.end() || !type->is_string() || type->get<std::string>() != "signal")
            continue;
        juce::String name = defaultName;
        if (const auto meta = port.find("meta"); meta != port.end() && meta->is_object())
            if (const auto bus = meta->find("bus"); bus != meta->end() && bus->is_string())
                name = juce::String(juce::CharPointer_UTF8(bus->get<std::string>().c_str()));
        // Buses keep the order in which their names first appear, and ports of one bus need not be
        // adjacent: signal ports naming Main, Side, Main give Main 2 channels and Side 1.
        auto found = std::find_if(buses.begin(), buses.end(), [&](const PortBus& b) { return b.name == name; });
        if (found == buses.end())
            buses.push_back({name, 1});
        else
            ++found->channels;
    }
    return true;
}

// Whether patch parameter `index` reports its changes to the host: unless
// its entry in "parameters" has a "meta" object whose "notify" is false.
bool notifiesHost(const nlohmann::json& description, ParameterIndex index)
{
    if (!description.is_object())
        return true;
    // The position in the array is taken as the patch parameter index. An index past the end, like
    // an entry of an unexpected shape, falls back to notifying.
    const auto parameters = description.find("parameters");
    if (parameters == description.end() || !parameters->is_array() || index < 0 ||
        static_cast<std::size_t>(index) >= parameters->size())
        return true;
    const auto& entry = (*parameters)[static_cast<std::size_t>(index)];
    if (!entry.is_object())
        return true;
    const auto meta = entry.find("meta");
    if (meta == entry.end() || !meta->is_object())
        return true;
    const auto notify = meta->find("notify");
    // Only a boolean false silences the parameter: "notify": false gives false here, while
    // "notify": 0 is not a boolean and gives true.
    return notify == meta->end() || !notify->is_boolean() || notify->get<bool>();
}

// Null, {} and [] count as empty. Another kind of value, such as a text, does not, and so goes on
// to parseNamedPresets.
bool isEmptyList(const nlohmann::json& list)
{
    return list.is_null() || ((list.is_object() || list.is_array()) && list.empty());
}

} // namespace

// EventHandler is the first base of JuceAudioProcessor, so the handler passed here is already
// constructed as a base, although the processor around it is not complete yet.
CoreObjectHolder::CoreObjectHolder(EventHandler* handler, std::unique_ptr<PatcherInterface> patcher)
    : coreObject(std::make_unique<CoreObject>(handler, std::move(patcher)))
{}

CoreObjectHolder::~CoreObjectHolder()
{
    // The reset has to come before the drain: the engine may return blocks while it is destroyed,
    // and a drain placed first would leave those undeleted. The count of lent blocks belongs to
    // the derived class and is gone by now, so this loop deletes without counting.
    coreObject.reset();
    float* block = nullptr;
    while (releaseQueue.try_dequeue(block))
        delete[] block;
}

juce::AudioProcessor::BusesProperties JuceAudioProcessor::makeBusesProperties(const nlohmann::json& description,
                                                                              const CoreObject& core)
{
    try {
        std::vector<PortBus> inputs;
        std::vector<PortBus> outputs;
        // Both lists must be present and be arrays. If "outlets" is missing, the inputs already
        // gathered are dropped and the channel counts below decide. Two empty arrays are a valid
        // description and give a processor without buses.
        if (description.is_object() && description.contains("inlets") &&
            parseSignalPorts(description.at("inlets"), "Input", inputs) && description.contains("outlets") &&
            parseSignalPorts(description.at("outlets"), "Output", outputs)) {
            BusesProperties properties;
            for (const auto& bus : inputs)
                properties.addBus(true, bus.name, juce::AudioChannelSet::canonicalChannelSet(bus.channels), true);
            for (const auto& bus : outputs)
                properties.addBus(false, bus.name, juce::AudioChannelSet::canonicalChannelSet(bus.channels), true);
            return properties;
        }
    } catch (const std::exception&) {
        QV::logRefusal("exception processing inlet json");
    }

    // Reached when the description is incomplete or threw. Each direction gets at most one bus
    // holding all its channels, and none when the count is 0.
    BusesProperties properties;
    if (const auto in = static_cast<int>(core.getNumInputChannels()); in > 0)
        properties.addBus(true, "Input", juce::AudioChannelSet::canonicalChannelSet(in), true);
    if (const auto out = static_cast<int>(core.getNumOutputChannels()); out > 0)
        properties.addBus(false, "Output", juce::AudioChannelSet::canonicalChannelSet(out), true);
    return properties;
}

// The core object can be used for the buses in the initialiser list because CoreObjectHolder is
// constructed before juce::AudioProcessor.
JuceAudioProcessor::JuceAudioProcessor(const nlohmann::json& patcherDescription,
                                       const nlohmann::json& factoryPresetList, const BinaryData& dataTable,
                                       JuceAudioParameterFactory& parameterFactory,
                                       std::unique_ptr<PatcherInterface> patcher,
                                       const std::filesystem::path& dataRefFolder)
    : CoreObjectHolder(this, std::move(patcher)), juce::AudioProcessor(
                                                      makeBusesProperties(patcherDescription, *coreObject)),
      refusalLog(QV::getUserDataLocation().log)
{
    // The formats must be registered before loadDescribedDataRefs runs below, as it opens embedded
    // files with this manager.
    formatManager.registerBasicFormats();

    // Host parameters: one per patch parameter the factory accepts. The count
    // is asked again on every step.
    for (ParameterIndex i = 0; i < coreObject->getNumParameters(); ++i) {
        auto parameter = createParameterFromInfo(parameterFactory, *coreObject, i);
        if (parameter == nullptr)
            continue;
        // The right side is evaluated before indexMap[i] inserts its entry, so the first accepted
        // parameter gets host index 0. If the factory declines patch parameter 1 of three, patch
        // indices 0 and 2 map to host indices 0 and 1, matching the order of the addParameter
        // calls.
        indexMap[i] = static_cast<int>(indexMap.size());
        // The juce::AudioProcessor part owns the parameter from here on.
        addParameter(parameter.release());
        if (notifiesHost(patcherDescription, i))
            notifySet.insert(i);
    }

    // Kept as the source that setCurrentProgram(0) applies.
    initialPatchState = coreObject->getPreset();

    if (!isEmptyList(factoryPresetList)) {
        try {
            // Parsed into a local list and moved over only on success. When parsing throws,
            // factoryPresets stays without a value and setCurrentProgram does nothing.
            NamedPresetList presets;
            parseNamedPresets(factoryPresetList.dump(), presets);
            factoryPresets = std::move(presets);
        } catch (const std::exception& e) {
            QV::logRefusal(std::string("exception reading presets json ") + e.what());
        }
    }

    // Embedded files are read here, on the constructing thread. Files from the folder are only
    // queued and wait until the service thread starts below.
    loadDescribedDataRefs(patcherDescription, dataTable, dataRefFolder);

    // The patch's events come back through a flag the message thread polls:
    // the audio thread neither posts messages nor takes locks.
    startTimer(kEventPollIntervalMs);
    if (!serviceThread.isThreadRunning())
        serviceThread.startThread();
}

JuceAudioProcessor::~JuceAudioProcessor()
{
    // Stopped first, so that no timer callback delivers events into a processor being taken apart.
    stopTimer();
    // Must end before the members the thread uses are destroyed. The stop request also wakes the
    // thread from its wait, so an idle thread ends promptly.
    serviceThread.stopThread(kServiceStopWaitForever);
    // The release queue allows one consumer at a time; with the thread ended, this thread may take
    // that role. Blocks the engine still holds come back later and are freed by the holder's
    // destructor.
    freeReleasedBlocks();
}

bool JuceAudioProcessor::acceptsMidi() const { return coreObject->getNumMidiInputPorts() > 0; }

bool JuceAudioProcessor::producesMidi() const { return coreObject->getNumMidiOutputPorts() > 0; }

// Several events between two polls collapse into one raised flag. The release order pairs with the
// exchange in timerCallback, so what the audio thread wrote before raising it is visible to the
// delivering thread.
void JuceAudioProcessor::onEventsPending() { eventsPending.store(true, std::memory_order_release); }

void JuceAudioProcessor::timerCallback()
{
    // The flag is cleared before delivery, not after: an event flagged while delivery is running
    // raises it again and is picked up at the next poll.
    if (eventsPending.exchange(false, std::memory_order_acq_rel))
        deliverPendingEvents();
}

void JuceAudioProcessor::deliverPendingEvents()
{
    const std::lock_guard<std::mutex> lock(deliveryMutex);
    if (linkedInterface != nullptr)
        linkedInterface->deliverEvents();
}

// Null when the factory made no parameter for this patch index, or when the host parameter is not
// a FloatParameter.
FloatParameter* JuceAudioProcessor::getHostParameterForPatchIndex(ParameterIndex index) const
{
    const auto found = indexMap.find(index);
    if (found == indexMap.end())
        return nullptr;
    return dynamic_cast<FloatParameter*>(getParameters()[found->second]);
}

void JuceAudioProcessor::onParameterChanged(const ParameterEvent& event)
{
    auto* parameter = getHostParameterForPatchIndex(event.parameterIndex);
    if (parameter == nullptr)
        return;

    const auto normalised =
        static_cast<float>(coreObject->convertToNormalizedParameterValue(event.parameterIndex, event.value));

    // While the patch starts up the host hears nothing: the parameter
    // forwards only values that differ from the patch's own.
    if (startupRunning) {
        parameter->setValue(normalised);
        return;
    }
    // A parameter outside notifySet keeps its own changes from the host, except while a preset
    // loads: then its change is reported too, since the host would otherwise keep the value from
    // before the preset.
    if (!presetLoading && notifySet.count(event.parameterIndex) == 0)
        return;

    // The gesture marks the change as one complete edit, which hosts rely on when they record
    // automation.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    parameter->endChangeGesture();
}

void JuceAudioProcessor::onMessageReceived(const MessageEvent& event)
{
    if (event.tag != latencyMessageTag || event.objectId != 0)
        return;
    // Truncated to a whole number of samples. A number no int can hold (or
    // NaN) names no latency; it is ignored and the latency stays.
    const double samples = std::trunc(event.number);
    // Written as a negated range test because NaN fails both comparisons and so lands in the
    // refusal. 64.9 has become 64 and passes; 3e9 is beyond an int and is refused.
    if (!(samples >= static_cast<double>(std::numeric_limits<int>::min()) &&
          samples <= static_cast<double>(std::numeric_limits<int>::max()))) {
        std::ostringstream message;
        message << "latency message ignored: " << event.number << " samples";
        QV::logRefusal(message.str());
        return;
    }
    setLatencySamples(static_cast<int>(samples));
}

// Opens and closes the window in which onParameterChanged ignores notifySet. Notices of other
// types leave the flag as it is.
void JuceAudioProcessor::onPresetNotice(const PresetEvent& event)
{
    if (event.presetType == static_cast<std::int32_t>(PresetType::BeforeSet))
        presetLoading = true;
    else if (event.presetType == static_cast<std::int32_t>(PresetType::AfterSet))
        presetLoading = false;
}

// Phase 0 opens the startup window, and a notice with another phase closes it.
void JuceAudioProcessor::onStartupNotice(const StartupEvent& event) { startupRunning = event.phase == 0; }

void JuceAudioProcessor::setCurrentProgram(int index)
{
    if (!factoryPresets.has_value())
        return;
    // Recorded before the index is checked, so getAdapterCurrentProgram also reports an index that
    // applies nothing.
    currentProgram = index;

    const PatcherState* source = nullptr;
    if (index == 0)
        source = initialPatchState.get();
    else if (index >= 1 && static_cast<std::size_t>(index) <= factoryPresets->size()) {
        // Programs are shifted by one against the list because 0 is the initial state: with three
        // presets, program 1 reads element 0, program 3 reads element 2, and program 4 finds no
        // source.
        const auto& entry = (*factoryPresets)[static_cast<std::size_t>(index - 1)];
        if (entry != nullptr)
            source = entry->preset.get();
    }
    if (source == nullptr)
        return;

    // applyPreset takes ownership of the state it is given, so it gets a copy and the stored one
    // can be applied again.
    auto copy = std::make_unique<PatcherState>();
    copyPatcherState(*source, *copy);
    coreObject->applyPreset(std::move(copy));
}

void JuceAudioProcessor::loadDescribedDataRefs(const nlohmann::json& description, const BinaryData& dataTable,
                                               const std::filesystem::path& dataRefFolder)
{
    if (!description.is_object() || !description.contains("externalDataRefs"))
        return;
    try {
        const auto& refs = description.at("externalDataRefs");
        // Caught at the end of this function, so a value of the wrong shape is logged and
        // construction goes on.
        if (!refs.is_array())
            throw std::invalid_argument("not an array");
        for (const auto& element : refs) {
            if (!element.is_object() || !element.contains("file") || !element.contains("id"))
                continue;
            // A "file" or "id" that is not a text throws here. That ends the whole loop: earlier
            // elements keep their loads, later ones are not looked at.
            const auto file = element.at("file").get<std::string>();
            const auto id = element.at("id").get<std::string>();
            const juce::String fileName(juce::CharPointer_UTF8(file.c_str()));
            const juce::String dataRefId(juce::CharPointer_UTF8(id.c_str()));

            BinaryDataEntry entry;
            // The embedded table comes first. An entry of size 0 counts as not found, so the name
            // is then looked for in the folder.
            if (dataTable.getEntry(file.c_str(), entry) && entry.size > 0) {
                auto reader = openDataRefMemory(formatManager, entry.data, static_cast<std::size_t>(entry.size));
                if (reader == nullptr)
                    refuseDataRef(dataRefId, fileName, "the embedded file is not audio of a registered format");
                else
                    loadDataRef(dataRefId, fileName, std::move(reader));
            } else if (dataRefFolder.empty()) {
                refuseDataRef(dataRefId, fileName, "no embedded file of that name");
            } else if (const auto confined = QV::findFileInsideFolder(dataRefFolder, file)) {
                // Only the path that findFileInsideFolder returned is queued, not the name from
                // the description.
                queueDataRefLoad(dataRefId, juce::File(juce::CharPointer_UTF8(confined->string().c_str())));
            } else {
                refuseDataRef(dataRefId, fileName, "the name does not stay inside the data-reference folder");
            }
        }
    } catch (const std::exception& e) {
        QV::logRefusal(*refusalLog, std::string("exception reading/loading externalDataRefs ") + e.what());
    }
}

// The common way out for refused references, used on the constructing thread as well as the
// service thread.
void JuceAudioProcessor::refuseDataRef(const juce::String& dataRefId, const juce::String& fileName,
                                       const juce::String& reason)
{
    QV::logRefusal(
        *refusalLog,
        ("data reference \"" + dataRefId + "\": file \"" + fileName + "\" refused: " + reason).toStdString());
}

void JuceAudioProcessor::loadDataRef(const juce::String& dataRefId, const juce::String& fileName,
                                     std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (reader == nullptr)
        return;
    juce::String refusal;
    try {
        // Checked before reading, so audio beyond the limits is refused before a block is
        // allocated for it.
        refusal = checkDataRefLimits(*reader);
        if (refusal.isEmpty()) {
            // A processor being destroyed stops reading.
            auto block = readInterleaved(*reader, [this] { return serviceThread.threadShouldExit(); });
            if (block == nullptr) {
                refusal = "the audio could not be read";
            } else {
                const auto channels = reader->numChannels;
                // Widened to 64 bits before multiplying, so the product cannot wrap at 32 bits.
                // Two channels of 48000 frames take 2 * 48000 * 4 = 384000 bytes.
                const auto bytes = static_cast<std::uint64_t>(channels) *
                                   static_cast<std::uint64_t>(dataRefFrames(*reader)) * sizeof(float);
                const DataType type{DataType::Float32AudioBuffer, channels, reader->sampleRate};

                // Held over the hand-over, the recorded name and the posted message together, so
                // when two threads load into one reference, the name kept belongs to the block
                // handed over last.
                const std::lock_guard<std::mutex> lock(dataRefMutex);
                // Counted before the engine may give the block back.
                if (lentBlocks.fetch_add(1, std::memory_order_acq_rel) >= releaseQueueCapacity) {
                    // fetch_add returns the count before adding. With 31 blocks lent this one
                    // becomes the 32nd and goes on; with 32 lent it is refused and the addition is
                    // taken back.
                    lentBlocks.fetch_sub(1, std::memory_order_acq_rel);
                    refusal = "too many loaded blocks are waiting to be freed";
                } else if (!coreObject->setExternalData(
                               dataRefId.toRawUTF8(), reinterpret_cast<char*>(block.get()), bytes, type,
                               // The holder outlives the core object, which
                               // gives blocks back while it is destroyed.
                               [holder = static_cast<CoreObjectHolder*>(this)](const char* name, char* data) {
                                   holder->queueDataRefDealloc(name, data);
                               })) {
                    // The engine did not take the block, so the count is undone and the local
                    // owner frees the memory on leaving the scope.
                    lentBlocks.fetch_sub(1, std::memory_order_acq_rel);
                    refusal = "the patch has no external data reference of that id for 32-bit float audio";
                } else {
                    // Must come before the lines below, which can throw: the local owner would
                    // otherwise delete memory the engine is using.
                    block.release(); // the engine's until it gives it back
                    dataRefFiles[dataRefId] = fileName;
                    if (dataRefListener != nullptr)
                        dataRefListener->postMessage(new DataRefUpdatedMessage(dataRefId, fileName));
                }
            }
        }
    } catch (const std::exception& e) {
        // An exception becomes the logged reason, so one unreadable file does not end the service
        // thread's loop over the remaining requests.
        refusal = e.what();
    } catch (...) {
        refusal = "unknown error";
    }
    if (refusal.isNotEmpty())
        refuseDataRef(dataRefId, fileName, refusal);
}

void JuceAudioProcessor::queueDataRefLoad(const juce::String& dataRefId, const juce::File& file)
{
    {
        // The load queue supports a single producer, and the lock makes several calling threads
        // act as one. The service thread, its single consumer, needs no lock. A full queue grows,
        // so requests are not dropped.
        const std::lock_guard<std::mutex> lock(loadRequestMutex);
        loadQueue.enqueue(LoadRequest{dataRefId, file});
    }
    // A notification sent while the thread is busy is remembered, so its next wait returns at once
    // and the request is not left for the full interval.
    serviceThread.notify();
}

juce::String JuceAudioProcessor::getDataRefFileName(const juce::String& dataRefId) const
{
    // The name is copied out under the lock, as a load on another thread may replace it.
    const std::lock_guard<std::mutex> lock(dataRefMutex);
    const auto found = dataRefFiles.find(dataRefId);
    return found != dataRefFiles.end() ? found->second : juce::String();
}

void JuceAudioProcessor::setDataRefListener(juce::MessageListener* listener)
{
    // loadDataRef posts while holding this same lock, so once this call returns, no load posts to
    // the previous listener.
    const std::lock_guard<std::mutex> lock(dataRefMutex);
    dataRefListener = listener;
}

void JuceAudioProcessor::loadQueuedDataRefs()
{
    LoadRequest request;
    // The exit test comes before the dequeue, so a processor being destroyed leaves its remaining
    // requests unopened.
    while (!serviceThread.threadShouldExit() && loadQueue.try_dequeue(request)) {
        // Blocks given back by now no longer count against the lent limit.
        freeReleasedBlocks();
        juce::String refusal;
        // On failure the reader is null and the reason is in refusal, which goes to the log under
        // the file's own name.
        auto reader = openDataRefFile(formatManager, request.file, refusal);
        if (reader == nullptr)
            refuseDataRef(request.dataRefId, request.file.getFileName(), refusal);
        else
            loadDataRef(request.dataRefId, request.file.getFileName(), std::move(reader));
    }
}

void CoreObjectHolder::queueDataRefDealloc(const char*, char* data)
{
    // The pointer returns to the float type under which loadDataRef allocated the block, so the
    // later delete[] matches the allocation.
    releaseQueue.enqueue(reinterpret_cast<float*>(data));
}

// Runs on the service thread, or in the destructor once that thread has ended. The count drops
// only after the delete, so a new block is not admitted on the strength of memory still in use.
void JuceAudioProcessor::freeReleasedBlocks()
{
    float* block = nullptr;
    while (releaseQueue.try_dequeue(block)) {
        delete[] block;
        lentBlocks.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void JuceAudioProcessor::ServiceThread::run()
{
    while (!threadShouldExit()) {
        owner.loadQueuedDataRefs();
        // Needed besides the call inside loadQueuedDataRefs, which runs only when there is a
        // request: without it, blocks returned while no file is waiting would stay allocated.
        owner.freeReleasedBlocks();
        // A new load request or the stop request ends the wait early. A block given back by the
        // engine does not, so it may sit in the queue for about half a second.
        wait(kServiceWakeIntervalMs);
    }
}

} // namespace PRT
