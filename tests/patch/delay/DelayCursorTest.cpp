// A block read through a delay cursor gives, bit for bit, the numbers and the
// positions of the line's own read, write and step, one sample at a time,
// over many turns of the ring and with delays at and below one sample.
#include "patch/delay/DelayLine.h"

#include "testsupport/KernelPeers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace delay_cursor_test {

namespace {

using testsupport::DelayLinePeer;
using VRB::DelayLine;

// A line on its own reference with a maximum of 96 samples (128 frames).
struct Line {
    PRT::DataRef ref;
    DelayLine line;
    Line()
    {
        line.bind(ref);
        line.resize(96);
    }
};

// Delays that walk through every read limit: half a sample (held to one once
// written), zero, NaN, above the maximum, and fractional ones in between.
double delayAt(int s)
{
    switch (s % 7) {
    case 0:
        return 0.5;
    case 1:
        return 0;
    case 2:
        return std::numeric_limits<double>::quiet_NaN();
    case 3:
        return 500;
    default:
        return 0.25 + (s % 90);
    }
}

double input(int s) { return std::sin(0.1 * s) + 0.001 * s; }

void expectSameBits(double got, double expected, int s)
{
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << "sample " << s;
}

TEST(DelayCursor, OneLineGivesTheNumbersAndPositionsOfReadWriteAndStep)
{
    Line reference, cursor;
    int s = 0;
    // Blocks of uneven sizes, so block edges fall everywhere in the ring.
    for (int n : {1, 7, 128, 3, 200, 64, 129, 5, 300}) {
        VRB::DelayCursor<1> c(cursor.line);
        for (int i = 0; i < n; ++i, ++s) {
            const double expected = reference.line.read(delayAt(s));
            reference.line.write(input(s));
            reference.line.step();
            const double got = c.read(delayAt(s));
            c.push(input(s));
            expectSameBits(got, expected, s);
        }
        c.commit();
        EXPECT_EQ(DelayLinePeer::writeIndex(cursor.line), DelayLinePeer::writeIndex(reference.line)) << s;
        EXPECT_EQ(DelayLinePeer::lastWriteIndex(cursor.line), DelayLinePeer::lastWriteIndex(reference.line)) << s;
    }
}

TEST(DelayCursor, TwoLinesInStepShareOneReadPosition)
{
    Line refA, refB, a, b;
    ASSERT_TRUE(a.line.movesWith(b.line));
    int s = 0;
    for (int n : {5, 128, 77, 250}) {
        VRB::DelayCursor<2> c(a.line, b.line);
        for (int i = 0; i < n; ++i, ++s) {
            const double ea = refA.line.read(delayAt(s));
            const double eb = refB.line.read(delayAt(s));
            refA.line.write(input(s));
            refB.line.write(-2 * input(s));
            refA.line.step();
            refB.line.step();
            const VRB::DelayTap where = c.tap(delayAt(s));
            const double ga = c.at(where, 0);
            const double gb = c.at(where, 1);
            c.push(input(s), -2 * input(s));
            expectSameBits(ga, ea, s);
            expectSameBits(gb, eb, s);
        }
        c.commit();
        ASSERT_TRUE(a.line.movesWith(b.line));
        EXPECT_EQ(DelayLinePeer::writeIndex(b.line), DelayLinePeer::writeIndex(refB.line));
        EXPECT_EQ(DelayLinePeer::lastWriteIndex(b.line), DelayLinePeer::lastWriteIndex(refB.line));
    }
}

} // namespace

} // namespace delay_cursor_test
