/*
 * Plays the host's side of one plug-in instance through direct calls on the caller's thread. A
 * session turns parameter titles into ids, wraps the changes in queue objects, runs the processor
 * on them and then sets the same values in the controller. What the plug-in sends back lands in a
 * fixed-size store that each process() call empties first, while state travels through byte
 * streams in memory. create() must succeed before anything else, since it makes the effect and
 * fills the title map that the other calls look up.
 */
#include "Vst3Session.h"

#include "pluginterfaces/base/ustring.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace Steinberg;

namespace vst3host {
namespace {

bool sameIid(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// Shared by the queryInterface methods here: the object answers to FUnknown and to its one own
// interface. For another id the out pointer is nulled before the refusal, so the caller is not
// left with a stale value.
template <typename Interface>
tresult answer(Interface* self, const TUID wanted, const TUID own, void** object)
{
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, own)) {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

// Narrows each UTF-16 unit to one char, which keeps ASCII titles intact; the loop relies on the
// terminating zero.
std::string titleOf(const Vst::ParameterInfo& info)
{
    std::string title;
    for (const Vst::TChar* c = info.title; *c != 0; ++c)
        title += static_cast<char>(*c);
    return title;
}

} // namespace

tresult PLUGIN_API MemoryStream::queryInterface(const TUID wanted, void** object)
{
    return answer(this, wanted, IBStream_iid, object);
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    // A negative request counts as zero and a long one is cut at the end: with 10 bytes and
    // position 8, asking for 4 copies 2, reports 2 and still returns kResultOk. The subtraction
    // cannot wrap, because position never passes the size.
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(numBytes, 0)), data.size() - position);
    std::memcpy(buffer, data.data() + position, count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    const auto count = static_cast<std::size_t>(std::max(numBytes, 0));
    // Grows only when the write runs past the end, so overwriting in the middle keeps the bytes
    // behind it. With 10 bytes and position 8, writing 4 makes the size and the position 12.
    if (data.size() < position + count)
        data.resize(position + count);
    std::memcpy(data.data() + position, buffer, count);
    position += count;
    if (numBytesWritten != nullptr)
        *numBytesWritten = static_cast<int32>(count);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    // A mode other than current or end counts from the start. With 10 bytes, kIBSeekEnd and -3
    // give 7.
    const auto base = mode == kIBSeekCur   ? static_cast<int64>(position)
                      : mode == kIBSeekEnd ? static_cast<int64>(data.size())
                                           : 0;
    const int64 target = base + pos;
    // The end itself is allowed, as that is where writes append. A target outside the data leaves
    // position as it was, which keeps the bound that read() subtracts with.
    if (target < 0 || target > static_cast<int64>(data.size()))
        return kResultFalse;
    position = static_cast<std::size_t>(target);
    if (result != nullptr)
        *result = target;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultTrue;
}

ParameterChanges::ParameterChanges(const std::vector<std::pair<Vst::ParamID, double>>& changes)
{
    // One queue per pair, in the given order and without merging: an id listed twice gets two
    // queues.
    for (const auto& [id, value] : changes)
        queues.push_back(std::make_unique<Queue>(id, value));
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID wanted, void** object)
{
    return answer(this, wanted, Vst::IParameterChanges_iid, object);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    return index >= 0 && index < getParameterCount() ? queues[static_cast<std::size_t>(index)].get() : nullptr;
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface(const TUID wanted, void** object)
{
    return answer(this, wanted, Vst::IParamValueQueue_iid, object);
}

tresult PLUGIN_API ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& pointValue)
{
    // The single point sits at index 0, and its offset is the block's first sample.
    if (index != 0)
        return kResultFalse;
    sampleOffset = 0;
    pointValue = value;
    return kResultTrue;
}

tresult PLUGIN_API OutputParameterChanges::queryInterface(const TUID wanted, void** object)
{
    return answer(this, wanted, Vst::IParameterChanges_iid, object);
}

Vst::IParamValueQueue* PLUGIN_API OutputParameterChanges::getParameterData(int32 index)
{
    // The bound is `used`, not the array's size: queues beyond it may still hold an earlier
    // block's id and points.
    return index >= 0 && index < used ? &queues[static_cast<std::size_t>(index)] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API OutputParameterChanges::addParameterData(const Vst::ParamID& id, int32& index)
{
    // The caller's index is the loop counter, so on a match it already holds the place of the
    // existing queue. A parameter therefore has at most one queue per block.
    for (index = 0; index < used; ++index)
        if (queues[static_cast<std::size_t>(index)].id == id)
            return &queues[static_cast<std::size_t>(index)];
    if (used == kParameters) {
        index = -1;
        return nullptr;
    }
    Queue& added = queues[static_cast<std::size_t>(used)];
    added.id = id;
    // clear() only resets `used`, so a reused queue must drop its old points here.
    added.count = 0;
    index = used++;
    return &added;
}

std::vector<double> OutputParameterChanges::valuesOf(Vst::ParamID id) const
{
    std::vector<double> values;
    for (int32 q = 0; q < used; ++q) {
        const Queue& queue = queues[static_cast<std::size_t>(q)];
        if (queue.id == id)
            for (int32 p = 0; p < queue.count; ++p)
                values.push_back(queue.points[static_cast<std::size_t>(p)].second);
    }
    return values;
}

double OutputParameterChanges::lastValueOf(Vst::ParamID id, double none) const
{
    for (int32 q = 0; q < used; ++q) {
        const Queue& queue = queues[static_cast<std::size_t>(q)];
        // A queue can be added and never given a point; it is passed over, and the caller gets
        // `none`.
        if (queue.id == id && queue.count > 0)
            return queue.points[static_cast<std::size_t>(queue.count - 1)].second;
    }
    return none;
}

tresult PLUGIN_API OutputParameterChanges::Queue::queryInterface(const TUID wanted, void** object)
{
    return answer(this, wanted, Vst::IParamValueQueue_iid, object);
}

tresult PLUGIN_API OutputParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset,
                                                           Vst::ParamValue& pointValue)
{
    if (index < 0 || index >= count)
        return kResultFalse;
    sampleOffset = points[static_cast<std::size_t>(index)].first;
    pointValue = points[static_cast<std::size_t>(index)].second;
    return kResultTrue;
}

tresult PLUGIN_API OutputParameterChanges::Queue::addPoint(int32 sampleOffset, Vst::ParamValue pointValue, int32& index)
{
    // Points are stored in the order of arrival, without sorting or merging by offset. The
    // seventeenth is refused with index -1 and the sixteen before it stay.
    if (count == kPoints) {
        index = -1;
        return kResultFalse;
    }
    points[static_cast<std::size_t>(count)] = {sampleOffset, pointValue};
    index = count++;
    return kResultTrue;
}

std::unique_ptr<Vst3Session> Vst3Session::create(Vst3Module& module, HostContext& host, std::string& error,
                                                 int maxBlockSize)
{
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<Vst3Session> session(new Vst3Session());
    session->effect = Vst3Effect::create(module, host, error, maxBlockSize);
    if (session->effect == nullptr)
        return nullptr;
    auto& controller = session->effect->controller();
    // Titles are read once, here. Parameters whose info call fails are left out, and of two with
    // the same title the later one keeps the entry.
    for (int32 i = 0; i < controller.getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        if (controller.getParameterInfo(i, info) == kResultOk)
            session->ids[titleOf(info)] = info.id;
    }
    return session;
}

Vst::ParamID Vst3Session::idOf(const std::string& title) const
{
    const auto found = ids.find(title);
    // Throws instead of returning a made-up id, so a mistyped title stops the test where it is
    // used.
    if (found == ids.end())
        throw std::runtime_error("the controller has no parameter titled " + title);
    return found->second;
}

std::vector<std::pair<Vst::ParamID, double>> Vst3Session::pointsOf(const Changes& changes) const
{
    std::vector<std::pair<Vst::ParamID, double>> points;
    for (const auto& [title, value] : changes)
        points.emplace_back(idOf(title), value);
    return points;
}

std::pair<std::vector<float>, std::vector<float>> Vst3Session::process(int frames, const Changes& changes,
                                                                       const std::vector<float>& input)
{
    std::vector<float> in(static_cast<std::size_t>(frames), 0.0f);
    // Exactly `frames` values are read, so a non-empty input must hold at least that many.
    if (!input.empty())
        std::copy_n(input.begin(), frames, in.begin());
    std::vector<float> left(in), right(in), outLeft(static_cast<std::size_t>(frames)),
        outRight(static_cast<std::size_t>(frames));
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    StereoBlock block(inputs, outputs, frames, input.empty());
    // Titles are resolved before the processor runs, so an unknown one throws with no block
    // played. Both `points` and the queue object are locals that stay alive through the process
    // call.
    const auto points = pointsOf(changes);
    ParameterChanges parameterChanges(points);
    block.data.inputParameterChanges = &parameterChanges;
    // Emptied before the call, so that sentBack() holds this block's changes only.
    output.clear();
    block.data.outputParameterChanges = &output;
    effect->processor().process(block.data);
    showInController(points);
    return {std::move(outLeft), std::move(outRight)};
}

void Vst3Session::flush(const Changes& changes)
{
    const auto points = pointsOf(changes);
    ParameterChanges parameterChanges(points);
    // `output` is neither cleared nor attached here, so sentBack() still tells of the last
    // process() call.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = 0;
    data.numInputs = 0;
    data.numOutputs = 0;
    data.inputs = nullptr;
    data.outputs = nullptr;
    data.inputParameterChanges = &parameterChanges;
    effect->processor().process(data);
    showInController(points);
}

void Vst3Session::showInController(const std::vector<std::pair<Vst::ParamID, double>>& points)
{
    for (const auto& [id, value] : points)
        effect->controller().setParamNormalized(id, value);
}

void Vst3Session::edit(const std::string& title, double normalised)
{
    // Reaches the controller alone; this call hands nothing to the processor, unlike process() and
    // flush().
    effect->controller().setParamNormalized(idOf(title), normalised);
}

double Vst3Session::shown(const std::string& title) const
{
    return effect->controller().getParamNormalized(idOf(title));
}

std::vector<char> Vst3Session::save() const
{
    MemoryStream stream;
    if (effect->component().getState(&stream) != kResultOk)
        throw std::runtime_error("the component did not save its state");
    return stream.bytes();
}

void Vst3Session::load(const std::vector<char>& state)
{
    // Each reader gets its own stream starting at position 0. With a shared one, the controller
    // would begin wherever the component stopped reading.
    MemoryStream forComponent(state);
    if (effect->component().setState(&forComponent) != kResultOk)
        throw std::runtime_error("the component refused its own state");
    MemoryStream forController(state);
    effect->controller().setComponentState(&forController);
}

} // namespace vst3host
