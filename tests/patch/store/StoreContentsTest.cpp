// The constant lists of the 24 list stores as `initialize` leaves them: sizes
// and checksums of the whole table, the layout of the matrix lists, the gains
// as rounded decibel values, and the rewrite at every `initialize`.
#include "../TopLevelPatch.h"

#include "testsupport/ChildPeers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace store_contents_test {

namespace {

using testsupport::ListStorePeer;

// One store with the labels the tests need. The pointer refers into the fixture's patch and owns
// nothing.
struct StoreRow {
    std::string name;
    // Key for the totals per group; it also decides where the gains lie within a list.
    std::string group;
    VRB::ListStore* store;
};

struct Contents : TopLevelFixture {
    // Builds the table anew at each call. Its pointers are valid only while the fixture's `top`
    // exists.
    std::vector<StoreRow> stores()
    {
        auto& s = top->store;
        return {{"STORE/s[3]", "diffuser", &s.s3},
                {"STORE/s[9]", "crosstalk", &s.s9},
                {"STORE/c", "contour", &s.c},
                {"STORE/s[12]", "matrix", &s.s12},
                {"STORE/s[6]", "band", &s.s6},
                {"STORE/s[2]", "diffuser", &s.s2},
                {"STORE/s[8]", "crosstalk", &s.s8},
                {"STORE/s[10]", "matrix", &s.s10},
                {"STORE/s[5]", "band", &s.s5},
                {"STORE/s[1]", "diffuser", &s.s1},
                {"STORE/s[7]", "crosstalk", &s.s7},
                {"STORE/s[11]", "matrix", &s.s11},
                {"STORE/s[4]", "band", &s.s4},
                {"STORE/s", "source", &s.s},
                {"STORE/t[5]", "range", &s.t5},
                {"STORE/t[4]", "range", &s.t4},
                {"STORE/t[1]", "range", &s.t1},
                {"STORE/t[3]", "range", &s.t3},
                {"STORE/t", "range", &s.t},
                {"STORE/t[2]", "range", &s.t2},
                {"s[2]", "position", &top->positionsOfSources12},
                {"s[1]", "position", &top->positionsOfSources34},
                {"s", "position", &top->positionsOfSources56},
                {"c", "top contour", &top->contourStore}};
    }
};

TEST_F(Contents, TwentyFourStoresHoldNineHundredThirtyOneValuesWithTheirChecksums)
{
    // `sum` catches a changed value. `weighted` also reacts to order within a slot: 2, 5 gives 2 +
    // 10 = 12, but 5, 2 gives 5 + 4 = 9, with the same plain sum of 7.
    std::size_t slots = 0, nonEmpty = 0, values = 0;
    double sum = 0, weighted = 0;
    std::map<std::string, std::size_t> perGroup;
    const auto rows = stores();
    for (const StoreRow& row : rows)
        for (std::size_t k = 1; k <= 6; ++k) {
            const PRT::list& slot = ListStorePeer::slot(*row.store, k);
            ++slots;
            nonEmpty += slot.empty() ? 0u : 1u;
            values += slot.size();
            perGroup[row.group] += slot.size();
            for (std::uint64_t i = 0; i < slot.size(); ++i) {
                sum += slot[i];
                // Positions count from 1, since a weight of 0 would hide the first element of each
                // slot.
                weighted += static_cast<double>(i + 1) * slot[i];
            }
        }
    EXPECT_EQ(rows.size(), 24u);
    // Empty slots count too: 24 stores with 6 slots each.
    EXPECT_EQ(slots, 144u);
    EXPECT_EQ(nonEmpty, 104u);
    EXPECT_EQ(values, 931u);
    // The groups add up to 931. The matrix share, for example, is 3 stores x 4 slots x 48 values =
    // 576.
    const std::map<std::string, std::size_t> expected{{"source", 4},     {"diffuser", 36}, {"band", 120},
                                                      {"crosstalk", 48}, {"matrix", 576},  {"contour", 32},
                                                      {"range", 67},     {"position", 48}, {"top contour", 0}};
    EXPECT_EQ(perGroup, expected);
    // A value changed in its sixth decimal, or two values swapped, moves these.
    EXPECT_NEAR(sum, 139380.843122, 1e-7);
    // The tolerance is a tenth of one step in the sixth decimal, so such a step shows, while the
    // rounding of 931 additions stays below it.
    EXPECT_NEAR(weighted, 668206.45041, 1e-7);
}

TEST_F(Contents, SpotValuesOfTheTables)
{
    auto& s = top->store;
    // The outer parentheses keep the commas within the braces from splitting the macro's
    // arguments; a list of one element needs none.
    EXPECT_EQ(ListStorePeer::slot(s.s2, 2), (PRT::list{17, 0, 1}));
    EXPECT_EQ(ListStorePeer::slot(s.s5, 1), (PRT::list{2, 2, 4, 500, -4.984252, 1, 4, 500, 0, 1}));
    EXPECT_EQ(ListStorePeer::slot(s.c, 4), (PRT::list{0, 1, 10000, 0.966051, 9, 0.45, 7000, 0.860994}));
    EXPECT_EQ(ListStorePeer::slot(s.t4, 1), (PRT::list{0.75, 0.15, 1.3}));
    EXPECT_EQ(ListStorePeer::slot(s.t4, 6), PRT::list{100});
    EXPECT_EQ(ListStorePeer::slot(s.t, 6), PRT::list{0.707946});
    EXPECT_EQ(ListStorePeer::slot(top->positionsOfSources56, 4), (PRT::list{-135, 7, 135, 7}));
    EXPECT_TRUE(ListStorePeer::slot(s.s, 5).empty());
}

TEST_F(Contents, MatrixListsAreSixteenTriplesInInputThenOutputOrder)
{
    auto& s = top->store;
    // The casts give all three pointers the same type, which the braced list of a range-based for
    // requires.
    for (VRB::ListStore* store : {static_cast<VRB::ListStore*>(&s.s10), static_cast<VRB::ListStore*>(&s.s11),
                                  static_cast<VRB::ListStore*>(&s.s12)})
        for (std::size_t k = 1; k <= 4; ++k) {
            const PRT::list& slot = ListStorePeer::slot(*store, k);
            // Stops the test before a shorter slot could be read past its end: 16 cells of 3
            // values make 48.
            ASSERT_EQ(slot.size(), 48u) << k;
            for (std::uint64_t cell = 0; cell < 16; ++cell) {
                // The input runs fastest: cell 9 starts at element 27 and holds input 9 % 8 = 1
                // and output 9 / 8 = 1, followed by its gain.
                EXPECT_EQ(slot[3 * cell], static_cast<double>(cell % 8)) << k << " " << cell;
                EXPECT_EQ(slot[3 * cell + 1], static_cast<double>(cell / 8)) << k << " " << cell;
            }
        }
}

TEST_F(Contents, EveryGainIsZeroOneOrARoundedDecibelValue)
{
    const double decibels[] = {-0.3, -1, -1.3, -3, -3.5, -4.5, -5, -5.5, -6, -7, -8, -9, -11, -12, -15, -19.5};
    std::vector<double> allowed{0, 1};
    // Amplitude gains rounded to six decimals: -3 dB is 0.7079458, which becomes 0.707946.
    for (double dB : decibels)
        allowed.push_back(std::round(std::pow(10.0, dB / 20) * 1e6) / 1e6);
    // Exact comparison works here, because a whole number divided by 1e6 gives the same double as
    // the six-decimal literal in the table.
    const auto isAllowed = [&](double gain) {
        for (double a : allowed)
            if (gain == a)
                return true;
        return false;
    };
    std::size_t gains = 0;
    for (const StoreRow& row : stores()) {
        std::vector<std::uint64_t> positions; // gain positions within a list, and its period
        std::uint64_t period = 0;
        if (row.group == "matrix") {
            // In each triple the gain follows the input and output numbers.
            positions = {2};
            period = 3;
        } else if (row.group == "crosstalk") {
            positions = {2};
            period = 4;
        } else if (row.group == "contour") {
            positions = {1, 3, 7}; // dry, return and wet gain
            period = 8;
        } else {
            // The remaining groups are not held to the decibel table.
            continue;
        }
        for (std::size_t k = 1; k <= 6; ++k) {
            const PRT::list& slot = ListStorePeer::slot(*row.store, k);
            // Empty slots give no pass. Reading `base + p` relies on each list's length being a
            // multiple of the period, as with 48 and 3, 4 and 4, or 8 and 8.
            for (std::uint64_t base = 0; base < slot.size(); base += period)
                for (std::uint64_t p : positions) {
                    EXPECT_TRUE(isAllowed(slot[base + p])) << row.name << " slot " << k << " at " << base + p;
                    ++gains;
                }
        }
    }
    // Guards against a loop that checks too little: 192 matrix gains, 12 crosstalk gains and 12
    // contour gains, 216 in all.
    EXPECT_EQ(gains, 3u * 4 * 16 + 3 * 4 + 4 * 3);
    // Entries 0 and 1 are the plain gains 0 and 1, so the decibel values begin at index 2.
    EXPECT_EQ(allowed[2], 0.966051);     // -0.3 dB
    EXPECT_EQ(allowed.back(), 0.105925); // -19.5 dB
}

TEST_F(Contents, InitializeRestoresASlotThatListinRewrote)
{
    // Both messages enter at the top patch and reach their store by path, one inside "STORE" and
    // one directly below the top.
    top->onListMessage(PRT::tagHash("listin"), PRT::tagHash("STORE/s[2]/message_obj-5"), 0, PRT::list{3});
    top->onNumberMessage(PRT::tagHash("listin"), PRT::tagHash("s/message_obj-9"), 0, 8);
    // Confirms that the writes arrived; otherwise the checks after `initialize` would pass without
    // anything having been restored.
    ASSERT_EQ(ListStorePeer::slot(top->store.s2, 2), PRT::list{3});
    ASSERT_EQ(ListStorePeer::slot(top->positionsOfSources56, 6), PRT::list{8});
    top->initialize();
    EXPECT_EQ(ListStorePeer::slot(top->store.s2, 2), (PRT::list{17, 0, 1}));
    // Slot 6 is empty by default, so `initialize` has to clear slots as well as fill them.
    EXPECT_TRUE(ListStorePeer::slot(top->positionsOfSources56, 6).empty());
}

} // namespace

} // namespace store_contents_test
