#pragma once

// One instance of the bundle's effect (Vst3Effect) driven the way a host
// drives it, call by call, with no audio thread of its own. The test decides when a block runs, when parameters are flushed
// (a process call with no samples and no buffers) and when the state is saved
// or loaded, so that it can play the orders real hosts use.

#include "../window/Vst3Plugin.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vst3host {

// A stream over bytes in memory, as hosts hand the component and the
// controller to save into and to load from.
class MemoryStream final : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> bytes) : data(std::move(bytes)) {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    VST3HOST_UNCOUNTED

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    const std::vector<char>& bytes() const { return data; }

private:
    std::vector<char> data;
    std::size_t position = 0;
};

// The parameter changes of one process call: one point per parameter.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    explicit ParameterChanges(const std::vector<std::pair<Steinberg::Vst::ParamID, double>>& changes);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    VST3HOST_UNCOUNTED

    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32>(queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                  Steinberg::int32& index) override
    {
        index = -1;
        return nullptr;
    }

private:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Queue(Steinberg::Vst::ParamID parameter, double point) : id(parameter), value(point) {}
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
        VST3HOST_UNCOUNTED
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                               Steinberg::Vst::ParamValue& pointValue) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32, Steinberg::Vst::ParamValue,
                                               Steinberg::int32& index) override
        {
            index = -1;
            return Steinberg::kResultFalse;
        }

    private:
        Steinberg::Vst::ParamID id;
        double value;
    };
    std::vector<std::unique_ptr<Queue>> queues;
};

// The parameter changes a process call hands back to the host (the block's
// outputParameterChanges): room for `kParameters` parameters of `kPoints`
// points each, made with the object, so that the plug-in's calls into it on
// the audio thread make no heap call. Beyond that room it refuses more, as a
// host's full queue does.
class OutputParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    static constexpr int kParameters = 16;
    static constexpr int kPoints = 16;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    VST3HOST_UNCOUNTED

    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // Empties it for the next block (no heap call).
    void clear() { used = 0; }
    // The values sent back for the parameter, in the order sent.
    std::vector<double> valuesOf(Steinberg::Vst::ParamID id) const;
    // The last value sent back for the parameter, or `none` (no heap call).
    double lastValueOf(Steinberg::Vst::ParamID id, double none) const;

private:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
        VST3HOST_UNCOUNTED
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                               Steinberg::Vst::ParamValue& pointValue) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue pointValue,
                                               Steinberg::int32& index) override;

        Steinberg::Vst::ParamID id = 0;
        Steinberg::int32 count = 0;
        std::array<std::pair<Steinberg::int32, double>, kPoints> points{};
    };
    std::array<Queue, kParameters> queues{};
    Steinberg::int32 used = 0;
};

class Vst3Session
{
public:
    using Changes = std::vector<std::pair<std::string, double>>; // parameter title, normalised value

    // Nothing, with the reason in `error`, when the instance cannot be made
    // or prepared for blocks of at most `maxBlockSize` samples.
    static std::unique_ptr<Vst3Session> create(Vst3Module& module, HostContext& host, std::string& error,
                                               int maxBlockSize = maxBlock);

    static constexpr double sampleRate = Vst3Effect::sampleRate;
    static constexpr int maxBlock = Vst3Effect::blockSize;

    // One block of `frames` samples of the given input (silence when empty,
    // else `frames` samples per channel, both channels the same) with the
    // changes at its first sample, also shown in the controller; the left and
    // right output. The parameter changes the block sent back are kept in
    // sentBack() until the next block.
    std::pair<std::vector<float>, std::vector<float>> process(int frames, const Changes& changes = {},
                                                              const std::vector<float>& input = {});
    // A process call with no samples and no buffers: what hosts send to hand
    // over parameter changes while the plug-in is not processed; the changes
    // are shown in the controller too.
    void flush(const Changes& changes);

    // The controller's edit, as a host's own controls make it.
    void edit(const std::string& title, double normalised);
    // What the controller shows.
    double shown(const std::string& title) const;

    // Saves the component's state; loads it into the component and then the
    // controller, in the order hosts use.
    std::vector<char> save() const;
    void load(const std::vector<char>& state);

    // The output parameter changes of the last block process() ran.
    const OutputParameterChanges& sentBack() const { return output; }

    Steinberg::uint32 tailSamples() const { return effect->processor().getTailSamples(); }

    // The component itself, for a host's own setActive.
    Steinberg::Vst::IComponent& component() const { return effect->component(); }
    // The edit controller itself.
    Steinberg::Vst::IEditController& controller() const { return effect->controller(); }
    // The audio processor itself, for a host's own audio thread.
    Steinberg::Vst::IAudioProcessor& audioProcessor() const { return effect->processor(); }
    // The controller's identifier of the parameter titled `title`.
    Steinberg::Vst::ParamID idOf(const std::string& title) const;

private:
    Vst3Session() = default;
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> pointsOf(const Changes& changes) const;
    // A host that sends the processor changes shows them in the controller
    // too, as it does when it plays automation.
    void showInController(const std::vector<std::pair<Steinberg::Vst::ParamID, double>>& points);

    std::unique_ptr<Vst3Effect> effect;
    std::map<std::string, Steinberg::Vst::ParamID> ids;
    OutputParameterChanges output;
};

} // namespace vst3host
