#include "patch/reverb/DampingFilter.h"

namespace VRB {

void DampingFilter::prepareObjects(bool changed) { prepareWhenDue(sectionsSetUp_, changed, sections_); }

void DampingFilter::run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n)
{
    // Left and right side by side; one after the other where an output is
    // another input.
    Section::processPair(sections_[0], in[0], out[0], sections_[1], in[1], out[1], in[2], divisor_, currentSampleRate(),
                         n);
}

} // namespace VRB
