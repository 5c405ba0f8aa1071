#include "patch/reverb/DampingFilter.h"

namespace VRB {

void DampingFilter::prepareObjects(bool changed) { prepareWhenDue(sectionsSetUp_, changed, sections_); }

void DampingFilter::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // Left over the whole block, then right: an output may be an input too.
    sections_[0].process(in[0], in[2], divisor_, currentSampleRate(), out[0], n);
    sections_[1].process(in[1], in[2], divisor_, currentSampleRate(), out[1], n);
}

} // namespace VRB
