/*
 * Describes the top level's child classes as data, one row for each class, with a factory beside
 * the facts an instance must show. A row holds no instance, so each user of the table makes its
 * own object and compares it with the row. Child keys, tags and clocks are lists whose order
 * counts, so a reordering in a class has to be followed here.
 */
#pragma once

#include "patch/binaural/BypassSwitch.h"
#include "patch/binaural/SourcePosition.h"
#include "patch/output/OutputStage.h"
#include "patch/reverb/Crosstalk.h"
#include "patch/reverb/BranchDiffuser.h"
#include "patch/reverb/DampingFilter.h"
#include "patch/reverb/InputDiffuser.h"
#include "patch/reverb/Matrix.h"
#include "patch/reverb/SwitchFader.h"
#include "patch/reverb/VersionBlock.h"
#include "patch/reverb/WetDryCrossfade.h"
#include "patch/reverb/tank/ReverbTank.h"
#include "patch/store/StoreContainer.h"
#include "rilk/RendererShell.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Every child class of the top level, with the shape the top level relies on.
struct ChildEntry {
    // The class name, a space and the object's name. The part before the space becomes the name of
    // a test, so it must be unique among the rows and hold only letters, digits and underscores.
    std::string name;
    // Gives a new object at each call, neither bound to an engine nor initialised; the caller does
    // both.
    std::function<std::unique_ptr<PRT::GeneratedSubpatcher>()> make;
    // Channels and signal parameters are counted apart: a row with two inputs and one signal
    // parameter does not have three inputs.
    PRT::Index inputs, outputs, signalInParams, signalOutParams;
    // Keys of the direct children only, in the order children() gives them.
    std::vector<std::string> childKeys;
    std::vector<std::string> tags;           // own tag texts
    // In the order of scheduling. Clocks that onStartup schedules for nested objects do not belong
    // here.
    std::vector<PRT::ClockId> startupClocks; // scheduled for the class itself by its onStartup
};

// Gives the factories of different classes one common type, so that they fit in the same vector. T
// needs a default constructor and must derive from GeneratedSubpatcher.
template <typename T>
std::function<std::unique_ptr<PRT::GeneratedSubpatcher>()> maker()
{
    return [] { return std::make_unique<T>(); };
}

// The six message tags carry the prefix, while listin and listout are the same for each store. The
// prefix brings its own slash: "s/" gives "s/message_obj-38".
inline std::vector<std::string> storeTags(const std::string& prefix)
{
    return {"listin",
            "listout",
            prefix + "message_obj-38",
            prefix + "message_obj-5",
            prefix + "message_obj-6",
            prefix + "message_obj-11",
            prefix + "message_obj-10",
            prefix + "message_obj-9"};
}

// Builds the whole table anew at each call. The names s, s[1], s[2] and c stand for rows of their
// own and also occur among the children of STORE, so such a name tells an object apart only
// together with its parent.
inline std::vector<ChildEntry> topLevelChildren()
{
    using namespace VRB;
    const std::vector<std::string> none;
    const std::vector<PRT::ClockId> noClocks;
    // The columns are positional, and the four counts have one type, so two swapped counts still
    // compile. The first row reads: two inputs, two outputs, one signal input parameter, no signal
    // output parameter. Its counts are those of pre-B and pre-C too, but of these three only pre-A
    // has tags. The rows of p_obj-73, p_obj-65 and p_obj-47 differ from one another only in class
    // and in the prefix of their last two tags.
    return {
        {"PRTSubpatcher_696 pre-A",
         maker<PRTSubpatcher_696>(),
         2,
         2,
         1,
         0,
         none,
         {"setup", "assign", "monitor", "mode", "sig", "pre-A/number~_obj-21"},
         noClocks},
        {"PRTSubpatcher_697 p_obj-293",
         maker<PRTSubpatcher_697>(),
         4,
         8,
         6,
         0,
         {"Shuffle~", "CombL~", "CombR~", "p_obj-290", "p_obj-287", "p_obj-288"},
         none,
         noClocks},
        {"PRTSubpatcher_698 RILK-bypass", maker<PRTSubpatcher_698>(), 6, 12, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_699 p_obj-123", maker<PRTSubpatcher_699>(), 1, 1, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_RILK RILK",
         maker<PRTSubpatcher_RILK>(),
         6,
         6,
         0,
         0,
         none,
         {"listout", "listin", "RILK/message_obj-15"},
         noClocks},
        {"PRTSubpatcher_701 p_obj-73",
         maker<PRTSubpatcher_701>(),
         2,
         2,
         0,
         0,
         {"p_obj-9"},
         {"valin", "valout", "listin", "listout", "p_obj-73/toggle_obj-2", "p_obj-73/message_obj-3"},
         noClocks},
        {"PRTSubpatcher_702 mtrx-A", maker<PRTSubpatcher_702>(), 8, 2, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_703 Blur~", maker<PRTSubpatcher_703>(), 2, 2, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_704 Damp~[1]", maker<PRTSubpatcher_704>(), 2, 2, 1, 0, none, none, noClocks},
        {"PRTSubpatcher_705 Mix~", maker<PRTSubpatcher_705>(), 5, 2, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_706 p_obj-122", maker<PRTSubpatcher_706>(), 1, 1, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_707 p_obj-65",
         maker<PRTSubpatcher_707>(),
         2,
         2,
         0,
         0,
         {"p_obj-9"},
         {"valin", "valout", "listin", "listout", "p_obj-65/toggle_obj-2", "p_obj-65/message_obj-3"},
         noClocks},
        {"PRTSubpatcher_708 p_obj-120", maker<PRTSubpatcher_708>(), 1, 1, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_709 OUT",
         maker<PRTSubpatcher_709>(),
         2,
         2,
         0,
         0,
         {"LIM", "EQ", "p_obj-71", "EXT", "p_obj-74"},
         {"listin", "listout", "OUT/message_obj-87"},
         noClocks},
        {"PRTSubpatcher_710 pre-B", maker<PRTSubpatcher_710>(), 2, 2, 1, 0, none, none, noClocks},
        {"PRTSubpatcher_711 mtrx-B", maker<PRTSubpatcher_711>(), 8, 2, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_712 p_obj-119", maker<PRTSubpatcher_712>(), 1, 1, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_713 Damp~", maker<PRTSubpatcher_713>(), 2, 2, 1, 0, none, none, noClocks},
        {"PRTSubpatcher_714 p_obj-110", maker<PRTSubpatcher_714>(), 1, 1, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_715 p_obj-47",
         maker<PRTSubpatcher_715>(),
         2,
         2,
         0,
         0,
         {"p_obj-9"},
         {"valin", "valout", "listin", "listout", "p_obj-47/toggle_obj-2", "p_obj-47/message_obj-3"},
         noClocks},
        {"PRTSubpatcher_716 pre-C", maker<PRTSubpatcher_716>(), 2, 2, 1, 0, none, none, noClocks},
        {"PRTSubpatcher_717 mtrx-C", maker<PRTSubpatcher_717>(), 8, 2, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_718 p_obj-108", maker<PRTSubpatcher_718>(), 1, 1, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_719 STORE",
         maker<PRTSubpatcher_719>(),
         0,
         0,
         0,
         3,
         {"s[3]", "s[9]",  "c",    "s[12]", "iter[2]", "s[6]", "s[2]", "s[8]", "s[10]", "iter[1]", "s[5]", "s[1]",
          "s[7]", "s[11]", "iter", "s[4]",  "s",       "t[5]", "t[4]", "t[1]", "t[3]",  "t",       "t[2]"},
         {"setup", "valin", "valout", "format", "listin", "listout", "startupbang", "STORE/message_obj-207",
          "STORE/message_obj-5", "STORE/number_obj-96", "STORE/number_obj-67", "STORE/number_obj-19",
          "STORE/number_obj-24", "STORE/number_obj-80", "STORE/number_obj-78", "STORE/number_obj-98",
          "STORE/loadbang_obj-34", "STORE/loadbang_obj-208"},
         {PRTSubpatcher_719::kLimiterStartupClock, PRTSubpatcher_719::kGainStartupClock}},
        {"PRTSubpatcher_720 p_obj-226",
         maker<PRTSubpatcher_720>(),
         0,
         0,
         0,
         0,
         {"modulo"},
         {"setup", "valin", "valout", "format", "startupbang", "p_obj-226/number_obj-59", "p_obj-226/number_obj-60",
          "p_obj-226/number_obj-147", "p_obj-226/number_obj-164", "p_obj-226/number_obj-182",
          "p_obj-226/loadbang_obj-2"},
         {-871642103}},
        {"PRTSubpatcher_721 s[2]", maker<PRTSubpatcher_721>(), 0, 0, 0, 0, none, storeTags("s[2]/"), noClocks},
        {"PRTSubpatcher_722 s[1]", maker<PRTSubpatcher_722>(), 0, 0, 0, 0, none, storeTags("s[1]/"), noClocks},
        {"PRTSubpatcher_723 s", maker<PRTSubpatcher_723>(), 0, 0, 0, 0, none, storeTags("s/"), noClocks},
        {"PRTSubpatcher_724 p_obj-145", maker<PRTSubpatcher_724>(), 0, 0, 0, 0, none, none, noClocks},
        {"PRTSubpatcher_725 c", maker<PRTSubpatcher_725>(), 0, 0, 0, 0, none, storeTags("c/"), noClocks},
    };
}
