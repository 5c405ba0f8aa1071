#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QV {

// The editor's bounds constrainer: JUCE's, with the editor setting its
// minimum and maximum size to the one size the window may have.
class UIConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    ~UIConstrainer() override;
};

} // namespace QV
