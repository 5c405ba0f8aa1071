/*
 * Checks which state paths generated subpatchers write, and in what order, when a preset is stored
 * or applied. The storing tests go through writtenPaths, which brings one patcher up on a
 * recording engine and returns the paths that fillPreset left in a recording state. Where the
 * complete list matters, under builds the expected one from bare child keys. The last test calls
 * applyPreset directly on a store that was initialized but never bound to an engine.
 */
#include "ChildCatalogue.h"

#include "testsupport/RecordingEngine.h"
#include "testsupport/RecordingState.h"

#include <gtest/gtest.h>

namespace preset_keys_test {

namespace {

std::vector<std::string> writtenPaths(PRT::GeneratedSubpatcher& patcher)
{
    testsupport::RecordingEngine engine;
    patcher.bindTo(&engine, nullptr);
    patcher.initialize();
    testsupport::RecordingState state;
    patcher.fillPreset(state);
    return state.paths();
}

std::vector<std::string> under(const std::vector<std::string>& keys)
{
    // The container's own path is recorded ahead of its children, so n keys give n + 1 paths.
    std::vector<std::string> paths{"__sps"};
    for (const std::string& key : keys)
        paths.push_back("__sps/" + key);
    return paths;
}

TEST(PresetKeys, StoreWritesItsTwentyThreeKeysInOrder)
{
    VRB::PRTSubpatcher_719 store;
    EXPECT_EQ(writtenPaths(store), under({"s[3]",  "s[9]",    "c",    "s[12]", "iter[2]", "s[6]",  "s[2]", "s[8]",
                                          "s[10]", "iter[1]", "s[5]", "s[1]",  "s[7]",    "s[11]", "iter", "s[4]",
                                          "s",     "t[5]",    "t[4]", "t[1]",  "t[3]",    "t",     "t[2]"}));
}

TEST(PresetKeys, TankWritesItsSixInnerKeys)
{
    VRB::PRTSubpatcher_697 tank;
    EXPECT_EQ(writtenPaths(tank), under({"Shuffle~", "CombL~", "CombR~", "p_obj-290", "p_obj-287", "p_obj-288"}));
}

TEST(PresetKeys, CrosstalkBlocksWriteTheirKernel)
{
    VRB::PRTSubpatcher_701 a;
    VRB::PRTSubpatcher_707 b;
    VRB::PRTSubpatcher_715 c;
    for (PRT::GeneratedSubpatcher* block : std::initializer_list<PRT::GeneratedSubpatcher*>{&a, &b, &c})
        EXPECT_EQ(writtenPaths(*block), under({"p_obj-9"}));
}

TEST(PresetKeys, OutputStageAndPositionsNestTheirChildren)
{
    VRB::PRTSubpatcher_709 out;
    const auto paths = writtenPaths(out);
    const std::vector<std::string> firstLevel{"__sps/LIM", "__sps/EQ", "__sps/p_obj-71", "__sps/EXT", "__sps/p_obj-74"};
    std::vector<std::string> seen;
    // One slash marks a direct child: "__sps/EQ" has one, while "__sps/EQ/__sps" and anything
    // deeper has at least two.
    for (const auto& p : paths)
        if (std::count(p.begin(), p.end(), '/') == 1 && p != "__sps")
            seen.push_back(p);
    EXPECT_EQ(seen, firstLevel);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "__sps/EQ/__sps/EQ[2]/__sps/p_obj-31"), paths.end());

    VRB::PRTSubpatcher_720 position;
    // Index 0 is the container "__sps", so index 1 is the first child.
    EXPECT_EQ(writtenPaths(position)[1], "__sps/modulo");
}

TEST(PresetKeys, LeavesAndListStoresWriteNothing)
{
    for (const ChildEntry& entry : topLevelChildren()) {
        // Only entries without child keys are checked; for these not even the bare "__sps"
        // container may appear.
        if (!entry.childKeys.empty())
            continue;
        auto child = entry.make();
        EXPECT_TRUE(writtenPaths(*child).empty()) << entry.name;
    }
}

TEST(PresetKeys, ApplyHandsEachChildItsSubState)
{
    VRB::PRTSubpatcher_719 store;
    store.initialize();
    testsupport::RecordingState state;
    store.applyPreset(5, state);
    // 24 is the container plus the store's 23 keys, and "t[2]" is the last of them in the storing
    // order.
    EXPECT_EQ(state.paths().size(), 24u);
    EXPECT_EQ(state.paths().back(), "__sps/t[2]");
}

} // namespace

} // namespace preset_keys_test
