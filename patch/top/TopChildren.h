#pragma once

#include "patch/binaural/BypassSwitch.h"
#include "patch/binaural/SourcePosition.h"
#include "patch/output/OutputStage.h"
#include "patch/reverb/BranchDiffuser.h"
#include "patch/reverb/Crosstalk.h"
#include "patch/reverb/DampingFilter.h"
#include "patch/reverb/InputDiffuser.h"
#include "patch/reverb/Matrix.h"
#include "patch/reverb/SwitchFader.h"
#include "patch/reverb/VersionBlock.h"
#include "patch/reverb/WetDryCrossfade.h"
#include "patch/reverb/tank/ReverbTank.h"
#include "patch/store/StoreContainer.h"
#include "rilk/RendererShell.h"

#include <array>
#include <cstddef>

namespace VRB {

// The thirty children of the top level, by value, in member order: the order
// of construction, set-up, preparation, message forwarding and preset state
// (each child's key under "__sps" is in the comment, and in the top level's
// child table). The top level derives from this, so its parts and the tests
// reach a child by its role name; the parts take it by reference.
struct TopChildren {
    static constexpr std::size_t kPositionCount = 6;

    PRTSubpatcher_696 preA;                                  // "pre-A": branch-A post-diffuser
    PRTSubpatcher_697 tank;                                  // "p_obj-293": reverb tank
    PRTSubpatcher_698 rilkBypass;                            // "RILK-bypass": six switches in front of the renderer
    PRTSubpatcher_699 faderALeft;                            // "p_obj-123"
    PRTSubpatcher_RILK rilk;                                 // "RILK": binaural renderer
    PRTSubpatcher_701 crosstalkA;                            // "p_obj-73"
    PRTSubpatcher_702 matrixA;                               // "mtrx-A"
    PRTSubpatcher_703 blur;                                  // "Blur~": input diffuser of room 1
    PRTSubpatcher_704 damp1;                                 // "Damp~[1]": input damping of room 1
    PRTSubpatcher_705 mix;                                   // "Mix~": equal-power wet/dry mix
    PRTSubpatcher_706 faderARight;                           // "p_obj-122"
    PRTSubpatcher_707 crosstalkB;                            // "p_obj-65"
    PRTSubpatcher_708 faderBLeft;                            // "p_obj-120"
    PRTSubpatcher_709 out;                                   // "OUT": output stage
    PRTSubpatcher_710 preB;                                  // "pre-B"
    PRTSubpatcher_711 matrixB;                               // "mtrx-B"
    PRTSubpatcher_712 faderBRight;                           // "p_obj-119"
    PRTSubpatcher_713 damp2;                                 // "Damp~": input damping of room 2
    PRTSubpatcher_714 faderCLeft;                            // "p_obj-110"
    PRTSubpatcher_715 crosstalkC;                            // "p_obj-47"
    PRTSubpatcher_716 preC;                                  // "pre-C"
    PRTSubpatcher_717 matrixC;                               // "mtrx-C"
    PRTSubpatcher_718 faderCRight;                           // "p_obj-108"
    PRTSubpatcher_719 store;                                 // "STORE": control store, three control signals
    std::array<PRTSubpatcher_720, kPositionCount> positions; // "p_obj-226": source positions 1 to 6
    // The position stores: each slot holds the (azimuth, elevation) pairs of
    // two sources, joined in this order into the list of all six.
    PRTSubpatcher_721 positionsOfSources12; // "s[2]"
    PRTSubpatcher_722 positionsOfSources34; // "s[1]"
    PRTSubpatcher_723 positionsOfSources56; // "s"
    PRTSubpatcher_724 versionSink;          // "p_obj-145": the "version" inport's empty subpatcher
    PRTSubpatcher_725 contourStore;         // "c": the contour choice's store, with no destination
};

} // namespace VRB
