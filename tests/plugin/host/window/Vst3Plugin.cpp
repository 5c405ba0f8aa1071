/*
 * Turns a VST3 bundle on disk into an effect that processes audio in real time. A module opens the
 * shared object and picks a class from its factory, an effect builds and activates the component
 * and controller of that class, and an instance runs the effect on a thread, one block per period.
 * Teardown goes the other way: the thread is joined before the effect is dismantled, and effects
 * must go before the module, whose library holds their code. Parameter edits come back through the
 * host context, which guards them with a mutex, while the owner steers the audio thread through
 * atomics.
 */
#include "Vst3Plugin.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <dlfcn.h>

using namespace Steinberg;

namespace vst3host {
namespace {

bool sameIid(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// Asks `object` for the interface `iid`; null when it has none.
template <typename Interface>
Interface* ask(FUnknown* object, const TUID iid)
{
    // A successful queryInterface hands over a counted reference, so whoever keeps the result owes
    // it a release.
    void* found = nullptr;
    if (object == nullptr || object->queryInterface(iid, &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(found);
}

// Nulling the pointer after the release lets the null checks in the effect's destructor stand for
// "still held".
template <typename Interface>
void releaseAndClear(Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}

} // namespace

tresult PLUGIN_API HostContext::queryInterface(const TUID wanted, void** object)
{
    // FUnknown is a base of both interfaces, so a plain conversion would be ambiguous. Going
    // through IHostApplication gives the same identity pointer on each request.
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, Vst::IHostApplication_iid)) {
        *object = static_cast<Vst::IHostApplication*>(this);
        return kResultOk;
    }
    // The cast moves the pointer to the second base; stored as a bare `this`, it would lead
    // callers to the wrong virtual table.
    if (sameIid(wanted, Vst::IComponentHandler_iid)) {
        *object = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostContext::getName(Vst::String128 name)
{
    const char* text = "vst3_window_host";
    std::size_t i = 0;
    // Stopping at 127 leaves the last of the 128 elements for the terminating zero.
    for (; text[i] != 0 && i < 127; ++i)
        name[i] = static_cast<Vst::TChar>(text[i]);
    name[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostContext::createInstance(TUID, TUID, void** object)
{
    *object = nullptr;
    return kNotImplemented;
}

tresult PLUGIN_API HostContext::performEdit(Vst::ParamID id, Vst::ParamValue value)
{
    {
        const std::lock_guard<std::mutex> hold(lastEditsLock);
        lastEdits[id] = value;
    }
    // Counted after the map is updated, so a thread that sees the new count also finds the value
    // through lastEdit.
    ++edits;
    return kResultOk;
}

std::optional<Vst::ParamValue> HostContext::lastEdit(Vst::ParamID id) const
{
    const std::lock_guard<std::mutex> hold(lastEditsLock);
    const auto found = lastEdits.find(id);
    if (found == lastEdits.end())
        return std::nullopt;
    return found->second;
}

std::unique_ptr<Vst3Module> Vst3Module::load(const std::filesystem::path& given, std::string& error)
{
    // "Name.vst3/Contents/x86_64-linux/Name.so", whatever the path's form.
    auto bundle = std::filesystem::absolute(given).lexically_normal();
    // A trailing slash leaves an empty file name: "/x/Name.vst3/" becomes "/x/Name.vst3" here, so
    // that the stem below is "Name" and the binary "/x/Name.vst3/Contents/x86_64-linux/Name.so".
    if (bundle.filename().empty())
        bundle = bundle.parent_path();
    const auto binary = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
    // From here the module owns what is opened, and each early return closes the library through
    // the destructor.
    std::unique_ptr<Vst3Module> module(new Vst3Module());
    // RTLD_NOW makes an unresolved function fail here with a message instead of at its first call;
    // RTLD_LOCAL keeps the plug-in's symbols out of later libraries' lookups.
    module->library = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->library == nullptr) {
        const char* reason = ::dlerror();
        error = "cannot load " + binary.string() + ": " + (reason != nullptr ? reason : "unknown reason");
        return nullptr;
    }
    using EntryFunction = bool (*)(void*);
    using FactoryFunction = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(module->library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction>(::dlsym(module->library, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr) {
        error = "the module exports no ModuleEntry or GetPluginFactory";
        return nullptr;
    }
    // The entry point takes the dlopen handle and has to succeed before the factory is asked for.
    if (!entry(module->library)) {
        error = "ModuleEntry failed";
        return nullptr;
    }
    module->pluginFactory = getFactory();
    if (module->pluginFactory == nullptr) {
        error = "GetPluginFactory gave no factory";
        return nullptr;
    }
    // The first class of the audio effect category wins; classes of other categories, such as
    // controllers, are passed over.
    for (int32 i = 0; i < module->pluginFactory->countClasses(); ++i) {
        PClassInfo info{};
        if (module->pluginFactory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0) {
            std::memcpy(module->effectClassId, info.cid, sizeof(TUID));
            module->name = info.name;
            return module;
        }
    }
    error = "the factory has no audio effect class";
    return nullptr;
}

// The factory's code lies in the library, so it is released first, then ModuleExit runs, and only
// then is the library unmapped. A module without ModuleExit is simply closed.
Vst3Module::~Vst3Module()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (library != nullptr) {
        using ExitFunction = bool (*)();
        if (auto exit = reinterpret_cast<ExitFunction>(::dlsym(library, "ModuleExit")))
            exit();
        ::dlclose(library);
    }
}

// Each part is stored in the effect as soon as it exists, so an early return leaves the destructor
// to undo the steps taken so far, going by the non-null pointers and `active`.
std::unique_ptr<Vst3Effect> Vst3Effect::create(Vst3Module& module, HostContext& host, std::string& error, int maxBlock)
{
    std::unique_ptr<Vst3Effect> effect(new Vst3Effect());
    auto& factory = module.factory();
    void* made = nullptr;
    if (factory.createInstance(module.effectClass(), Vst::IComponent_iid, &made) != kResultOk || made == nullptr) {
        error = "the factory made no component";
        return nullptr;
    }
    effect->componentPart = static_cast<Vst::IComponent*>(made);
    if (effect->componentPart->initialize(static_cast<Vst::IHostApplication*>(&host)) != kResultOk) {
        error = "the component did not initialise";
        return nullptr;
    }
    effect->audioProcessor = ask<Vst::IAudioProcessor>(effect->componentPart, Vst::IAudioProcessor_iid);
    if (effect->audioProcessor == nullptr) {
        error = "the component has no audio processor";
        return nullptr;
    }

    // The edit controller: the component itself, or the class it names.
    effect->editController = ask<Vst::IEditController>(effect->componentPart, Vst::IEditController_iid);
    // A component that is its own controller is already initialised and has no second part to
    // connect, so this block is for a separate controller class.
    if (effect->editController == nullptr) {
        TUID controllerClass{};
        // `made` still holds the component; without the reset, a factory that reported success but
        // wrote nothing would have the component taken for a controller.
        made = nullptr;
        if (effect->componentPart->getControllerClassId(controllerClass) != kResultOk ||
            factory.createInstance(controllerClass, Vst::IEditController_iid, &made) != kResultOk || made == nullptr) {
            error = "the factory made no edit controller";
            return nullptr;
        }
        effect->editController = static_cast<Vst::IEditController*>(made);
        if (effect->editController->initialize(static_cast<Vst::IHostApplication*>(&host)) != kResultOk) {
            error = "the edit controller did not initialise";
            return nullptr;
        }
        effect->componentConnection = ask<Vst::IConnectionPoint>(effect->componentPart, Vst::IConnectionPoint_iid);
        effect->controllerConnection = ask<Vst::IConnectionPoint>(effect->editController, Vst::IConnectionPoint_iid);
        // The two parts are connected only when both offer a connection point; a single one is
        // still kept and released later.
        if (effect->componentConnection != nullptr && effect->controllerConnection != nullptr) {
            effect->componentConnection->connect(effect->controllerConnection);
            effect->controllerConnection->connect(effect->componentConnection);
        }
    }
    // From now on the controller's edits arrive in HostContext::performEdit.
    effect->editController->setComponentHandler(&host);

    Vst::SpeakerArrangement stereoIn = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement stereoOut = Vst::SpeakerArr::kStereo;
    // Bus layout, bus activation and processing setup belong before setActive, because VST3 has
    // them set while the component is inactive.
    effect->audioProcessor->setBusArrangements(&stereoIn, 1, &stereoOut, 1);
    effect->componentPart->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    effect->componentPart->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate};
    if (effect->audioProcessor->setupProcessing(setup) != kResultOk ||
        effect->componentPart->setActive(true) != kResultOk) {
        error = "the component refused 48 kHz stereo in blocks of " + std::to_string(maxBlock) + " samples";
        return nullptr;
    }
    // Set only once setActive has succeeded, so the destructor never deactivates a component that
    // was not active.
    effect->active = true;
    effect->audioProcessor->setProcessing(true);
    return effect;
}

// Undoes create from the end: processing stops before deactivation, and the connections are cut
// while both parts are still alive.
Vst3Effect::~Vst3Effect()
{
    if (active) {
        audioProcessor->setProcessing(false);
        componentPart->setActive(false);
    }
    if (componentConnection != nullptr && controllerConnection != nullptr) {
        componentConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(componentConnection);
    }
    releaseAndClear(componentConnection);
    releaseAndClear(controllerConnection);
    if (editController != nullptr) {
        // Clears the controller's pointer to the host context before the controller terminates.
        editController->setComponentHandler(nullptr);
        editController->terminate();
    }
    releaseAndClear(editController);
    releaseAndClear(audioProcessor);
    if (componentPart != nullptr)
        componentPart->terminate();
    releaseAndClear(componentPart);
}

std::unique_ptr<Vst3Instance> Vst3Instance::create(Vst3Module& module, HostContext& host, std::string& error)
{
    std::unique_ptr<Vst3Instance> instance(new Vst3Instance());
    instance->effect = Vst3Effect::create(module, host, error);
    if (instance->effect == nullptr)
        return nullptr;
    // Must be true before the thread starts, or runAudio could find it false and return without a
    // block.
    instance->running = true;
    // The thread keeps a raw pointer, which stays valid when the unique_ptr is handed to the
    // caller because the instance itself does not move.
    instance->audio = std::thread([i = instance.get()] { i->runAudio(); });
    return instance;
}

Vst3Instance::~Vst3Instance()
{
    // The thread looks at the flag once per block. It has to be joined before the members go,
    // since it uses `effect`; when create failed there is no thread to join.
    running = false;
    if (audio.joinable())
        audio.join();
}

IPlugView* Vst3Instance::createView() const { return controller().createView(Vst::ViewType::kEditor); }

// Compares titles exactly and returns the first match. Each UTF-16 unit is cut to one byte, so
// this works for ASCII titles; the bound of 128 covers a title with no terminator.
std::optional<Vst::ParamID> Vst3Instance::parameterId(const std::string& title) const
{
    for (int32 i = 0; i < controller().getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        if (controller().getParameterInfo(i, info) != kResultOk)
            continue;
        std::string name;
        for (int c = 0; c < 128 && info.title[c] != 0; ++c)
            name += static_cast<char>(info.title[c]);
        if (name == title)
            return info.id;
    }
    return std::nullopt;
}

// False also when the controller has the parameter but refuses the value.
bool Vst3Instance::setParameter(const std::string& title, double value) const
{
    const auto id = parameterId(title);
    return id.has_value() && controller().setParamNormalized(*id, value) == kResultOk;
}

StereoBlock::StereoBlock(float** inputs, float** outputs, int frames, bool silentInput)
{
    inputBus.numChannels = 2;
    // One bit per channel: 3 is binary 11, both channels silent.
    inputBus.silenceFlags = silentInput ? 3 : 0;
    inputBus.channelBuffers32 = inputs;
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputs;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
}

void Vst3Instance::runAudio()
{
    // Sized once and never resized, because the block keeps pointers to these samples for the
    // whole run.
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(blockSize, 0.0f);
        out[c].assign(blockSize, 0.0f);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    StereoBlock block(inputs, outputs, blockSize, true);

    // 512 / 48000 s is about 10.67 ms per block.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(blockSize / sampleRate));
    auto next = std::chrono::steady_clock::now();
    std::uint32_t noise = 0x9e3779b9u; // xorshift32
    while (running) {
        // Read once per block, so that the silence flags and the samples agree even if playNoise
        // is called in between.
        const bool playing = noisePlaying.load();
        block.inputBus.silenceFlags = playing ? 0 : 3;
        for (auto& channel : in) {
            for (auto& sample : channel) {
                // The generator also advances during silence. A xorshift state that starts
                // non-zero never becomes zero, so the noise cannot die out.
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // Dividing by 2^31 and subtracting 1 maps the 32-bit range to -1..1: 0 gives
                // -0.25, 2147483648 gives 0, and the largest value gives 0.25, a peak of -12 dBFS.
                sample = playing ? 0.25f * (static_cast<float>(noise) / 2147483648.0f - 1.0f) : 0.0f;
            }
        }
        effect->processor().process(block.data);
        ++blocks;
        // The deadline advances by whole periods and not from the current time, so a late block is
        // caught up by shorter sleeps and the average rate holds.
        next += period;
        std::this_thread::sleep_until(next);
    }
}

} // namespace vst3host
