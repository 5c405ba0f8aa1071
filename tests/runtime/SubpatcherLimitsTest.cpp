// The generated-class skeleton's two fixed limits hold when a class is
// compiled: a shape with more signals than `process` gathers in its fixed
// arrays, or a child table longer than the container, does not compile. The
// checks are asked here whether such code would compile.

#include "runtime/GeneratedSubpatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <type_traits>

namespace subpatcher_limits_test {

namespace {

using PRT::SubpatcherShape;

// Whether a class could be built on this shape: every generated class takes
// its shape as a PRT::CheckedShape, converted at compile time.
template <const SubpatcherShape& Shape>
constexpr bool shapeCompiles = requires
{
    typename std::integral_constant<bool, (PRT::CheckedShape(Shape), true)>;
};

inline constexpr SubpatcherShape kSixteenChannelsIn{.inputChannels = 16};
inline constexpr SubpatcherShape kSeventeenChannelsIn{.inputChannels = 17};
inline constexpr SubpatcherShape kTwelveChannelsAndFourControlsIn{.inputChannels = 12, .signalInParams = 4};
inline constexpr SubpatcherShape kTwelveChannelsAndFiveControlsIn{.inputChannels = 12, .signalInParams = 5};
inline constexpr SubpatcherShape kSixteenChannelsOut{.outputChannels = 16};
inline constexpr SubpatcherShape kSeventeenChannelsOut{.outputChannels = 17};
inline constexpr SubpatcherShape kTwelveChannelsAndFourControlsOut{.outputChannels = 12, .signalOutParams = 4};
inline constexpr SubpatcherShape kTwelveChannelsAndFiveControlsOut{.outputChannels = 12, .signalOutParams = 5};
inline constexpr SubpatcherShape kSixteenInAndSixteenOut{.inputChannels = 16, .outputChannels = 16};
inline constexpr SubpatcherShape kNoSignals{};

TEST(SubpatcherLimits, AShapeCompilesOnlyWhenItsInputsAndItsOutputsEachFitSixteenSignals)
{
    EXPECT_EQ(PRT::kMaxSubpatcherSignals, 16u);
    EXPECT_EQ(PRT::GeneratedSubpatcher::kMaxSignals, 16u);

    EXPECT_TRUE(shapeCompiles<kNoSignals>);
    EXPECT_TRUE(shapeCompiles<kSixteenChannelsIn>);
    EXPECT_FALSE(shapeCompiles<kSeventeenChannelsIn>);
    EXPECT_TRUE(shapeCompiles<kTwelveChannelsAndFourControlsIn>);
    EXPECT_FALSE(shapeCompiles<kTwelveChannelsAndFiveControlsIn>);
    EXPECT_TRUE(shapeCompiles<kSixteenChannelsOut>);
    EXPECT_FALSE(shapeCompiles<kSeventeenChannelsOut>);
    EXPECT_TRUE(shapeCompiles<kTwelveChannelsAndFourControlsOut>);
    EXPECT_FALSE(shapeCompiles<kTwelveChannelsAndFiveControlsOut>);
    EXPECT_TRUE(shapeCompiles<kSixteenInAndSixteenOut>);
}

TEST(SubpatcherLimits, CheckedShapeIsTheShapeItWasMadeFrom)
{
    constexpr PRT::CheckedShape checked(kTwelveChannelsAndFourControlsIn);
    EXPECT_EQ(&checked.get(), &kTwelveChannelsAndFourControlsIn);
}

using Container = PRT::GeneratedSubpatcher::Children;
using Child = PRT::GeneratedSubpatcher::Child;

// A leaf, and a parent that registers children from outside.
using Leaf = PRT::ShapedSubpatcher<kNoSignals>;
struct Parent : PRT::ShapedSubpatcher<kNoSignals> {
    using GeneratedSubpatcher::adopt;
};

template <std::size_t N>
constexpr bool containerAdopts = requires(Container& c, const Child (&table)[N])
{
    c.adopt(table);
};
template <std::size_t N>
constexpr bool containerTakes = std::is_constructible_v<Container, const Child (&)[N]>;
template <std::size_t N>
constexpr bool parentAdopts = requires(Parent& p, const Child (&table)[N])
{
    p.adopt(table);
};

TEST(SubpatcherLimits, AChildTableCompilesOnlyUpToTwentyFourChildren)
{
    EXPECT_EQ(PRT::GeneratedSubpatcher::kMaxChildren, 24u);

    EXPECT_TRUE(containerAdopts<1>);
    EXPECT_TRUE(containerAdopts<24>);
    EXPECT_FALSE(containerAdopts<25>);
    EXPECT_TRUE(containerTakes<24>);
    EXPECT_FALSE(containerTakes<25>);
    EXPECT_TRUE(parentAdopts<24>);
    EXPECT_FALSE(parentAdopts<25>);
}

TEST(SubpatcherLimits, AFullChildTableKeepsEveryChildInOrderAndASecondTableReplacesIt)
{
    std::array<Leaf, 24> leaves;
    Child table[24];
    for (std::size_t k = 0; k < leaves.size(); ++k)
        table[k] = {"leaf", &leaves[k]};
    Parent parent;
    parent.adopt(table);
    ASSERT_EQ(parent.children().size(), 24u);
    for (std::size_t k = 0; k < leaves.size(); ++k)
        EXPECT_EQ(parent.children()[k].patcher, &leaves[k]) << k;

    parent.adopt({{"last", &leaves[23]}, {"first", &leaves[0]}});
    ASSERT_EQ(parent.children().size(), 2u);
    EXPECT_EQ(parent.children()[0].patcher, &leaves[23]);
    EXPECT_EQ(parent.children()[1].patcher, &leaves[0]);
}

} // namespace

} // namespace subpatcher_limits_test
