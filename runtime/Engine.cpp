#include "runtime/Engine.h"

#include "runtime/Logger.h"
#include "runtime/NullPatcher.h"
#include "runtime/ParameterInterfaceAsync.h"
#include "runtime/ParameterInterfaceSync.h"
#include "runtime/PatcherState.h"
#include "runtime/ScopeGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

namespace PRT {

namespace {

void logError(const std::string& message) { console().log(Error, message.c_str()); }

} // namespace

Engine::Engine() : externalDataRefs_(8) { externalDataRefs_.max_load_factor(1.0f); }

Engine::~Engine()
{
    {
        std::lock_guard<std::mutex> lock(keepAliveMutex_);
        for (auto& kept : keptInterfaces_)
            kept->takeRegistered();
        keptInterfaces_.clear();
    }
    // Every block the host lent goes back to it once: those held by the
    // references (the patcher is still alive here) and those still queued.
    std::lock_guard<std::mutex> lock(externalDataMutex_);
    for (auto& [name, entry] : externalDataRefs_)
        entry->giveBackLentData();
    externalDataRefList_.clear();
    externalDataRefs_.clear();
    ExternalDataEvent event;
    while (externalDataEvents_.tryDequeue(event))
        if (event.releaseCallback && event.data != nullptr)
            event.releaseCallback(event.name ? event.name->c_str() : "", event.data);
}

// --- events of one target ------------------------------------------------------

void Engine::retargetEvents(EventTarget* oldTarget, EventTarget* newTarget)
{
    for (EventVariant& event : blockEvents_) {
        if (event.getEventTarget() != oldTarget)
            continue;
        event.setEventTarget(newTarget);
        insertEventOrdered(scheduledEvents_, EventVariant(event));
    }
}

void Engine::copyEventsForTarget(EventTarget* target)
{
    for (const EventVariant& event : blockEvents_)
        if (event.getEventTarget() == target)
            insertEventOrdered(scheduledEvents_, EventVariant(event));
}

// --- preparation and installation ---------------------------------------------

bool Engine::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    reportDeferredFailures();
    if (isSwapping())
        return false;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        logError("cannot prepare the engine for the sample rate " + std::to_string(sampleRate));
        return false;
    }
    ExclusiveScope scope(section_, kExclusiveWaitLimit);
    if (!scope) {
        logError("preparing the engine timed out waiting for the audio block");
        return false;
    }
    if (isSwapping())
        return false;
    catchUpSkippedTime();
    msPerSample_ = 1000.0 / sampleRate;
    patcher_->prepareToProcess(sampleRate, maxBlockSize, force);
    return true;
}

bool Engine::installPatcher(std::unique_ptr<PatcherInterface> patcher)
{
    reportDeferredFailures();
    const bool given = patcher != nullptr;
    UniquePatcherPtr incoming(given ? patcher.release() : new NullPatcher());

    swapping_.store(true, std::memory_order_release);
    ScopeGuard clearSwapping([this]() noexcept { swapping_.store(false, std::memory_order_release); });

    ExclusiveScope scope(section_, kExclusiveWaitLimit);
    if (!scope) {
        // The new patcher is destroyed with `incoming`; the old one stays.
        logError("installing a patcher timed out waiting for the audio block");
        return false;
    }
    catchUpSkippedTime();
    applyServiceNotifications();

    PatcherStateDummy savedState;
    patcher_->saveStateEntries(savedState);
    const double previousRate = patcher_->currentSampleRate();
    const Index previousBlockSize = patcher_->maxBlockSize();

    // Events addressed to objects of the outgoing patcher go with it; those
    // without a target reach the new patcher.
    std::erase_if(scheduledEvents_, [](const EventVariant& e) { return e.getEventTarget() != nullptr; });

    patcher_ = std::move(incoming);
    patcher_->setEngineAndPatcher(this, nullptr);

    bool setUp = true;
    insertEvent(StartupEvent{now(), static_cast<std::int32_t>(StartupPhase::Begin)});
    try {
        patcher_->setUpFromState(savedState);
    } catch (const std::exception& e) {
        logError(std::string("setting up the installed patcher failed: ") + e.what());
        setUp = false;
    } catch (...) {
        logError("setting up the installed patcher failed");
        setUp = false;
    }
    // The end marker always follows, so loading never stays switched on.
    insertEvent(StartupEvent{now(), static_cast<std::int32_t>(StartupPhase::End)});

    publishParameterValues();
    rebindExternalDataRefs();

    for (ParameterEventInterfaceImpl* iface : parameterInterfaces_)
        iface->onPatcherReplaced();

    // A replacement runs at the rate of the patcher it replaces.
    if (previousRate != 0.0 || previousBlockSize != 0) {
        if (previousRate > 0.0 && std::isfinite(previousRate))
            msPerSample_ = 1000.0 / previousRate;
        patcher_->prepareToProcess(previousRate, previousBlockSize, false);
    }
    return given && setUp;
}

// --- the block -----------------------------------------------------------------

void Engine::process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs, Index numOutputs,
                     Index frames, const MidiEventList* midiIn, MidiEventList* midiOut)
{
    // A caller waiting for a block to take its preset job sees one coming.
    lastBlockThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    lastBlockStart_.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count(),
        std::memory_order_release);

    if (!section_.tryEnter()) {
        // The patcher is held by an installation or preparation, or by a
        // preset job done while no block came: silence for this block, time
        // keeps running.
        zeroOutputs(outputs, 0, numOutputs, frames);
        skippedFrames_.fetch_add(frames, std::memory_order_relaxed);
        skippedBlocks_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ScopeGuard leave([this]() noexcept { section_.leave(); });

    blockMs_.store(static_cast<double>(frames) * blockMsPerFrame(), std::memory_order_relaxed);
    catchUpSkippedTime();
    applyServiceNotifications();
    try {
        runBlock(inputs, numInputs, outputs, numOutputs, frames, midiIn, midiOut);
    } catch (const std::exception& e) {
        recordAudioThreadFailure(e.what());
        zeroOutputs(outputs, 0, numOutputs, frames);
    } catch (...) {
        recordAudioThreadFailure("unknown exception");
        zeroOutputs(outputs, 0, numOutputs, frames);
    }
    serveRequestedPresetJob();
}

void Engine::catchUpSkippedTime()
{
    const std::uint64_t frames = skippedFrames_.exchange(0, std::memory_order_relaxed);
    if (frames != 0)
        setCurrentTime(now() + static_cast<double>(frames) * blockMsPerFrame());
}

// --- presets -------------------------------------------------------------------

namespace {

// How long after the last block started a caller still counts on the next
// one: four blocks' duration and a fifth of a second. A host's audio thread
// that plays comes back within a block's duration, later only when the
// machine is very busy; one that stopped has then long stopped.
constexpr double kBlocksAwaited = 4.0;
constexpr double kLateBlockMs = 200.0;
// How often a waiting caller looks whether its job was done.
constexpr auto kJobPollInterval = std::chrono::microseconds(100);
// A fill that outgrows the preset tree is tried again in a tree twice the
// size, a few times.
constexpr int kFillAttempts = 6;

} // namespace

bool Engine::blocksMayCome() const noexcept
{
    const std::int64_t start = lastBlockStart_.load(std::memory_order_acquire);
    if (start == 0 || lastBlockThread_.load(std::memory_order_relaxed) == std::this_thread::get_id())
        return false;
    const std::int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const double sinceMs = static_cast<double>(nowNs - start) / 1.0e6;
    return sinceMs < kLateBlockMs + kBlocksAwaited * blockMs_.load(std::memory_order_relaxed);
}

bool Engine::runPresetJob(PresetJob job, PatcherStateInterface& tree)
{
    if (blocksMayCome()) {
        requestedJob_ = job;
        requestedTree_ = &tree;
        requestSucceeded_ = false;
        request_.store(kJobHandedOver, std::memory_order_release);
        for (;;) {
            int state = request_.load(std::memory_order_acquire);
            if (state == kJobDone) {
                request_.store(kNoJob, std::memory_order_relaxed);
                return requestSucceeded_;
            }
            // No block came for longer than blocks take: the host stopped
            // processing. The job is taken back unless a block just took it.
            if (state == kJobHandedOver && !blocksMayCome() &&
                request_.compare_exchange_strong(state, kNoJob, std::memory_order_acq_rel))
                break;
            std::this_thread::sleep_for(kJobPollInterval);
        }
    }

    ExclusiveScope scope(section_, kExclusiveWaitLimit);
    if (!scope) {
        logError("a preset operation timed out waiting for the audio block");
        return false;
    }
    if (isSwapping())
        return false;
    catchUpSkippedTime();
    applyServiceNotifications();
    return servePresetJob(job, tree);
}

bool Engine::servePresetJob(PresetJob job, PatcherStateInterface& tree) noexcept
{
    try {
        // What a client set before the call lands first: a save holds it, a
        // load wins over it.
        takeInClientEvents();
        if (job == PresetJob::Fill)
            patcher_->fillPreset(tree);
        else
            applyStateToPatcher(now(), tree);
        notifyInterfaces(now());
        return true;
    } catch (const std::exception& e) {
        noteJobFailure(e.what());
    } catch (...) {
        noteJobFailure("unknown exception");
    }
    return false;
}

void Engine::noteJobFailure(const char* what) noexcept
{
    const char* text = what != nullptr ? what : "";
    const std::size_t length = std::min(std::strlen(text), sizeof jobFailure_ - 1);
    std::memcpy(jobFailure_, text, length);
    jobFailure_[length] = '\0';
}

void Engine::serveRequestedPresetJob() noexcept
{
    int state = kJobHandedOver;
    if (request_.load(std::memory_order_relaxed) != kJobHandedOver ||
        !request_.compare_exchange_strong(state, kJobTaken, std::memory_order_acq_rel))
        return;
    requestSucceeded_ = servePresetJob(requestedJob_, *requestedTree_);
    request_.store(kJobDone, std::memory_order_release);
}

bool Engine::applyPreset(PatcherStateUniquePtr state)
{
    reportDeferredFailures();
    if (!state || isSwapping())
        return false;
    const std::lock_guard<std::mutex> callers(presetCallers_);
    // A tree with kinds the preset tree does not take is applied as it is
    // (its reads may allocate on the audio thread); none of this patch's is.
    PatcherStateInterface& source =
        presetTree_.assign(*state) ? static_cast<PatcherStateInterface&>(presetTree_.root()) : *state;
    jobFailure_[0] = '\0';
    const bool applied = runPresetJob(PresetJob::Apply, source);
    if (!applied && jobFailure_[0] != '\0')
        logError(std::string("applying a preset failed: ") + jobFailure_);
    return applied;
}

PatcherStateSharedPtr Engine::fillPreset()
{
    reportDeferredFailures();
    if (isSwapping())
        return std::make_shared<DummyPreset>();
    const std::lock_guard<std::mutex> callers(presetCallers_);
    const auto fill = [this](PatcherStateInterface& tree) {
        jobFailure_[0] = '\0';
        const bool filled = runPresetJob(PresetJob::Fill, tree);
        if (!filled && jobFailure_[0] != '\0')
            logError(std::string("taking a preset failed: ") + jobFailure_);
        return filled;
    };
    for (int attempt = 0; attempt < kFillAttempts; ++attempt) {
        presetTree_.clear();
        if (!fill(presetTree_.root()))
            return std::make_shared<DummyPreset>();
        auto state = std::make_shared<PatcherState>();
        if (presetTree_.unsupported()) {
            // A preset with kinds the preset tree does not take is written
            // into a tree of its own (which may allocate on the audio
            // thread); none of this patch's is.
            return fill(*state) ? state : std::make_shared<DummyPreset>();
        }
        if (!presetTree_.overflowed()) {
            presetTree_.copyTo(*state);
            return state;
        }
        presetTree_.reserve(presetTree_.grown());
    }
    logError("taking a preset failed: the preset outgrew its tree");
    return std::make_shared<DummyPreset>();
}

// --- external data -------------------------------------------------------------

void Engine::rebindExternalDataRefs()
{
    std::lock_guard<std::mutex> lock(externalDataMutex_);
    // The outgoing patcher is gone: no entry may touch its references.
    for (auto& [name, entry] : externalDataRefs_)
        entry->unbind();
    externalDataRefList_.clear();

    const Index count = patcher_->dataRefCount();
    for (Index i = 0; i < count; ++i) {
        DataRef* ref = patcher_->dataRefAt(i);
        if (ref == nullptr || ref->isInternal() || ref->getName() == nullptr || ref->getName()[0] == '\0')
            continue;
        const std::string_view name(ref->getName());
        const auto index = static_cast<std::int64_t>(i);
        ExternalDataRef* entry = nullptr;
        if (auto found = externalDataRefs_.find(name); found != externalDataRefs_.end()) {
            entry = found->second.get();
            // A lent block the new reference does not hold goes back here.
            entry->bind(index, ref);
        } else {
            auto created = std::make_shared<ExternalDataRef>(index, ref);
            entry = created.get();
            externalDataRefs_.emplace(std::string(name), std::move(created));
        }
        externalDataRefList_.push_back(entry);
    }

    // Names the new patcher no longer offers give their blocks back and go.
    for (auto it = externalDataRefs_.begin(); it != externalDataRefs_.end();) {
        if (it->second->isBound()) {
            ++it;
            continue;
        }
        it->second->giveBackLentData();
        it = externalDataRefs_.erase(it);
    }
}

bool Engine::queueExternalData(const char* name, char* data, std::uint64_t size, DataType type,
                               DataRefReleaseCallback release)
{
    const std::string_view key(name != nullptr ? name : "");
    {
        std::lock_guard<std::mutex> lock(externalDataMutex_);
        const auto found = externalDataRefs_.find(key);
        if (found != externalDataRefs_.end()) {
            const std::uint32_t code = found->second->getBoundTypeCode();
            if (code != DataType::Untyped && code == type.type) {
                externalDataEvents_.enqueue(
                    ExternalDataEvent(std::make_shared<String>(key), data, size, type, std::move(release)));
                return true;
            }
        }
    }
    logError("external data for \"" + std::string(key) +
             "\" was refused: " + "no external reference of that name and content type");
    return false;
}

void Engine::applyExternalData(ExternalDataEvent& event)
{
    const std::string_view name = event.name ? event.name->view() : std::string_view{};
    const auto found = externalDataRefs_.find(name);
    ExternalDataRef* entry = found != externalDataRefs_.end() ? found->second.get() : nullptr;
    const bool fits = entry != nullptr && entry->isBound() &&
                      (event.kind != ExternalDataEvent::SetData || entry->getBoundTypeCode() == event.type.type);
    if (!fits) {
        // The reference went away with a patcher replacement after the data
        // was queued: the block was accepted, so it goes back to its lender.
        if (event.kind == ExternalDataEvent::SetData && event.releaseCallback && event.data != nullptr)
            event.releaseCallback(event.name ? event.name->c_str() : "", event.data);
        return;
    }
    if (event.kind == ExternalDataEvent::SetData) {
        entry->setData(event.data, event.size);
        entry->getDataRef()->setType(event.type);
        entry->setReleaseCallback(std::move(event.releaseCallback));
    } else if (event.kind == ExternalDataEvent::Release) {
        entry->setData(nullptr, 0);
        entry->setReleaseCallback(nullptr);
    } else {
        return;
    }
    insertEvent(
        DataRefEvent{static_cast<DataRefIndex>(entry->getIndex()), now(), 1, patcher_->patcherEventTargetLink()});
}

void Engine::beginProcessDataRefs()
{
    ExternalDataEvent event;
    while (externalDataEvents_.tryDequeue(event))
        applyExternalData(event);
}

// No external data handler exists in this system, so there is nobody to hand
// the references to after a block and their touched flags are not consulted.
void Engine::finishDataRefs() {}

Index Engine::getNumExternalDataRefs() const
{
    std::lock_guard<std::mutex> lock(externalDataMutex_);
    return static_cast<Index>(externalDataRefList_.size());
}

std::string Engine::getExternalDataId(std::int64_t index) const
{
    std::lock_guard<std::mutex> lock(externalDataMutex_);
    if (index < 0 || static_cast<std::uint64_t>(index) >= externalDataRefList_.size())
        return {};
    return externalDataRefList_[static_cast<std::size_t>(index)]->getName();
}

// --- parameter interfaces ------------------------------------------------------

std::unique_ptr<ParameterEventInterface> Engine::makeParameterInterface(int type, EventHandler* handler)
{
    switch (type) {
    case 0:
    case 1:
        return std::make_unique<ParameterInterfaceAsync>(*this, handler, type);
    case 2:
        return std::make_unique<ParameterInterfaceSync>(*this, handler);
    case 3:
        return std::make_unique<ParameterInterfaceTrigger>(*this, handler);
    default:
        logError("no parameter interface of type " + std::to_string(type));
        return nullptr;
    }
}

void Engine::keepInterface(std::shared_ptr<ParameterEventInterfaceImpl> implementation)
{
    std::lock_guard<std::mutex> lock(keepAliveMutex_);
    std::erase_if(keptInterfaces_, [](const auto& kept) { return !kept->isRegistered(); });
    keptInterfaces_.push_back(std::move(implementation));
}

void Engine::pushServiceNotification(const ServiceNotification& notification)
{
    std::lock_guard<std::mutex> lock(notificationMutex_);
    serviceNotifications_.enqueue(notification);
}

void Engine::applyServiceNotifications()
{
    ServiceNotification notification;
    while (serviceNotifications_.tryDequeue(notification)) {
        if (notification.interface == nullptr)
            continue;
        switch (notification.kind) {
        case ServiceNotification::AddInterface:
            parameterInterfaces_.push_back(notification.interface);
            break;
        case ServiceNotification::RemoveInterface:
            std::erase(parameterInterfaces_, notification.interface);
            notification.interface->takeRegistered();
            break;
        default:
            break;
        }
    }
}

} // namespace PRT
