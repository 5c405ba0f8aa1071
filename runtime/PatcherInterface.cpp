/*
 * Supplies the default empty message record and the null patcher's processing, which ignores its
 * inputs and writes silence.
 */
#include "runtime/NullPatcher.h"

#include <algorithm>

namespace PRT {

const MessageInfo& PatcherInterface::messageInfoAt(Index) const
{
    // Static because callers receive a reference to it.
    static const MessageInfo empty{};
    return empty;
}

void NullPatcher::process(const SampleValue* const*, Index, SampleValue* const* outputs, Index numOutputs,
                          Index frameCount)
{
    for (Index channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            std::fill_n(outputs[channel], frameCount, 0.0);
}

} // namespace PRT
