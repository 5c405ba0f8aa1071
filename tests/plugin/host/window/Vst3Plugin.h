#pragma once

// The plug-in side of the window host: a VST3 bundle loaded through its
// entry points, and instances of its audio effect with their edit
// controllers, prepared and processing on an audio thread of their own.
// Everything but the audio thread runs on the thread that created the
// module (the host's message thread).

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vst3host {

// An object whose lifetime the host owns: reference counting is accepted
// and ignored.
#define VST3HOST_UNCOUNTED                                                                                             \
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }                                                       \
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

// What the plug-in may ask of the host: its name, and the component handler
// that receives the controller's parameter edits.
class HostContext : public Steinberg::Vst::IHostApplication, public Steinberg::Vst::IComponentHandler
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    VST3HOST_UNCOUNTED

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** object) override;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override { return Steinberg::kResultOk; }

    // The number of edits the controllers reported.
    int editCount() const { return edits.load(); }
    // The value of the last edit of the parameter `id`, when there was one.
    std::optional<Steinberg::Vst::ParamValue> lastEdit(Steinberg::Vst::ParamID id) const;

private:
    std::atomic<int> edits{0};
    mutable std::mutex lastEditsLock;
    std::map<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue> lastEdits;
};

class Vst3Module
{
public:
    // Loads the bundle's shared object and calls its ModuleEntry; nothing,
    // with the reason in `error`, when that fails or the bundle has no
    // audio effect.
    static std::unique_ptr<Vst3Module> load(const std::filesystem::path& bundle, std::string& error);
    // Calls ModuleExit and unloads the shared object; every instance must be
    // gone.
    ~Vst3Module();

    Steinberg::IPluginFactory& factory() const { return *pluginFactory; }
    const Steinberg::TUID& effectClass() const { return effectClassId; }
    const std::string& effectName() const { return name; }

private:
    Vst3Module() = default;

    void* library = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    Steinberg::TUID effectClassId{};
    std::string name;
};

// One instance of the module's effect as a host sets it up: its component
// and edit controller, initialised with the host context and connected to
// each other, the component prepared for stereo at 48 kHz in blocks of at
// most `maxBlock` (512) samples, active and processing. Who drives its
// processing is the owner's affair.
class Vst3Effect
{
public:
    // Nothing, with the reason in `error`, when a step fails.
    static std::unique_ptr<Vst3Effect> create(Vst3Module& module, HostContext& host, std::string& error,
                                              int maxBlock = 512);
    // Stops processing, deactivates, disconnects and terminates both parts.
    ~Vst3Effect();

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    Steinberg::Vst::IComponent& component() const { return *componentPart; }
    Steinberg::Vst::IAudioProcessor& processor() const { return *audioProcessor; }
    Steinberg::Vst::IEditController& controller() const { return *editController; }

private:
    Vst3Effect() = default;

    Steinberg::Vst::IComponent* componentPart = nullptr;
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    Steinberg::Vst::IEditController* editController = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    bool active = false;
};

// The process data of one real-time block of 32-bit stereo over the
// caller's buffers (two channels each), inputs flagged silent or not.
// Points into itself: neither copied nor moved.
struct StereoBlock
{
    StereoBlock(float** inputs, float** outputs, int frames, bool silentInput);
    StereoBlock(const StereoBlock&) = delete;
    StereoBlock& operator=(const StereoBlock&) = delete;

    Steinberg::Vst::AudioBusBuffers inputBus, outputBus;
    Steinberg::Vst::ProcessData data;
};

// An effect processing blocks of silence or of noise on an audio thread
// that keeps real time while the instance lives.
class Vst3Instance
{
public:
    static std::unique_ptr<Vst3Instance> create(Vst3Module& module, HostContext& host, std::string& error);
    ~Vst3Instance();

    static constexpr double sampleRate = Vst3Effect::sampleRate;
    static constexpr int blockSize = Vst3Effect::blockSize;

    Steinberg::Vst::IEditController& controller() const { return effect->controller(); }
    // The editor view the controller makes ("editor"); the caller releases it.
    Steinberg::IPlugView* createView() const;
    // Blocks processed so far.
    long processedBlocks() const { return blocks.load(); }
    // From the next block on: white noise at -12 dBFS peak on both input
    // channels, or silence.
    void playNoise(bool noise) { noisePlaying = noise; }
    // The host changes the parameter named `title` to the normalised
    // `value`, as its automation or generic controls do; false when the
    // controller has no such parameter.
    bool setParameter(const std::string& title, double value) const;
    // The id of the parameter named `title`, when the controller has one.
    std::optional<Steinberg::Vst::ParamID> parameterId(const std::string& title) const;

private:
    Vst3Instance() = default;
    void runAudio();

    std::unique_ptr<Vst3Effect> effect;
    std::atomic<bool> running{false};
    std::atomic<bool> noisePlaying{false};
    std::atomic<long> blocks{0};
    std::thread audio;
};

} // namespace vst3host
