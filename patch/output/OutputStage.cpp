/*
 * Runs the final stereo chain: a one-section prefilter, the effects child, the equaliser, the tone
 * child, three gains in series and the limiter, which writes the outputs. Settings arrive through
 * the setters, which keep a copy where needed and pass lists on to the child concerned. The style
 * child handles no audio; the coefficients it emits come back through a callback and set the
 * prefilter. Four signal buffers are shared by all steps, so the order within a block matters.
 */
#include "patch/output/OutputStage.h"

#include <algorithm>

namespace VRB {

namespace {

// The event is stamped with the target's own current time, so `onStartup` advances both targets
// before it calls this. With no engine linked nothing is scheduled.
void scheduleOwnClock(PRT::GeneratedSubpatcher& target, PRT::ClockId id)
{
    if (auto* engine = target.engineLink())
        engine->scheduleClockEvent(&target, id, target.currentPatcherTime());
}

void scale(const PRT::SampleValue* in, double gain, PRT::SampleValue* out, PRT::Index n) noexcept
{
    for (PRT::Index i = 0; i < n; ++i)
        out[i] = in[i] * gain;
}

constexpr const char* kStageTags[] = {"listin", "listout", "OUT/message_obj-87"};
constexpr PRT::SubpatcherShape kStageShape{
    .inputChannels = 2, .outputChannels = 2, .signalBuffers = 4, .tags = kStageTags, .forwardsTimeEvents = true};

} // namespace

OutputStage::OutputStage() noexcept : GeneratedSubpatcher(kStageShape)
{
    adopt({{"LIM", &limiter}, {"EQ", &equaliser}, {"p_obj-71", &tone}, {"EXT", &ext}, {"p_obj-74", &style}});
    // The lambda captures nothing, so the stage travels as the `self` pointer; its time is
    // advanced before the coefficients are stored.
    style.coefficients.bind(this, [](void* self, PRT::MillisecondsTime time, const PRT::list& values) {
        auto& stage = *static_cast<OutputStage*>(self);
        stage.advanceTime(time);
        stage.set_prefilter_coefficients(values);
    });
}

void OutputStage::applyDefaults()
{
    prefilter_ = {};
    prefilterSections_ = {};
    prefilterSetUp_ = false;
    gain1_ = {3.0, 3.0};
    gain2_ = {};
    gain3_ = {};
    gainBox_.content.clear();
    gainBox_.content.reserve(1);
    toneList_.clear();
    gain1List_.clear();
    styleList_.clear();
    extSingle_.clear();
    extSingle_.reserve(1);
    toneList_.reserve(4);
    gain1List_.reserve(4);
    styleList_.reserve(4);
}

void OutputStage::prepareObjects(bool forced) { prepareWhenDue(prefilterSetUp_, forced, prefilterSections_); }

void OutputStage::setUpObjects()
{
    // These values are only stored: `gain2_` is not changed here, nor is the list sent to the tone
    // child.
    gainBox_.content = PRT::list{1.678804};
    toneList_ = PRT::list{20, 20000, 2550, 0};
    limiter.setUpObjects();
    ext.setUpObjects();
}

void OutputStage::reserveDataRefs()
{
    limiter.reserveDataRefs();
    ext.reserveDataRefs();
}

void OutputStage::onStartup()
{
    const PRT::MillisecondsTime now = engineTime();
    // The stage and these children share one `now`, set before the first start-up event is
    // scheduled.
    for (PRT::GeneratedSubpatcher* p : std::initializer_list<PRT::GeneratedSubpatcher*>{
             this, &limiter, &equaliser, &equaliser.band3, &equaliser.band2, &equaliser.band1, &tone})
        p->advanceTime(now);
    tone.scheduleStartup();
    ext.onStartup();
    style.advanceTime(now);
    style.prewarp.advanceTime(now);
    scheduleOwnClock(style.prewarp, kStartupClockA);
    scheduleOwnClock(style, kStartupClockB);
}

void OutputStage::set_gain1_list(const PRT::list& values)
{
    gain1List_ = values;
    // Only the first element counts, for both channels: {0.5, 2} gives 0.5 twice. An empty list
    // gives 0, which silences the signal ahead of the limiter.
    const double g = values.empty() ? 0.0 : values[0];
    gain1_ = {g, g};
}

void OutputStage::set_gain2(double g)
{
    gain2_ = {g, g};
    // The box is refilled to mirror the gain, so it holds exactly one value.
    gainBox_.content.clear();
    gainBox_.content.push(g);
}

void OutputStage::set_lim_list(const PRT::list& values)
{
    advanceChild(limiter);
    limiter.set_lim_list(values);
}

void OutputStage::set_style_input_list(const PRT::list& values)
{
    styleList_ = values;
    advanceChild(style);
    style.set_style_list(values);
}

void OutputStage::set_tone_list(const PRT::list& values)
{
    toneList_ = values;
    advanceChild(tone);
    tone.set_tone_list(values);
}

void OutputStage::set_out_ext_value(double x)
{
    extSingle_.clear();
    extSingle_.push(x);
    advanceChild(ext);
    ext.set_ext_list(extSingle_);
}

void OutputStage::set_prefilter_coefficients(const PRT::list& values)
{
    // Runs from the last coefficient down to the first and ignores elements past the fifth. A list
    // of three writes indices 2, 1, 0 and leaves 3 and 4 as they were; an empty one changes
    // nothing.
    for (std::size_t k = std::min<std::size_t>(values.size(), 5); k-- > 0;) {
        advanceTime(currentPatcherTime());
        prefilter_[0][k] = values[k];
        prefilter_[1][k] = values[k];
    }
}

void OutputStage::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    gainBox_.onNumber(tag, objectId, value);
}

void OutputStage::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    gainBox_.onList(tag, objectId, values);
}

void OutputStage::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    PRT::SampleValue* s[] = {signal(0), signal(1), signal(2), signal(3)};
    {
        const auto& l = prefilter_[0];
        const auto& r = prefilter_[1];
        // Both channels get their own coefficients and filter state.
        runCascadePair<1>({{{&prefilterSections_[0], {l[0], l[1], l[2], l[3], l[4]}}}},
                          {{{&prefilterSections_[1], {r[0], r[1], r[2], r[3], r[4]}}}}, in[0], in[1], s[0], s[1], n);
    }
    {
        const PRT::SampleValue* extIn[] = {s[0], s[1]};
        PRT::SampleValue* extOut[] = {s[2], s[3]};
        runChild(ext, extIn, extOut, n);
    }
    {
        const PRT::SampleValue* eqIn[] = {s[2], s[3]};
        // From here the buffers cross over: left goes to s[1] and right to s[0], then the tone
        // child puts left in s[3] and right in s[2]. Neither child writes to a buffer it reads.
        PRT::SampleValue* eqOut[] = {s[1], s[0]};
        runChild(equaliser, eqIn, eqOut, n);
    }
    {
        const PRT::SampleValue* toneIn[] = {s[1], s[0]};
        PRT::SampleValue* toneOut[] = {s[3], s[2]};
        runChild(tone, toneIn, toneOut, n);
    }
    // Left: S3 → S0 → S3 → S0; right: S2 → S3 → S2 → S3.
    scale(s[3], gain1_[0], s[0], n);
    scale(s[0], gain2_[0], s[3], n);
    scale(s[3], gain3_[0], s[0], n);
    // Left's result must already be in s[0], since this overwrites s[3], left's scratch until now.
    // With gains 3, 0.5 and 1, a sample of 0.2 becomes 0.6, 0.3 and 0.3.
    scale(s[2], gain1_[1], s[3], n);
    scale(s[3], gain2_[1], s[2], n);
    scale(s[2], gain3_[1], s[3], n);
    {
        const PRT::SampleValue* limIn[] = {s[0], s[3]};
        runChild(limiter, limIn, out, n);
    }
    // Runs last, so coefficients emitted during this call reach the prefilter in the next block.
    runChild(style, nullptr, nullptr, n);
}

} // namespace VRB
