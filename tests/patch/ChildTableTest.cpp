/*
 * Checks the child classes of the patch in two ways: a parameterised fixture puts each row of the
 * catalogue through the same checks, and single tests call individual entry points and read back
 * what the object then holds. Where a test uses several of the preparing calls, they come in the
 * order bindTo, initialize, setUpObjects, onStartup. A recording engine supplies the time and
 * keeps the clocks that are scheduled, without firing them. State that has no getter is read
 * through the peer types.
 */
#include "ChildCatalogue.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

namespace child_table_test {

namespace {

// The fixture holds no state. Each test makes its own engine and child from the row, so nothing
// carries over between rows.
class ChildTable : public ::testing::TestWithParam<ChildEntry> {};

TEST_P(ChildTable, ShapeKeysTagsAndStartupClocks)
{
    const ChildEntry& entry = GetParam();
    testsupport::RecordingEngine engine;
    // A time set by the test shows below that a startup clock takes its time from the engine.
    engine.now = 12.5;
    auto child = entry.make();
    // Binding comes before initialize, and the loop over the children then expects the engine to
    // have reached them too.
    child->bindTo(&engine, nullptr);
    child->initialize();

    EXPECT_EQ(child->getNumInputChannels(), entry.inputs);
    EXPECT_EQ(child->getNumOutputChannels(), entry.outputs);
    EXPECT_EQ(child->countSignalInParams(), entry.signalInParams);
    EXPECT_EQ(child->countSignalOutParams(), entry.signalOutParams);
    EXPECT_EQ(child->getNumParameters(), 0);
    // With no parameters even index 0 is out of range, and the answer is then a fixed text, not
    // null.
    EXPECT_STREQ(child->getParameterName(0), "bogus");
    // A freshly initialised child is muted until something unmutes it.
    EXPECT_TRUE(child->muted());

    std::vector<std::string> keys;
    for (const auto& c : child->children()) {
        keys.emplace_back(c.key);
        EXPECT_EQ(c.patcher->parentPatcher(), child.get()) << c.key;
        EXPECT_EQ(c.patcher->engineLink(), &engine) << c.key;
        EXPECT_TRUE(c.patcher->isInitialized()) << c.key;
    }
    EXPECT_EQ(keys, entry.childKeys);

    // The texts are compared in order first. Then each must be found again from its hash, and a
    // hash that belongs to no tag must give null.
    std::vector<std::string> tags(child->shape().tags.begin(), child->shape().tags.end());
    EXPECT_EQ(tags, entry.tags);
    for (const std::string& tag : entry.tags)
        EXPECT_STREQ(child->tagToString(PRT::tagHash(tag.c_str())), tag.c_str());
    EXPECT_EQ(child->tagToString(PRT::tagHash("no such tag")), nullptr);

    child->onStartup();
    std::vector<PRT::ClockId> own;
    // One call of onStartup can schedule clocks for nested objects as well, so only those aimed at
    // this child are kept. OUT, for instance, schedules eight for objects inside it and none for
    // itself.
    for (const auto& clock : engine.clocks) {
        if (clock.target == child.get()) {
            own.push_back(clock.clockId);
            EXPECT_EQ(clock.time, 12.5);
        }
    }
    EXPECT_EQ(own, entry.startupClocks);
}

// The data references of every class in the tree that has any: index 2
// onwards, name by name. Every other class answers none.
struct DataRefRow {
    // The exact class a row applies to, wherever in the tree an object of it turns up.
    std::type_index type;
    std::vector<std::string> names;
    // From here the indexes run on without a gap, one for each name.
    PRT::Index first = 2; // the index of the first name
};

// Two names for each object, feedForward before feedBack. The objects "01" and "02" give four
// names, the second being "allpass_tilde_01_feedBack_bufferobj".
std::vector<std::string> allpassNames(std::initializer_list<const char*> objects)
{
    std::vector<std::string> names;
    for (const char* object : objects)
        for (const char* role : {"_feedForward_bufferobj", "_feedBack_bufferobj"})
            names.push_back(std::string("allpass_tilde_") + object + role);
    return names;
}

// Seven combs with two names each. Numbers below ten get a leading zero, so combNames(8) runs from
// "comb_tilde_08" to "comb_tilde_14".
std::vector<std::string> combNames(int firstComb)
{
    std::vector<std::string> names;
    for (int comb = firstComb; comb < firstComb + 7; ++comb)
        for (const char* role : {"_feedForward_bufferobj", "_feedBack_bufferobj"})
            names.push_back((comb < 10 ? "comb_tilde_0" : "comb_tilde_") + std::to_string(comb) + role);
    return names;
}

std::vector<std::string> tankNames()
{
    std::vector<std::string> names;
    for (const char* gen : {"gen_01", "gen_02"})
        for (const char* line : {"1", "2", "3", "4", "6", "9"})
            names.push_back(std::string(gen) + "_delay_" + line + "_bufferobj");
    for (const char* gen : {"gen_03", "gen_04"})
        for (const char* line : {"1", "2", "3", "4", "6"})
            names.push_back(std::string(gen) + "_delay_" + line + "_bufferobj");
    return names;
}

// Four lines, with number 4 left out.
std::vector<std::string> kernelNames(const std::string& gen)
{
    return {gen + "_delay_1_bufferobj", gen + "_delay_2_bufferobj", gen + "_delay_3_bufferobj",
            gen + "_delay_5_bufferobj"};
}

const std::vector<DataRefRow>& dataRefTable()
{
    using namespace VRB;
    // Built at the first call and shared from then on. Classes that occur only below the top level
    // have rows too, because the check descends into children. The two comb rows start at index
    // 24, the others at the default.
    static const std::vector<DataRefRow> table{
        {typeid(PRTSubpatcher_696), allpassNames({"01", "02"})},
        {typeid(PRTSubpatcher_710), allpassNames({"19", "20"})},
        {typeid(PRTSubpatcher_716), allpassNames({"21", "22"})},
        {typeid(PRTSubpatcher_703), allpassNames({"03", "04", "05", "06", "07", "08", "09", "10"})},
        {typeid(PRTSubpatcher_642), kernelNames("gen_05")},
        {typeid(PRTSubpatcher_643), kernelNames("gen_06")},
        {typeid(PRTSubpatcher_669), kernelNames("gen_09")},
        {typeid(PRTSubpatcher_697), tankNames()},
        {typeid(PRTSubpatcher_637), combNames(1), 24},
        {typeid(PRTSubpatcher_638), combNames(8), 24},
        {typeid(PRTSubpatcher_644), {"gen_07_delay_1_bufferobj", "gen_08_delay_1_bufferobj"}},
        {typeid(PRTSubpatcher_660), {"delaytilde_01_del_bufferobj", "delaytilde_02_del_bufferobj"}},
        {typeid(PRTSubpatcher_661), allpassNames({"11", "12", "13", "14", "15", "16", "17", "18"})},
    };
    return table;
}

// Checks one patcher and then, by recursion, all those below it. The text in where grows into a
// path, so a failure names the object it concerns.
void checkDataRefs(PRT::GeneratedSubpatcher& p, const std::string& where)
{
    std::vector<std::string> expected;
    PRT::Index first = 2;
    // The object is polymorphic, so typeid gives its real class and not the base type of the
    // reference. With no matching row, the expected list stays empty.
    for (const DataRefRow& row : dataRefTable())
        if (row.type == std::type_index(typeid(p))) {
            expected = row.names;
            first = row.first;
        }
    EXPECT_EQ(p.dataRefCount(), expected.size()) << where;
    // Covers the indexes below the first name and one past the last, which must all give null.
    // Four names from index 2 make the loop run from 0 to 6, with references at 2 to 5.
    for (PRT::Index index = 0; index < first + expected.size() + 1; ++index) {
        PRT::DataRef* ref = p.dataRefAt(index);
        if (index >= first && index - first < expected.size()) {
            // A failure here leaves only this call, children included; the caller goes on with the
            // next sibling.
            ASSERT_NE(ref, nullptr) << where << " " << index;
            EXPECT_EQ(ref->getName(), expected[index - first]) << where << " " << index;
            EXPECT_EQ(ref->getIndex(), static_cast<std::int64_t>(index)) << where;
            EXPECT_STREQ(ref->getKind(), "buffer~") << where;
            EXPECT_TRUE(ref->isInternal()) << where;
        } else {
            EXPECT_EQ(ref, nullptr) << where << " " << index;
        }
    }
    for (const auto& c : p.children())
        checkDataRefs(*c.patcher, where + " / " + c.key);
}

// Names and indexes are in place after initialize alone, so no buffer has to be reserved for this
// check.
TEST_P(ChildTable, DataReferenceCountsAndNames)
{
    const ChildEntry& entry = GetParam();
    testsupport::RecordingEngine engine;
    auto child = entry.make();
    child->bindTo(&engine, nullptr);
    child->initialize();
    checkDataRefs(*child, entry.name);
}

INSTANTIATE_TEST_SUITE_P(TopLevelChildren, ChildTable, ::testing::ValuesIn(topLevelChildren()),
                         [](const auto& testInfo) {
                             // A test name may not contain spaces or brackets, so it is cut at the
                             // first space: "PRTSubpatcher_696 pre-A" becomes "PRTSubpatcher_696".
                             std::string name = testInfo.param.name.substr(0, testInfo.param.name.find(' '));
                             return name;
                         });

// Values each entry point holds afterwards.
TEST(ChildEntryPoints, ListStoreRecallsModesAndRecords)
{
    VRB::PRTSubpatcher_723 store;
    store.initialize();
    store.setUpObjects();
    std::vector<PRT::list> sent;
    store.listout.bind(&sent, [](void* t, PRT::MillisecondsTime, const PRT::list& l) {
        static_cast<std::vector<PRT::list>*>(t)->push_back(l);
    });
    // Recall counts from zero and slots count from one, so 2 sends slot 3.
    store.set_recall_number(2);
    store.set_recall_number(4);   // empty slot 5: nothing
    store.set_recall_number(1.5); // not a whole index: nothing
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (PRT::list{-115, 5, 115, 5}));
    // The pointer follows the last recall even though that one sent nothing: 1.5 plus one.
    EXPECT_EQ(testsupport::ListStorePeer::slotPointer(store), 2.5);

    store.set_mode_number(1);
    store.set_recall_number(0);
    // The rest of the list takes effect before its first element: 9 is recorded while the mode is
    // still 1, and only then does the mode become 2. The recall of 0 just before chose slot 1.
    store.set_mode_list(PRT::list{2, 9});
    EXPECT_EQ(testsupport::ListStorePeer::slot(store, 1), (PRT::list{9})); // mode 1 recorded into slot 1
    EXPECT_EQ(testsupport::ListStorePeer::mode(store), 2);
    // An empty list counts as zero.
    store.set_mode_list(PRT::list{});
    EXPECT_EQ(testsupport::ListStorePeer::mode(store), 0);
}

TEST(ChildEntryPoints, TopLevelStoreContents)
{
    VRB::PRTSubpatcher_721 s2;
    VRB::PRTSubpatcher_722 s1;
    VRB::PRTSubpatcher_725 c;
    // The contents come from setUpObjects alone; these stores need neither an engine nor
    // initialize for it.
    for (PRT::GeneratedSubpatcher* p : std::initializer_list<PRT::GeneratedSubpatcher*>{&s2, &s1, &c})
        p->setUpObjects();
    EXPECT_EQ(testsupport::ListStorePeer::slot(s2, 1), (PRT::list{-11, -3, 11, -3}));
    EXPECT_EQ(testsupport::ListStorePeer::slot(s2, 4), (PRT::list{-35, -7, 35, -7}));
    EXPECT_EQ(testsupport::ListStorePeer::slot(s1, 3), (PRT::list{-52, 0, 52, 0}));
    EXPECT_TRUE(testsupport::ListStorePeer::slot(s1, 5).empty());
    for (std::size_t k = 1; k <= 6; ++k)
        EXPECT_TRUE(testsupport::ListStorePeer::slot(c, k).empty());
}

TEST(ChildEntryPoints, StoreStartupSendsLimiterThenGainLists)
{
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_719 store;
    store.bindTo(&engine, nullptr);
    store.initialize();
    store.setUpObjects();
    std::vector<PRT::list> lim, gain;
    // Captures nothing and gets its vector through the first argument, so it serves both outlets.
    // The target it is bound with must therefore be a vector of lists.
    auto record = [](void* t, PRT::MillisecondsTime, const PRT::list& l) {
        static_cast<std::vector<PRT::list>*>(t)->push_back(l);
    };
    // Both outlets are bound before onStartup, so that nothing sent from then on is missed.
    store.limiterSettings.bind(&lim, record);
    store.firstGain.bind(&gain, record);
    store.onStartup();
    // The engine only records clocks, so the test delivers each one by hand, at the time it was
    // scheduled for.
    for (const auto& clock : engine.clocks)
        store.processClockEvent(clock.time, clock.clockId, false, 0);
    ASSERT_EQ(lim.size(), 1u);
    ASSERT_EQ(gain.size(), 1u);
    EXPECT_EQ(lim[0], (PRT::list{0, 0, 5, 0, 5, 1500, 1, 2}));
    EXPECT_EQ(gain[0], (PRT::list{3.758374}));
    store.set_store_style_value(0.25);
    store.set_store_depth_factor_value(0.3);
    EXPECT_EQ(testsupport::StorePeer::styleValue(store), 0.25);
    EXPECT_EQ(testsupport::StorePeer::depthFactor(store), 0.3);
}

TEST(ChildEntryPoints, CrosstalkBypassMutesKernelAndSettingsFollowSetUp)
{
    VRB::PRTSubpatcher_715 block;
    block.initialize();
    block.setUpObjects();
    EXPECT_EQ(testsupport::CrosstalkPeer::messageBox(block), (PRT::list{0, 1500, 0.446684, 0.75}));
    EXPECT_EQ(testsupport::CrosstalkPeer::splitIndex(block), 1);
    block.set_bypass_number(0);
    EXPECT_FALSE(block.kernel.muted());
    // NaN is not equal to zero, so it acts like any other nonzero number: the bypass goes on and
    // the kernel is muted again.
    block.set_bypass_number(std::nan(""));
    EXPECT_EQ(testsupport::CrosstalkPeer::toggle(block), 1);
    EXPECT_TRUE(block.kernel.muted());
    // A shorter list replaces the whole box; the old second to fourth elements do not stay.
    block.set_in1_list(PRT::list{1});
    EXPECT_EQ(testsupport::CrosstalkPeer::messageBox(block), (PRT::list{1}));
}

TEST(ChildEntryPoints, ReverbBlocksHoldTheirSettings)
{
    VRB::PRTSubpatcher_697 tank;
    tank.initialize();
    // One number reaches all four gains, and an empty list on the other mixer gives four zeros.
    tank.mixer287.set_room1to2_number(1);
    tank.mixer288.set_room1to2_list(PRT::list{});
    EXPECT_EQ(testsupport::RoomMixerPeer::gains(tank.mixer287), (std::array<double, 4>{1, 1, 1, 1}));
    EXPECT_EQ(testsupport::RoomMixerPeer::gains(tank.mixer288), (std::array<double, 4>{0, 0, 0, 0}));

    VRB::PRTSubpatcher_699 fader;
    fader.initialize();
    EXPECT_EQ(testsupport::FaderPeer::lastValue(fader), -1);
    fader.set_switch_value(1);
    EXPECT_EQ(testsupport::FaderPeer::switchValue(fader), 1);

    VRB::PRTSubpatcher_702 matrix;
    matrix.initialize();
    // A cell's index is its input times two plus its output. Input 7 with output 1 is cell 15, and
    // input 3 with output 0 is cell 6.
    matrix.set_cell_list(PRT::list{9, 1, -0.5}); // input clamped to 7, gain to 0
    matrix.set_cell_list(PRT::list{3, 0, 0.7});
    EXPECT_EQ(testsupport::MatrixPeer::cell(matrix, 15).target, 0);
    EXPECT_EQ(testsupport::MatrixPeer::cell(matrix, 6).target, 0.7);

    VRB::PRTSubpatcher_696 preA;
    preA.initialize();
    // The elements go in order to the delay scale, the gain scale and the output level. Only two
    // are given, so the level keeps its 1.
    preA.set_diffuser_list(PRT::list{0.5, 0.25});
    preA.set_source_list(PRT::list{2});
    EXPECT_EQ(testsupport::DiffuserPeer::delayScale(preA)[1], 0.5);
    EXPECT_EQ(testsupport::DiffuserPeer::gainScale(preA)[0], 0.25);
    EXPECT_EQ(testsupport::DiffuserPeer::outputLevel(preA)[0], 1); // element missing: unchanged
    EXPECT_EQ(testsupport::DiffuserPeer::source(preA), 2);
    // The message finds its object by two hashes, that of the message and that of the object's
    // tag. The value 2 must end up as mode 1.
    preA.onNumberMessage(PRT::tagHash("mode"), PRT::tagHash("pre-A/number~_obj-21"), 0, 2);
    EXPECT_EQ(testsupport::DiffuserPeer::monitorMode(preA), 1);

    VRB::PRTSubpatcher_724 empty;
    // The fraction is cut off towards zero; rounding down would give -3.
    empty.set_in1_number(-2.7);
    EXPECT_EQ(testsupport::VersionPeer::integerPart(empty), -2);
}

TEST(ChildEntryPoints, TankLinesAreDataReferencesTwoToTwentyThreeWithTheirMaxima)
{
    struct Line {
        const char* name;
        std::uint64_t maxDelay;
    };
    // In index order: entry k describes the reference at index k + 2.
    const Line lines[] = {
        {"gen_01_delay_1_bufferobj", 96},    {"gen_01_delay_2_bufferobj", 38400}, {"gen_01_delay_3_bufferobj", 76800},
        {"gen_01_delay_4_bufferobj", 76800}, {"gen_01_delay_6_bufferobj", 38400}, {"gen_01_delay_9_bufferobj", 76800},
        {"gen_02_delay_1_bufferobj", 96},    {"gen_02_delay_2_bufferobj", 38400}, {"gen_02_delay_3_bufferobj", 76800},
        {"gen_02_delay_4_bufferobj", 76800}, {"gen_02_delay_6_bufferobj", 38400}, {"gen_02_delay_9_bufferobj", 76800},
        {"gen_03_delay_1_bufferobj", 38400}, {"gen_03_delay_2_bufferobj", 38400}, {"gen_03_delay_3_bufferobj", 38400},
        {"gen_03_delay_4_bufferobj", 38400}, {"gen_03_delay_6_bufferobj", 38400}, {"gen_04_delay_1_bufferobj", 38400},
        {"gen_04_delay_2_bufferobj", 38400}, {"gen_04_delay_3_bufferobj", 38400}, {"gen_04_delay_4_bufferobj", 38400},
        {"gen_04_delay_6_bufferobj", 38400}};
    testsupport::RecordingEngine engine;
    VRB::PRTSubpatcher_697 tank;
    tank.bindTo(&engine, nullptr);
    tank.initialize();
    tank.setUpObjects();
    // The buffer sizes read below are taken after this call.
    tank.reserveDataRefs();
    EXPECT_EQ(tank.dataRefCount(), 22);
    std::uint64_t frames = 0;
    for (PRT::Index k = 0; k < 22; ++k) {
        const PRT::DataRef* ref = tank.dataRefAt(k + 2);
        ASSERT_NE(ref, nullptr) << k;
        EXPECT_STREQ(ref->getName(), lines[k].name);
        EXPECT_EQ(ref->getIndex(), k + 2);
        // The buffer is the power of two that covers the maximum delay.
        const std::uint64_t bytes = ref->getSize();
        // Sizes are in bytes, eight to a frame. Together the two checks admit only one power of
        // two: 128 frames for a maximum of 96, 65536 for 38400 and 131072 for 76800.
        EXPECT_GE(bytes / 8, lines[k].maxDelay) << lines[k].name;
        EXPECT_LT(bytes / 8 / 2, lines[k].maxDelay) << lines[k].name;
        frames += bytes / 8;
    }
    // Two lines of 128 frames, fourteen of 65536 and six of 131072.
    EXPECT_EQ(frames, 1704192u);
    EXPECT_EQ(tank.dataRefAt(1), nullptr);
    EXPECT_EQ(tank.dataRefAt(24), nullptr);
}

TEST(ChildEntryPoints, OutputStageHoldsGainsListsAndCoefficients)
{
    VRB::PRTSubpatcher_709 out;
    out.initialize();
    // These gains are there after initialize, while the tone list below needs setUpObjects.
    EXPECT_EQ(testsupport::OutputPeer::gain1(out), (std::array<double, 2>{3, 3}));
    EXPECT_EQ(testsupport::OutputPeer::gain2(out), (std::array<double, 2>{0, 0}));
    out.setUpObjects();
    EXPECT_EQ(testsupport::OutputPeer::toneList(out), (PRT::list{20, 20000, 2550, 0}));
    out.set_gain1_list(PRT::list{3.758374});
    out.set_gain2(1.5);
    out.set_gain3(0.5);
    // The list had one element, so looking at the second channel shows that it sets both.
    EXPECT_EQ(testsupport::OutputPeer::gain1(out)[1], 3.758374);
    EXPECT_EQ(testsupport::OutputPeer::gainBox(out), (PRT::list{1.5}));
    EXPECT_EQ(testsupport::OutputPeer::gain3(out)[0], 0.5);
    // The seventh element, 1, arrives as the link and the eighth, 2, as both selectors.
    out.set_lim_list(PRT::list{0, 0, 5, 0, 5, 1500, 1, 2});
    EXPECT_EQ(testsupport::LimiterCorePeer::link(out.limiter.lim), 1);
    EXPECT_EQ(testsupport::LimiterPeer::selectors(out.limiter), (std::array<double, 2>{2, 2}));
    out.set_tone_list(PRT::list{30, 18000, 1000, 3});
    EXPECT_EQ(testsupport::TonePeer::toneList(out.tone), (PRT::list{30, 18000, 1000, 3}));
    // Six values go in, but the filter holds the first five.
    out.set_prefilter_coefficients(PRT::list{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(testsupport::OutputPeer::prefilterRight(out), (std::array<double, 5>{1, 2, 3, 4, 5}));
    out.set_out_ext_value(1);
    EXPECT_TRUE(out.ext.del.muted());
    out.ext.set_ext_list(PRT::list{0, 1, 2000});
    EXPECT_FALSE(out.ext.blur.muted());
    EXPECT_EQ(testsupport::BlurPeer::dampingCutoffs(out.ext.blur)[0], 2000);
    EXPECT_EQ(testsupport::ExtPeer::directGain(out.ext)[1], 1);
    out.equaliser.band3.set_routeA_list(PRT::list{3, 1});
    EXPECT_EQ(testsupport::EqBandPeer<decltype(out.equaliser.band3)>::routeA(out.equaliser.band3), (PRT::list{3, 1}));
    EXPECT_EQ(VRB::PRTSubpatcher_659::kBandNumber, 1);
}

TEST(ChildEntryPoints, OutputStageStartupSchedulesItsObjectsClocks)
{
    testsupport::RecordingEngine engine;
    engine.now = 3;
    VRB::PRTSubpatcher_709 out;
    out.bindTo(&engine, nullptr);
    out.initialize();
    out.onStartup();
    using Clock = testsupport::RecordingEngine::ScheduledClock;
    // The comparison covers order, target, id and time. Nested objects come before the one that
    // holds them, as del and blur before ext. The id 892732297 occurs for four different targets,
    // so an id means something only together with its target.
    const std::vector<Clock> expected{{&out.tone, 892732297, 3},           {&out.tone, 29237386, 3},
                                      {&out.tone, -834257525, 3},          {&out.ext.del, 892732297, 3},
                                      {&out.ext.blur, -871642103, 3},      {&out.ext, 892732297, 3},
                                      {&out.style.prewarp, -871642103, 3}, {&out.style, 892732297, 3}};
    EXPECT_EQ(engine.clocks, expected);
    // Delivers only the clock of ext itself, which is enough to set its line segments.
    out.ext.processClockEvent(3, 892732297, false, 0);
    EXPECT_EQ(testsupport::ExtPeer::lineSegments(out.ext), (PRT::list{1}));
}

TEST(ChildEntryPoints, RendererSideHoldsSelectorsPositionsAndVoiceIndex)
{
    VRB::PRTSubpatcher_698 bypass;
    // One number sets all six selectors.
    bypass.set_selector_number(2);
    EXPECT_EQ(testsupport::BypassSwitchPeer::selectors(bypass), (std::array<double, 6>{2, 2, 2, 2, 2, 2}));

    VRB::PRTSubpatcher_RILK rilk;
    rilk.setUpObjects();
    EXPECT_EQ(testsupport::RendererPeer::positions(rilk), (PRT::list{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5}));

    VRB::PRTSubpatcher_720 position;
    position.initialize();
    // The index has to travel down two levels, through modulo to the fold inside it.
    position.setVoiceIndex(4);
    EXPECT_EQ(position.modulo.fold.instanceNumber(), 4);
    position.set_position_list(PRT::list{1, 2, 3, 4});
    position.set_number_obj_147_value(150);
    EXPECT_EQ(testsupport::SourcePeer::width(position), 150);
    EXPECT_EQ(testsupport::SourcePeer::positions(position).size(), 4u);
}

} // namespace

} // namespace child_table_test
