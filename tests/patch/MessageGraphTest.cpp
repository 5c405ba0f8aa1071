// The top level's message graph: messages passed on to the children, tag
// texts, the store recalls in their order, the routes of the recalled lists,
// the equaliser router, the position join and collector, and the parameter
// values as the children hold them.
#include "testsupport/KernelPeers.h"
#include "TopLevelPatch.h"
#include "testsupport/TopLevelPeer.h"
#include "patch/prtmain.h"

#include "testsupport/ChildPeers.h"
#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace message_graph_test {

namespace {

using testsupport::TopLevelPeer;

using PRT::tagHash;
using VRB::prtmain;

// Builds a complete top level on a recording engine and prepares it, but does not deliver the
// start-up events. Tests therefore see the state before start-up unless they call runStartup. Most
// drive the graph through parameters, messages or stores and read the result inside the children
// through the peers.
struct Graph : TopLevelFixture {
    void SetUp() override
    {
        setUp();
        top->prepareToProcess(48000, 512, false);
    }
    // The start-up clock events of every object, then the parameters'
    // re-send, as the engine delivers them in the first block.
    void runStartup()
    {
        // Clock events are delivered by hand, because the recording engine only collects them;
        // each target gets its own clock id and the engine's present time.
        for (const auto& clock : engine.clocks)
            clock.target->processClockEvent(engine.now, clock.clockId, false, 0);
        for (PRT::ParameterIndex index : engine.parameterBangs)
            top->onParameterBang(index, engine.now);
    }
    // The 20 stores of "STORE" in its member order, then the four top-level stores.
    std::vector<std::pair<std::string, VRB::ListStore*>> allStores()
    {
        // The order matters, not just the set: the recall tests expect their log in this sequence.
        // The pointers lead into top and are good only while it lives.
        auto& s = top->store;
        return {{"STORE/s[3]", &s.s3},
                {"STORE/s[9]", &s.s9},
                {"STORE/c", &s.c},
                {"STORE/s[12]", &s.s12},
                {"STORE/s[6]", &s.s6},
                {"STORE/s[2]", &s.s2},
                {"STORE/s[8]", &s.s8},
                {"STORE/s[10]", &s.s10},
                {"STORE/s[5]", &s.s5},
                {"STORE/s[1]", &s.s1},
                {"STORE/s[7]", &s.s7},
                {"STORE/s[11]", &s.s11},
                {"STORE/s[4]", &s.s4},
                {"STORE/s", &s.s},
                {"STORE/t[5]", &s.t5},
                {"STORE/t[4]", &s.t4},
                {"STORE/t[1]", &s.t1},
                {"STORE/t[3]", &s.t3},
                {"STORE/t", &s.t},
                {"STORE/t[2]", &s.t2},
                {"s[2]", &top->positionsOfSources12},
                {"s[1]", &top->positionsOfSources34},
                {"s", &top->positionsOfSources56},
                {"c", &top->contourStore}};
    }
};

// The last target a line ramp was given (its value when nothing is queued).
double rampTarget(const VRB::LineRamp& ramp)
{
    // A queued segment takes three values with its target first, so the last target is third from
    // the end. With two segments, six values, that is index 3.
    const PRT::list& s = ramp.segments();
    return s.empty() ? ramp.value() : s[s.size() - 3];
}

// ---- passing on and tag texts ----

TEST_F(Graph, MessagesWithUnknownIdsReachEveryChildThatTakesMessages)
{
    // No object answers to this id, so the message changes no value. What can be seen is the time
    // it carries, which each patcher on its way takes over.
    const auto unknown = tagHash("no object has this id");
    // A child counts as taking messages when it has tags of its own or children to pass them to.
    const auto takesMessages = [](const prtmain::Child& c) {
        return !c.patcher->shape().tags.empty() || !c.patcher->children().empty();
    };
    // Counted so that the check cannot pass by finding no such child at all. One count is enough,
    // because the later loops apply the same test to the same children.
    std::size_t reached = 0;
    top->onNumberMessage(tagHash("valin"), unknown, 3, 1);
    for (const auto& c : top->children())
        if (takesMessages(c)) {
            EXPECT_EQ(c.patcher->currentPatcherTime(), 3) << c.key;
            ++reached;
        }
    EXPECT_EQ(reached, 18u); // the others have neither objects of their own nor children
    // The three kinds of message carry the times 3, 5 and 7. Since each differs from the one
    // before, a kind that was not passed on would leave the old time behind.
    top->onListMessage(tagHash("listin"), unknown, 5, PRT::list{1, 2});
    for (const auto& c : top->children()) {
        if (takesMessages(c)) {
            EXPECT_EQ(c.patcher->currentPatcherTime(), 5) << c.key;
        }
    }
    top->onBangMessage(tagHash("startupbang"), unknown, 7);
    for (const auto& c : top->children()) {
        if (takesMessages(c)) {
            EXPECT_EQ(c.patcher->currentPatcherTime(), 7) << c.key;
        }
    }
    // Inside "STORE" the message reached the stores as well.
    EXPECT_EQ(top->store.t2.currentPatcherTime(), 7);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 0); // nothing of the top level's own changed
}

TEST_F(Graph, TagTextsOfTheTopLevelAndOfItsChildren)
{
    const char* own[] = {"setup",
                         "valin",
                         "valout",
                         "format",
                         "listin",
                         "listout",
                         "version",
                         "startupbang",
                         "peak",
                         "message_obj-211",
                         "message_obj-89",
                         "toggle_obj-212",
                         "meter~_obj-245",
                         "loadbang_obj-60",
                         "loadmess_obj-1",
                         "loadmess_obj-15",
                         "loadmess_obj-36",
                         "loadmess_obj-49",
                         "loadmess_obj-67",
                         "loadmess_obj-97",
                         "loadmess_obj-111",
                         "loadmess_obj-131",
                         "loadmess_obj-154",
                         "loadmess_obj-156",
                         "loadmess_obj-157",
                         "loadmess_obj-199",
                         "number_obj-5",
                         "number_obj-6",
                         "number_obj-13",
                         "number_obj-18",
                         "number_obj-19",
                         "number_obj-22",
                         "number_obj-26",
                         "number_obj-30",
                         "number_obj-32",
                         "number_obj-34",
                         "number_obj-56",
                         "number_obj-66",
                         "number_obj-70",
                         "number_obj-72",
                         "number_obj-74",
                         "number_obj-85",
                         "number_obj-127",
                         "number_obj-136",
                         "number_obj-137",
                         "number_obj-143",
                         "number_obj-144",
                         "number_obj-148",
                         "number_obj-153",
                         "number_obj-166",
                         "number_obj-175",
                         "number_obj-176",
                         "number_obj-219",
                         "number_obj-223",
                         "number_obj-230",
                         "number_obj-264",
                         "number_obj-266"};
    // Pins the size of the table, so an entry lost from it is noticed even though the loop below
    // would still pass.
    EXPECT_EQ(std::size(own), 57u);
    // Each text is hashed and looked up again. The texts are compared by content, so the returned
    // pointer need not be the one asked with.
    for (const char* text : own)
        EXPECT_STREQ(top->tagToString(tagHash(text)), text);
    // Children, asked in member order: one text from deep inside several of them.
    for (const char* text :
         {"pre-A/number~_obj-21", "STORE/s[4]/message_obj-11", "STORE/number_obj-98", "OUT/p_obj-71/message_obj-10",
          "OUT/EXT/del/number_obj-13", "RILK/message_obj-15", "p_obj-226/number_obj-147", "p_obj-73/toggle_obj-2",
          "s[2]/message_obj-38", "c/message_obj-9"})
        EXPECT_STREQ(top->tagToString(tagHash(text)), text);
    // An unknown hash yields an empty text and not a null pointer, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ(top->tagToString(tagHash("not a tag")), "");
}

TEST_F(Graph, EveryChildsParametersStartAfterTheTopLevels)
{
    // Children do not add up their parameters one after another: the first child, the container
    // and the position subpatchers alike start at 28.
    EXPECT_EQ(TopLevelPeer::parameterBase(*top, &top->preA), 28);
    EXPECT_EQ(TopLevelPeer::parameterBase(*top, &top->store), 28);
    for (const auto& p : top->positions)
        EXPECT_EQ(TopLevelPeer::parameterBase(*top, &p), 28);
    EXPECT_EQ(TopLevelPeer::parameterBase(*top, &top->contourStore), 28);
    // Whatever is not a direct child gives 0, be it a nested object, the top level itself or null.
    EXPECT_EQ(TopLevelPeer::parameterBase(*top, &top->store.s4), 0); // inside "STORE": not a child of the top level
    EXPECT_EQ(TopLevelPeer::parameterBase(*top, top.get()), 0);
    EXPECT_EQ(TopLevelPeer::parameterBase(*top, nullptr), 0);
}

TEST_F(Graph, NumberOutletsOfThePositionStoresJoinAsOneValueParts)
{
    // A single number leaves the store by its number outlet and is wrapped into a one-value list
    // for the join. Parts 1 and 3 have had nothing yet and count as a single 0 each, hence [0, 4,
    // 0].
    top->positionsOfSources34.listoutNumber(0, 4);
    EXPECT_EQ(TopLevelPeer::joinPart(*top, 2), PRT::list{4});
    EXPECT_EQ(testsupport::SourcePeer::positions(top->positions[0]), (PRT::list{0, 4, 0}));
}

// ---- store recalls ----

// Every store's slot k holds [k]; each store's outlet writes "<name> <first
// value>" into the log instead of its route.
struct RecallLog : Graph {
    // What a bound outlet gets back as its context pointer: the shared log and the name to write
    // into it.
    struct Tap {
        std::vector<std::string>* log;
        std::string name;
    };
    std::vector<std::string> log;
    std::vector<Tap> taps;
    void SetUp() override
    {
        Graph::SetUp();
        auto stores = allStores();
        // Needed because the address of each tap is handed to an outlet below. If the vector grew,
        // the taps would move and the earlier outlets would point at freed memory.
        taps.reserve(stores.size());
        for (auto& [name, store] : stores) {
            // Slots count from 1 while recall numbers count from 0, so recalling 2 logs the value
            // 3. Six slots are filled; a recall of 6 would need a seventh.
            for (std::size_t k = 1; k <= 6; ++k)
                store->setSlot(k, PRT::list{static_cast<double>(k)});
            taps.push_back({&log, name});
            // The lambda captures nothing, since the outlet takes a plain function with a context
            // pointer; the tap is found again by casting that pointer back.
            store->listout.bind(&taps.back(), [](void* t, PRT::MillisecondsTime, const PRT::list& v) {
                auto* tap = static_cast<Tap*>(t);
                tap->log->push_back(tap->name + " " + std::to_string(static_cast<int>(v[0])));
            });
        }
    }
};

TEST_F(RecallLog, SphereRecallsTheContainerStoresBeforeThePositionStores)
{
    // The selector has to stand on the standard choice before the Sphere parameter is used.
    // Setting it recalls something itself, so the log is cleared afterwards.
    top->set_param_D_Sphere_debug_value(0); // "Pro": the held standard choice 0 is recalled
    log.clear();
    top->set_param_Sphere_Std_value(2);
    // Thirteen container stores and then the three position stores, sixteen entries. The contour
    // and range stores stay silent, because other parameters recall them.
    const std::vector<std::string> expected{"STORE/s[3] 3", "STORE/s[9] 3", "STORE/s[12] 3", "STORE/s[6] 3",
                                            "STORE/s[2] 3", "STORE/s[8] 3", "STORE/s[10] 3", "STORE/s[5] 3",
                                            "STORE/s[1] 3", "STORE/s[7] 3", "STORE/s[11] 3", "STORE/s[4] 3",
                                            "STORE/s 3",    "s[2] 3",       "s[1] 3",        "s 3"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 2);

    log.clear();
    // The number box leads to the same recall as the parameter: 2.7 is cut to 2, which picks slot
    // 3.
    top->onNumberMessage(tagHash("valin"), tagHash("number_obj-18"), 0, 2.7); // the box truncates
    ASSERT_EQ(log.size(), 16u);
    EXPECT_EQ(log.back(), "s 3");
    log.clear();
    // A recall without a matching slot sends nothing at all; it neither falls back to another slot
    // nor sends an empty list.
    top->onNumberMessage(tagHash("valin"), tagHash("number_obj-18"), 0, 6); // no slot 7
    EXPECT_TRUE(log.empty());
}

TEST_F(RecallLog, ContourAndRangeRecallTheirStoresInOrder)
{
    // The index 3 picks slot 4, first in the container's contour store and then in the top
    // level's.
    top->set_param_Contour_Std_value(3);
    EXPECT_EQ(log, (std::vector<std::string>{"STORE/c 4", "c 4"}));
    log.clear();
    // This start-up message recalls index 0, so each of the six range stores sends its slot 1.
    top->onBangMessage(tagHash("startupbang"), tagHash("loadmess_obj-15"), 0); // the start-up range recall
    EXPECT_EQ(log, (std::vector<std::string>{"STORE/t[5] 1", "STORE/t[4] 1", "STORE/t[1] 1", "STORE/t[3] 1",
                                             "STORE/t 1", "STORE/t[2] 1"}));
    EXPECT_EQ(TopLevelPeer::numberBox(*top, VRB::TopNumberBoxes::RangeRecall).value, 0);
}

TEST_F(RecallLog, ModeBoxAndCommandBroadcastReachAllTwentyFourStoresAndSendNothing)
{
    // The value 2.9 is truncated to mode 2 and reaches the stores inside the container as well as
    // the four outside it. Changing the mode is not a recall, so the log stays empty.
    top->onNumberMessage(tagHash("valin"), tagHash("number_obj-266"), 0, 2.9);
    for (auto& [name, store] : allStores())
        EXPECT_EQ(testsupport::ListStorePeer::mode(*store), 2) << name;
    EXPECT_TRUE(log.empty());

    // The stores stand at mode 2 from the step above, so the return to 0 shows that the broadcast
    // list [0] really arrived in each of them.
    top->onBangMessage(tagHash("startupbang"), tagHash("loadmess_obj-199"), 0);
    EXPECT_EQ(TopLevelPeer::lastStoreCommand(*top), PRT::list{0});
    for (auto& [name, store] : allStores()) {
        EXPECT_EQ(testsupport::ListStorePeer::mode(*store), 0) << name;
        EXPECT_EQ(testsupport::ListStorePeer::modeList(*store), PRT::list{0}) << name;
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(Graph, StartupListOfTheCrosstalkBlocksGoesThroughTheirSettingsInput)
{
    // The blocks are muted first; otherwise the unmuting by the start-up list could not be told
    // from their initial state.
    top->set_param_D_Crosstalk_debug_value(1);
    EXPECT_TRUE(top->crosstalkB.kernel.muted());
    // The list enters by the settings input, not by the bypass parameter. It therefore unmutes the
    // kernel and fills the message box, while the toggle keeps the 1 that the parameter gave it.
    top->onBangMessage(tagHash("startupbang"), tagHash("loadmess_obj-1"), 0); // [0]
    for (const VRB::CrosstalkBlock* block :
         {static_cast<VRB::CrosstalkBlock*>(&top->crosstalkA), static_cast<VRB::CrosstalkBlock*>(&top->crosstalkB),
          static_cast<VRB::CrosstalkBlock*>(&top->crosstalkC)}) {
        EXPECT_EQ(testsupport::CrosstalkPeer::messageBox(*block), PRT::list{0});
        // The toggle shows the bypass number only.
        EXPECT_EQ(testsupport::CrosstalkPeer::toggle(*block), 1);
        EXPECT_FALSE(testsupport::CrosstalkPeer::kernel(*block).muted());
    }
    // The first value of the list decides the mute: 3 is not zero and mutes. An empty list counts
    // as 0 and unmutes.
    top->crosstalkA.set_in1_list(PRT::list{3});
    EXPECT_TRUE(top->crosstalkA.kernel.muted());
    top->crosstalkA.set_in1_list(PRT::list{});
    EXPECT_FALSE(top->crosstalkA.kernel.muted());
}

// ---- routes of the recalled lists ----

PRT::list matrixList(double scale)
{
    // Makes sixteen triples of input, output and gain, 48 values. The gain tells where it belongs:
    // with the scale 0.1, input 2 and output 1 it is 0.1 x 3 + 1 = 1.3.
    PRT::list values;
    for (int out = 0; out < 2; ++out)
        for (int in = 0; in < 8; ++in) {
            values.push(in);
            values.push(out);
            values.push(scale * (in + 1) + out);
        }
    return values;
}

PRT::list bandSettings(double first)
{
    // Ten ascending values. The starts 10, 20 and 30 used below give ranges that do not overlap,
    // so a list that reached the wrong band would be recognised by its numbers.
    PRT::list values;
    for (int k = 0; k < 10; ++k)
        values.push(first + k);
    return values;
}

TEST_F(Graph, OneSphereChangeReachesEveryDestinationWithinTheCall)
{
    // Slot 2 of each store gets values of its own, so the destination shows which store it was fed
    // from. Letters run against the numbers: s3, s2, s1 feed the diffusers A, B, C; s9, s8, s7 the
    // crosstalk blocks A, B, C; s12, s10, s11 the matrices A, B, C; and s4, s5, s6 the bands 3, 2,
    // 1.
    auto& s = top->store;
    s.s3.setSlot(2, PRT::list{0.5, 0.6, 0.7});
    s.s2.setSlot(2, PRT::list{1.5, 1.6, 1.7});
    s.s1.setSlot(2, PRT::list{2.5, 2.6, 2.7});
    s.s.setSlot(2, PRT::list{2});
    s.s9.setSlot(2, PRT::list{0, 1000, 0.3, 0.5});
    s.s8.setSlot(2, PRT::list{0, 1100, 0.4, 0.6});
    s.s7.setSlot(2, PRT::list{1, 1200, 0.5, 0.7});
    s.s12.setSlot(2, matrixList(0.1));
    s.s10.setSlot(2, matrixList(0.2));
    s.s11.setSlot(2, matrixList(0.3));
    s.s4.setSlot(2, bandSettings(30));
    s.s5.setSlot(2, bandSettings(20));
    s.s6.setSlot(2, bandSettings(10));
    // The band lists leave "STORE" with their band number in front, band 1 first.
    std::vector<PRT::list> bandLists;
    struct Hook {
        prtmain* top;
        std::vector<PRT::list>* lists;
    } hook{top.get(), &bandLists};
    // Binding takes the outlet away from its normal route, so the hook records the list and then
    // passes it to the equaliser router itself. Without that second step the band checks below
    // would find nothing.
    s.eqList.bind(&hook, [](void* h, PRT::MillisecondsTime, const PRT::list& v) {
        static_cast<Hook*>(h)->lists->push_back(v);
        TopLevelPeer::routing(*static_cast<Hook*>(h)->top).set_eq_list(v);
    });

    top->set_param_D_Sphere_debug_value(0); // recalls slot 1
    // The selector's own recall has already sent band lists; they are dropped so that exactly the
    // three of the next recall are counted.
    bandLists.clear();
    top->set_param_Sphere_Std_value(1);

    // The three values of a diffuser list go to the delay scale, the gain scale and the output
    // level in that order; one or two of them are checked on each diffuser.
    EXPECT_EQ(testsupport::DiffuserPeer::delayScale(top->preA)[1], 0.5);
    EXPECT_EQ(testsupport::DiffuserPeer::outputLevel(top->preA)[0], 0.7);
    EXPECT_EQ(testsupport::DiffuserPeer::gainScale(top->preB)[0], 1.6);
    EXPECT_EQ(testsupport::DiffuserPeer::delayScale(top->preC)[0], 2.5);
    for (const VRB::BranchDiffuser* d :
         {static_cast<VRB::BranchDiffuser*>(&top->preA), static_cast<VRB::BranchDiffuser*>(&top->preB),
          static_cast<VRB::BranchDiffuser*>(&top->preC)})
        EXPECT_EQ(testsupport::DiffuserPeer::source(*d), 2);
    EXPECT_EQ(testsupport::CrosstalkPeer::messageBox(top->crosstalkA), (PRT::list{0, 1000, 0.3, 0.5}));
    EXPECT_EQ(testsupport::CrosstalkPeer::messageBox(top->crosstalkB), (PRT::list{0, 1100, 0.4, 0.6}));
    EXPECT_EQ(testsupport::CrosstalkPeer::messageBox(top->crosstalkC), (PRT::list{1, 1200, 0.5, 0.7}));
    for (int in = 0; in < 8; ++in)
        for (int out = 0; out < 2; ++out) {
            // Cells are numbered with two outputs to an input: input 0 has cells 0 and 1, and
            // input 7 with output 1 is cell 15.
            const std::size_t cell = static_cast<std::size_t>(2 * in + out);
            EXPECT_DOUBLE_EQ(testsupport::MatrixPeer::cell(top->matrixA, cell).target, 0.1 * (in + 1) + out);
            EXPECT_DOUBLE_EQ(testsupport::MatrixPeer::cell(top->matrixB, cell).target, 0.2 * (in + 1) + out);
            EXPECT_DOUBLE_EQ(testsupport::MatrixPeer::cell(top->matrixC, cell).target, 0.3 * (in + 1) + out);
        }
    // An ASSERT, because the lines after it index into the list. The order 1, 2, 3 follows from
    // the recall order, in which s6 comes before s5 and s5 before s4.
    ASSERT_EQ(bandLists.size(), 3u);
    EXPECT_EQ(bandLists[0][0], 1);
    EXPECT_EQ(bandLists[1][0], 2);
    EXPECT_EQ(bandLists[2][0], 3);
    auto& eq = top->out.equaliser;
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band3)>::sliceA(eq.band3), bandSettings(30));
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band3)>::sliceB(eq.band3), bandSettings(30));
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band2)>::sliceA(eq.band2), bandSettings(20));
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band1)>::sliceB(eq.band1), bandSettings(10));
    // The full twelve-value position list reached the six position subpatchers.
    for (const auto& p : top->positions)
        EXPECT_EQ(testsupport::SourcePeer::positions(p), (PRT::list{-15, -5, 15, -5, -35, 0, 35, 0, -65, 7, 65, 7}));
}

TEST_F(Graph, TheEqualiserRouterGivesEveryBandTheListAndOnlyTheNumberedBandTakesIt)
{
    auto& eq = top->out.equaliser;
    // The first value is the band number and the rest are its settings. Each band's route box
    // shows the whole list, but only band 2 passes 7, 8, 9 on to its slices.
    TopLevelPeer::routing(*top).set_eq_list(PRT::list{2, 7, 8, 9});
    for (const auto* route : {&testsupport::EqBandPeer<decltype(eq.band3)>::routeA(eq.band3),
                              &testsupport::EqBandPeer<decltype(eq.band3)>::routeB(eq.band3),
                              &testsupport::EqBandPeer<decltype(eq.band2)>::routeA(eq.band2),
                              &testsupport::EqBandPeer<decltype(eq.band1)>::routeB(eq.band1)})
        EXPECT_EQ(*route, (PRT::list{2, 7, 8, 9}));
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band2)>::sliceA(eq.band2), (PRT::list{7, 8, 9}));
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band2)>::sliceB(eq.band2), (PRT::list{7, 8, 9}));
    EXPECT_TRUE(testsupport::EqBandPeer<decltype(eq.band3)>::sliceA(eq.band3).empty());
    EXPECT_TRUE(testsupport::EqBandPeer<decltype(eq.band1)>::sliceA(eq.band1).empty());
    // The empty list overwrites what the route shows, but without a band number it matches
    // nothing, so the settings from before remain in the slice.
    TopLevelPeer::routing(*top).set_eq_list(PRT::list{}); // passed on, ignored
    EXPECT_TRUE(testsupport::EqBandPeer<decltype(eq.band2)>::routeA(eq.band2).empty());
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band2)>::sliceA(eq.band2), (PRT::list{7, 8, 9}));
    TopLevelPeer::routing(*top).set_eq_list(PRT::list{2}); // no settings: the slice stays
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band2)>::sliceB(eq.band2), (PRT::list{7, 8, 9}));
    // Another band's list leaves band 2 as it was, and a single setting after the number is enough
    // for band 1 to take it.
    TopLevelPeer::routing(*top).set_eq_list(PRT::list{1, 4});
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band1)>::sliceA(eq.band1), PRT::list{4});
    EXPECT_EQ(testsupport::EqBandPeer<decltype(eq.band2)>::sliceA(eq.band2), (PRT::list{7, 8, 9}));
}

TEST_F(Graph, TheEqualiserRouterServesTheBandsInTheEqualisersMemberOrder)
{
    // Each band takes only its own number and keeps its own copy, so the
    // order leaves no trace in their settings; it is the route's own order.
    auto& eq = top->out.equaliser;
    std::vector<std::string> served;
    // The route holds bare band pointers, so each is matched by address with the equaliser's
    // children to get its key. A band that is not a child would add nothing and make the final
    // comparison fail.
    for (const VRB::EqBandCore* band : TopLevelPeer::equaliserRoute(eq))
        for (const auto& child : eq.children())
            if (child.patcher == band)
                served.emplace_back(child.key);
    EXPECT_EQ(served, (std::vector<std::string>{"EQ", "EQ[1]", "EQ[2]"}));
}

TEST_F(Graph, EachChopperTakesTheContainersTimeAndItsGroupsCarryItToTheMatrix)
{
    // One path from a container store through its chopper to a matrix; the name is there for
    // failure messages only.
    struct Route {
        const char* name;
        VRB::ListStore* store;
        VRB::ListChopper* chopper;
        VRB::Matrix* matrix;
    };
    auto& s = top->store;
    const Route routes[] = {{"s[12] iter[2] mtrx-A", &s.s12, &s.iter2, &top->matrixA},
                            {"s[10] iter[1] mtrx-B", &s.s10, &s.iter1, &top->matrixB},
                            {"s[11] iter mtrx-C", &s.s11, &s.iter, &top->matrixC}};
    // The times used below lie after the start of the block and rise by 0.5 at each step, from
    // 11.5 to 14. No step can therefore pass on a time left by an earlier one, and halves are
    // exact in a double, so plain equality will do.
    engine.now = 10; // the block in progress starts at 10 ms
    double time = 11;
    for (const Route& r : routes) {
        // A recall at the store's time: "STORE" takes it, the chopper takes
        // the container's, and the group's way (container, top level,
        // matrix) carries the chopper's.
        time += 0.5;
        r.store->setSlot(1, PRT::list{4, 1, 0.25}); // cell 2 x 4 + 1
        r.store->advanceTime(time);
        // Recall number 0 picks slot 1, which was just filled with one triple for cell 9.
        r.store->set_recall_number(0);
        EXPECT_EQ(r.chopper->currentPatcherTime(), time) << r.name;
        EXPECT_EQ(s.currentPatcherTime(), time) << r.name;
        EXPECT_EQ(top->currentPatcherTime(), time) << r.name;
        EXPECT_EQ(r.matrix->currentPatcherTime(), time) << r.name;
        EXPECT_EQ(testsupport::MatrixPeer::cell(*r.matrix, 9).target, 0.25) << r.name;

        // A list straight into the chopper: its output first brings
        // "STORE" to the chopper's time.
        time += 0.5;
        // Only the chopper is moved forward here. If its output did not take the container and the
        // top level along, they would still stand at the recall's time, half a millisecond
        // earlier.
        r.chopper->advanceTime(time);
        r.chopper->setList(PRT::list{4, 1, 0.5});
        EXPECT_EQ(s.currentPatcherTime(), time) << r.name;
        EXPECT_EQ(top->currentPatcherTime(), time) << r.name;
        EXPECT_EQ(r.matrix->currentPatcherTime(), time) << r.name;
        EXPECT_EQ(testsupport::MatrixPeer::cell(*r.matrix, 9).target, 0.5) << r.name;
    }
}

TEST_F(Graph, ChoppersCutMatrixListsIntoTriples)
{
    auto& s = top->store;
    // Fourteen values are four full triples and a remainder of two, which shows what happens to a
    // list whose length is no multiple of three.
    PRT::list fourteen;
    for (double v : {0.0, 0.0, 0.9, 1.0, 1.0, 0.8, 2.0, 0.0, 0.7, 3.0, 1.0, 0.6, 4.0, 0.0})
        fourteen.push(v);
    // A list of exactly one triple goes through as one group. It also sets cell 8 to 0.5, so the
    // effect of the short remainder on that cell can be seen later.
    s.s12.setSlot(1, PRT::list{4, 0, 0.5});
    s.s12.set_recall_number(0);
    EXPECT_EQ(testsupport::MatrixPeer::cell(top->matrixA, 8).target, 0.5);
    s.s12.setSlot(1, fourteen);
    s.s12.set_recall_number(0);
    // The four triples land at 2 x input + output: inputs 0 to 3 with outputs 0, 1, 0, 1 give
    // cells 0, 3, 4 and 7.
    EXPECT_EQ(testsupport::MatrixPeer::cell(top->matrixA, 0).target, 0.9);
    EXPECT_EQ(testsupport::MatrixPeer::cell(top->matrixA, 3).target, 0.8);
    EXPECT_EQ(testsupport::MatrixPeer::cell(top->matrixA, 4).target, 0.7);
    EXPECT_EQ(testsupport::MatrixPeer::cell(top->matrixA, 7).target, 0.6);
    EXPECT_EQ(testsupport::MatrixPeer::cell(top->matrixA, 8).target, 0); // the trailing [4, 0] sets it to 0
    s.s12.listoutNumber(0, 5);                                           // a single value is a group no cell takes
    EXPECT_EQ(testsupport::MatrixPeer::cell(top->matrixA, 0).target, 0.9);
    // The chopper did receive the single number, wrapped as a list; it is the matrix that finds no
    // cell for it.
    EXPECT_EQ(testsupport::ChopperPeer::lastList(s.iter2), PRT::list{5});
}

TEST_F(Graph, ContourRangesAndStyleReachTheOutputStageAndTheScalers)
{
    auto& s = top->store;
    // The eight values serve in turn as mute flag, direct gain, damping cutoff, return gain, delay
    // time, cross mix, cross low-pass and wet gain. Each differs from the others, so a swap of two
    // destinations shows up in the checks that follow.
    s.c.setSlot(4, PRT::list{0, 1, 12000, 0.5, 9, 0.4, 8000, 0.9});
    top->set_param_Contour_Std_value(3);
    const auto& ext = top->out.ext;
    EXPECT_FALSE(ext.del.muted());
    EXPECT_EQ(testsupport::ExtPeer::directGain(ext), (std::array<double, 2>{1, 1}));
    EXPECT_EQ(testsupport::BlurPeer::dampingCutoffs(ext.blur), (std::array<double, 4>{12000, 12000, 12000, 12000}));
    EXPECT_EQ(testsupport::ExtPeer::returnGain(ext), (std::array<double, 2>{0.5, 0.5}));
    EXPECT_EQ(testsupport::CrossDelayPeer::timeBoxes(ext.del), (std::array<double, 2>{9, 9}));
    EXPECT_EQ(testsupport::CrossDelayPeer::crossMix(ext.del), (std::array<double, 2>{0.4, 0.4}));
    EXPECT_EQ(testsupport::CrossDelayPeer::crossLowpass(ext.del), (std::array<double, 2>{8000, 8000}));
    EXPECT_EQ(testsupport::ExtPeer::wetGain(ext), (std::array<double, 2>{0.9, 0.9}));
    // A lone value touches only the mute flag. The damping cutoff of 12000 from the recalled list
    // is still there afterwards.
    s.c.listoutNumber(0, 1); // a single value becomes the mute flag through the output stage
    EXPECT_TRUE(ext.del.muted());
    EXPECT_TRUE(ext.blur.muted());
    EXPECT_EQ(testsupport::BlurPeer::dampingCutoffs(ext.blur)[2], 12000);

    // The t-stores' own slot-1 lists.
    EXPECT_EQ(testsupport::StorePeer::styleRange(s, 2).outHigh, 100); // the default until the recall
    // The ranges come from the stores' own start-up recall. Before it, range 2 ends at its default
    // 100, and after it at 15, which proves that the stored lists arrived.
    runStartup();
    EXPECT_EQ(testsupport::StorePeer::styleRange(s, 6).outLow, 0.75);
    EXPECT_EQ(testsupport::StorePeer::styleRange(s, 6).outHigh, 0.15);
    EXPECT_EQ(testsupport::StorePeer::styleExponent(s), 1.3);
    EXPECT_EQ(testsupport::StorePeer::numberBox(s, VRB::PRTSubpatcher_719::Box98).value, 0.75);
    EXPECT_EQ(testsupport::StorePeer::styleRange(s, 2).outHigh, 15);
    EXPECT_EQ(testsupport::StorePeer::styleRange(s, 1).outLow, 100);
    EXPECT_EQ(testsupport::StorePeer::styleRange(s, 3).outLow, 9);
    EXPECT_EQ(testsupport::StorePeer::styleRange(s, 4).outLow, -24);
    EXPECT_EQ(testsupport::StorePeer::styleRange(s, 5).outLow, 55);

    // The parameter value 0 is held as x = 0.5, the middle of the scale, and goes through the
    // branches within this call. The expected results depend on the ranges just loaded, so the
    // start-up has to run first.
    top->set_param_Style_Std_value(0); // x = 0.5 through the six branches
    EXPECT_EQ(testsupport::StorePeer::styleValue(s), 0.5);
    EXPECT_NEAR(rampTarget(testsupport::StorePeer::ramp(s, 1)), 50.63242810931294, 1e-9);
    EXPECT_NEAR(rampTarget(testsupport::StorePeer::ramp(s, 2)), 0.575, 1e-9);
    EXPECT_NEAR(rampTarget(testsupport::StorePeer::ramp(s, 3)), 4760.946380136675, 1e-9);
    EXPECT_EQ(testsupport::OutputPeer::styleList(top->out), PRT::list{27.5});
    // These two are decibel values turned into factors: 1.6788 is 10^(4.5 / 20) and 0.2512 is
    // 10^(-12 / 20). Their levels 4.5 and -12 are half of the 9 and -24 read from the ranges
    // above.
    EXPECT_NEAR(testsupport::OutputPeer::gain2(top->out)[0], 1.6788040181225603, 1e-9);
    EXPECT_NEAR(TopLevelPeer::room2TrimRight(*top), 0.25118864315095796, 1e-9);
    top->set_param_Mod_Std_value(0);
    EXPECT_EQ(testsupport::StorePeer::depthFactor(s), 0.3);
    // The container's start-up lists reached the output stage.
    EXPECT_EQ(testsupport::LimiterPeer::settings(top->out.limiter), (PRT::list{0, 0, 5, 0, 5, 1500, 1, 2}));
    EXPECT_EQ(testsupport::OutputPeer::gain1(top->out)[1], 3.758374);
}

// ---- source positions ----

TEST_F(Graph, PositionJoinSendsSixThenNineThenTwelveValues)
{
    // Each input sends the join at once, without waiting for the others. A part not yet set counts
    // as a single 0, so the length is 4 + 1 + 1 = 6, then 4 + 4 + 1 = 9, then 4 + 4 + 4 = 12.
    TopLevelPeer::routing(*top).set_join_positions_in1_list(PRT::list{-11, -3, 11, -3});
    for (const auto& p : top->positions)
        EXPECT_EQ(testsupport::SourcePeer::positions(p), (PRT::list{-11, -3, 11, -3, 0, 0}));
    TopLevelPeer::routing(*top).set_join_positions_in2_list(PRT::list{-20, 0, 20, 0});
    EXPECT_EQ(testsupport::SourcePeer::positions(top->positions[3]), (PRT::list{-11, -3, 11, -3, -20, 0, 20, 0, 0}));
    TopLevelPeer::routing(*top).set_join_positions_in3_list(PRT::list{-30, 5, 30, 5});
    EXPECT_EQ(testsupport::SourcePeer::positions(top->positions[5]),
              (PRT::list{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5}));
    EXPECT_EQ(TopLevelPeer::positionsGateTarget(*top), 0);
}

TEST_F(Graph, FirstSphereRecallGivesTheSubpatchersThreeListsInStoreOrder)
{
    std::vector<std::size_t> sizes;
    struct Hook {
        prtmain* top;
        std::vector<std::size_t>* sizes;
    } hook{top.get(), &sizes};
    using Join = void (VRB::TopRouting::*)(const PRT::list&);
    // Pairs each position store with the join input it belongs to, because the hooks below replace
    // the stores' normal routes and have to do the passing on themselves.
    const std::pair<VRB::ListStore*, Join> stores[] = {
        {&top->positionsOfSources12, &VRB::TopRouting::set_join_positions_in1_list},
        {&top->positionsOfSources34, &VRB::TopRouting::set_join_positions_in2_list},
        {&top->positionsOfSources56, &VRB::TopRouting::set_join_positions_in3_list}};
    // Static so that the lambdas can use it without a capture, which the outlet's plain function
    // type would not allow. It is filled again on each run of the test.
    static Join joins[3];
    for (std::size_t k = 0; k < 3; ++k)
        joins[k] = stores[k].second;
    top->positionsOfSources12.listout.bind(&hook, [](void* h, PRT::MillisecondsTime, const PRT::list& v) {
        auto* hk = static_cast<Hook*>(h);
        (TopLevelPeer::routing(*hk->top).*joins[0])(v);
        // The size is read after the list has been passed on, so it records what the subpatcher
        // holds as a result of this one store.
        hk->sizes->push_back(testsupport::SourcePeer::positions(hk->top->positions[0]).size());
    });
    top->positionsOfSources34.listout.bind(&hook, [](void* h, PRT::MillisecondsTime, const PRT::list& v) {
        auto* hk = static_cast<Hook*>(h);
        (TopLevelPeer::routing(*hk->top).*joins[1])(v);
        hk->sizes->push_back(testsupport::SourcePeer::positions(hk->top->positions[0]).size());
    });
    top->positionsOfSources56.listout.bind(&hook, [](void* h, PRT::MillisecondsTime, const PRT::list& v) {
        auto* hk = static_cast<Hook*>(h);
        (TopLevelPeer::routing(*hk->top).*joins[2])(v);
        hk->sizes->push_back(testsupport::SourcePeer::positions(hk->top->positions[0]).size());
    });
    top->set_param_D_Sphere_debug_value(0); // recalls index 0
    // The subpatchers get the growing join three times in one recall, and only the third list is
    // complete. A change in the store order could leave the final list the same but would show in
    // these sizes.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{6, 9, 12}));
    EXPECT_EQ(testsupport::SourcePeer::positions(top->positions[2]),
              (PRT::list{-11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5}));
}

TEST_F(Graph, AfterStartupWithSphereOneTheRendererHoldsTheStoredPositions)
{
    runStartup();
    // The rest of the test compares with the lists of index 1; with any other recall the expected
    // numbers would mean nothing, so it stops here.
    ASSERT_EQ(TopLevelPeer::recalled(*top).sphereIndex, 1);
    const double expected[] = {-15, -5, 15, -5, -35, 0, 35, 0, -65, 7, 65, 7};
    const PRT::list& box = testsupport::RendererPeer::positions(top->rilk);
    // Checked before the loop, which reads twelve elements.
    ASSERT_EQ(box.size(), 12u);
    for (std::uint64_t i = 0; i < 12; ++i)
        EXPECT_NEAR(box[i], expected[i], 1e-9) << i;
    for (const auto& p : top->positions)
        EXPECT_FALSE(p.muted());
    // Each of the six inlets holds one source's pair, which explains the twelve values in the
    // renderer's box.
    for (std::size_t k = 1; k <= 6; ++k)
        EXPECT_EQ(testsupport::CollectorPeer::inlet(TopLevelPeer::positionCollector(*top), k).size(), 2u) << k;

    // An Azimuth offset moves every source and rewrites the box at once.
    top->set_param_Azimuth_value(30);
    // The offset is added to the first value of each pair: -15 + 30 = 15 for the first source, and
    // 65 + 30 = 95 at index 10, where the sixth source's pair begins.
    EXPECT_NEAR(testsupport::RendererPeer::positions(top->rilk)[0], 15, 1e-9);
    EXPECT_NEAR(testsupport::RendererPeer::positions(top->rilk)[10], 95, 1e-9);
}

TEST_F(Graph, CollectorRoutesBySourceNumberAndTheInstanceMuteBySubpatcher)
{
    // The first value is the source number and picks the collector's inlet. The other five inlets
    // still hold a single 0, so the box has 1 + 2 + 4 = 7 values with the pair at indices 1 and 2.
    top->positions[0].routePositions(0, PRT::list{2, 40, 5});
    EXPECT_EQ(testsupport::RendererPeer::positions(top->rilk), (PRT::list{0, 40, 5, 0, 0, 0, 0}));
    top->positions[0].routePositions(0, PRT::list{7, 1, 1}); // no such source: dropped
    top->positions[0].routePositions(0, PRT::list{});
    EXPECT_EQ(testsupport::RendererPeer::positions(top->rilk).size(), 7u);
    // A pair of only two numbers leaves one value after the source number, and this replaces the
    // inlet's content with a one-value list.
    top->positions[0].routePositions(0, PRT::list{6, 9}); // one value: the number form
    EXPECT_EQ(testsupport::CollectorPeer::inlet(TopLevelPeer::positionCollector(*top), 6), PRT::list{9});
    top->positions[0].routePositions(0, PRT::list{6}); // nothing after it: sends the join again
    EXPECT_EQ(testsupport::RendererPeer::positions(top->rilk), (PRT::list{0, 40, 5, 0, 0, 0, 9}));

    for (const auto& p : top->positions)
        EXPECT_TRUE(p.muted()); // until start-up
    // The first value names the subpatcher, counted from 1, and the second is its mute flag.
    // Number 3 is positions[2], and the message reaches it although it was sent from positions[0].
    top->positions[0].instanceMute(0, PRT::list{3, 0});
    EXPECT_FALSE(top->positions[2].muted());
    EXPECT_TRUE(top->positions[1].muted());
    // Number 0 addresses all the subpatchers together.
    top->positions[0].instanceMute(0, PRT::list{0, 0});
    for (const auto& p : top->positions)
        EXPECT_FALSE(p.muted());
    // Any flag other than zero mutes, so 1.5 works like 1.
    top->positions[0].instanceMute(0, PRT::list{0, 1.5});
    EXPECT_TRUE(top->positions[5].muted());
    // Numbers above six, below zero or not a number address nobody. The flag 0 in each of these
    // lists would unmute, so the mute that is still on afterwards shows that they were ignored.
    for (const PRT::list& ignored : {PRT::list{7, 0}, PRT::list{-1, 0}, PRT::list{std::nan(""), 0}})
        top->positions[0].instanceMute(0, ignored);
    EXPECT_TRUE(top->positions[0].muted());
}

// ---- parameter values as the children hold them ----

struct ParameterRow {
    // Also becomes the test's name once spaces and signs are taken out, so two rows must still
    // differ in their letters and digits.
    const char* name;
    PRT::ParameterIndex parameter;
    double value;
    // Reads the value out of the child that uses it, so a row checks the whole way from the
    // parameter to its destination, not just what the top level stored.
    std::function<double(prtmain&)> held;
    double expected;
};

class ParameterReaches : public ::testing::TestWithParam<ParameterRow> {};

// Each row gets a top level of its own, so no parameter set by one row can affect another. The
// engine is declared first and therefore outlives the top level that refers to it.
TEST_P(ParameterReaches, TheValueItsChildHolds)
{
    const ParameterRow& row = GetParam();
    testsupport::RecordingEngine engine;
    auto top = std::make_unique<prtmain>();
    top->setEngineAndPatcher(&engine, nullptr);
    top->initialize();
    top->prepareToProcess(48000, 512, false);
    // The value is in the parameter's own units, not scaled to the range 0 to 1.
    top->setParameterValue(row.parameter, row.value, 0);
    EXPECT_NEAR(row.held(*top), row.expected, 1e-9) << row.name;
}

// Some worked rows: Decay is held as 0.05 + 0.0075 x value, so 50 gives 0.425. A gain of 6 becomes
// 10^(6 / 20), written as 10^0.3. A predelay of 100 ms is 4800 samples at 48000. Elevation does
// not arrive as given: 90 is held as 85.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterReaches,
    ::testing::Values(
        ParameterRow{"Decay 50", prtmain::Decay, 50,
                     [](prtmain& top) { return rampTarget(TopLevelPeer::decayRamp(top)); }, 0.425},
        ParameterRow{"Decay 0", prtmain::Decay, 0,
                     [](prtmain& top) { return rampTarget(TopLevelPeer::decayRamp(top)); }, 0.05},
        ParameterRow{"Decay 100", prtmain::Decay, 100,
                     [](prtmain& top) { return rampTarget(TopLevelPeer::decayRamp(top)); }, 0.8},
        ParameterRow{
            "Size 50", prtmain::Size_Std, 50,
            [](prtmain& top) { return testsupport::SmootherPeer::target(TopLevelPeer::scaledSizeSmoother(top)); },
            0.83},
        ParameterRow{"Size 10", prtmain::Size_Std, 10,
                     [](prtmain& top) { return testsupport::SmootherPeer::target(TopLevelPeer::sizeSmoother(top)); },
                     0.4},
        ParameterRow{
            "Mid-gain 6", prtmain::Mid_gain_Std, 6,
            [](prtmain& top) { return testsupport::DesignerPeer::gain(testsupport::TonePeer::mid(top.out.tone)); },
            std::pow(10, 0.3)},
        ParameterRow{"Mid-gain 6 designs", prtmain::Mid_gain_Std, 6,
                     [](prtmain& top) {
                         // The row before reads the gain that was handed over; this one reads the
                         // gain the filter was last designed with, so it fails if the new value
                         // did not lead to a new design.
                         return testsupport::DesignerPeer::designedGain(testsupport::TonePeer::mid(top.out.tone));
                     },
                     std::pow(10, 0.3)},
        ParameterRow{"Mid-freq", prtmain::Mid_freq_Std, 1000,
                     [](prtmain& top) {
                         return testsupport::DesignerPeer::designedFrequency(testsupport::TonePeer::mid(top.out.tone));
                     },
                     1000},
        ParameterRow{"Highcut", prtmain::Highcut_Std, 12000,
                     [](prtmain& top) {
                         return testsupport::DesignerPeer::designedFrequency(
                             testsupport::TonePeer::highCut(top.out.tone));
                     },
                     12000},
        ParameterRow{"Lowcut", prtmain::Lowcut_Std, 40,
                     [](prtmain& top) {
                         return testsupport::DesignerPeer::designedFrequency(
                             testsupport::TonePeer::lowCut(top.out.tone));
                     },
                     40},
        ParameterRow{"Mod OFF", prtmain::Mod_Std, 0,
                     [](prtmain& top) { return testsupport::StorePeer::depthFactor(top.store); }, 0.3},
        ParameterRow{"Mod ON", prtmain::Mod_Std, 1,
                     [](prtmain& top) { return testsupport::StorePeer::depthFactor(top.store); }, 1},
        ParameterRow{"Volume -6", prtmain::Volume, -6,
                     [](prtmain& top) { return testsupport::OutputPeer::gain3(top.out)[1]; }, std::pow(10, -0.3)},
        ParameterRow{"Amount 100", prtmain::Amount, 100,
                     [](prtmain& top) { return rampTarget(TopLevelPeer::wetRamp(top)); }, 1},
        ParameterRow{"Amount 0", prtmain::Amount, 0,
                     [](prtmain& top) { return rampTarget(TopLevelPeer::wetRamp(top)); }, 0},
        ParameterRow{"Predelay 100", prtmain::Predelay_Std, 100,
                     [](prtmain& top) { return rampTarget(TopLevelPeer::predelayRamp(top)); }, 4800},
        ParameterRow{"Bypass on", prtmain::Bypass, 1,
                     [](prtmain& top) { return rampTarget(TopLevelPeer::bypassRamp(top)); }, 1},
        ParameterRow{"Crosstalk", prtmain::D_Crosstalk_debug, 1,
                     [](prtmain& top) { return top.crosstalkC.kernel.muted() ? 1.0 : 0.0; }, 1},
        ParameterRow{"Room 1 to 2", prtmain::D_room1to2_debug, 0,
                     [](prtmain& top) { return testsupport::RoomMixerPeer::gains(top.tank.mixer288)[3]; }, 0},
        ParameterRow{"RILK bypass", prtmain::D_RILK_debug, 1,
                     [](prtmain& top) { return testsupport::BypassSwitchPeer::selectors(top.rilkBypass)[4]; }, 2},
        ParameterRow{"Contour bypass", prtmain::D_countour_debug, 1,
                     [](prtmain& top) { return testsupport::ExtPeer::lineSegments(top.out.ext)[0]; }, 0},
        ParameterRow{"Room 1", prtmain::D_room1_debug, 0,
                     [](prtmain& top) { return TopLevelPeer::room1GainRight(top); }, 0},
        ParameterRow{"Room 2", prtmain::D_room2_debug, 0, [](prtmain& top) { return TopLevelPeer::room2GainLeft(top); },
                     0},
        ParameterRow{"Branch A", prtmain::D_RILK_A_debug, 0,
                     [](prtmain& top) { return testsupport::FaderPeer::switchValue(top.faderARight); }, 0},
        ParameterRow{"Branch C", prtmain::D_RILK_C_debug, 0,
                     [](prtmain& top) { return testsupport::FaderPeer::switchValue(top.faderCLeft); }, 0},
        ParameterRow{"Style 25", prtmain::Style_Std, 25,
                     [](prtmain& top) { return testsupport::StorePeer::styleValue(top.store); }, 0.75},
        ParameterRow{"Azimuth 30", prtmain::Azimuth, 30,
                     [](prtmain& top) { return testsupport::SourcePeer::azimuthOffset(top.positions[5]); }, 30},
        ParameterRow{"Elevation 90", prtmain::Elevation, 90,
                     [](prtmain& top) { return testsupport::SourcePeer::elevationOffset(top.positions[2]); }, 85},
        ParameterRow{"Width 50", prtmain::Width, 50,
                     [](prtmain& top) { return testsupport::SourcePeer::width(top.positions[4]); }, 50},
        ParameterRow{"Contour 2", prtmain::Contour_Std, 2,
                     [](prtmain& top) { return TopLevelPeer::recalled(top).contourIndex; }, 2},
        ParameterRow{"Sphere selector Pro", prtmain::D_Sphere_debug, 0,
                     [](prtmain& top) { return TopLevelPeer::held(top).proLiteSelector; }, 1}),
    [](const ::testing::TestParamInfo<ParameterRow>& testInfo) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // the rest is dropped: "Volume -6" becomes Volume6. The cast to unsigned char is needed
        // because isalnum is undefined for negative values.
        std::string name;
        for (const char* c = testInfo.param.name; *c != 0; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace

} // namespace message_graph_test
