/*
 * Checks the HTML debug log from its text helpers up to the running log. Rows are formatted and
 * escaped, buffers are reduced to a summary and eight level glyphs, and the log puts rows into a
 * ring of fixed capacity that a writer or flush appends to the file. The log is on only if its
 * file exists at the first start. Most log tests use a fake clock and a very long write interval,
 * so that flush alone decides when rows reach the file; the last one lets writer, audio-like
 * thread and flush run together.
 */
#include "plugin/core/state/DebugLog.h"
#include "plugin/core/state/UserDataFolder.h"

#include "testsupport/AllocationCounter.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace debug_log_test {

namespace {

namespace fs = std::filesystem;
using testsupport::readTextFile;
using testsupport::writeTextFile;

// Ends inside the style attribute of the category cell; expectedRow adds the rest of the style and
// closes it.
const std::string rowStart =
    "<div style='display:flex; flex-direction: row; font-size: 11px; font-family: sans-serif;'>"
    "<div style='width: 8em; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; "
    "padding-right: 1em; ";

// Inserts its texts unchanged, so callers pass them already escaped. The category appears twice,
// as title and as content, because the cell may cut it off.
std::string expectedRow(const std::string& categoryStyle, const std::string& category, const std::string& messageStyle,
                        const std::string& message)
{
    return rowStart + categoryStyle + "' title='" + category + "'>" + category + "</div><div style='" + messageStyle +
           "'>" + message + "</div></div>\r\n";
}

std::string blankGlyphs()
{
    std::string glyphs;
    for (int i = 0; i < 8; ++i)
        glyphs += "&#12288;";
    return glyphs;
}

// The log takes its clock as a plain function, which cannot carry state, so the time is a global
// shared by the tests. It is atomic so that another thread may read it while a test moves it on.
std::atomic<std::int64_t> fakeNow{1'700'000'000'000};
std::int64_t fakeClock() noexcept { return fakeNow.load(); }

// Counts matches that do not overlap. The piece must not be empty, or the search would never move
// forward.
std::size_t countOf(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

TEST(UserDataFolder, PathsBelowTheGivenBase)
{
    EXPECT_EQ(QV::getAppDataFolder("/home/u/.config"),
              fs::path("/home/u/.config/Quorrel/com.tandrel.vellumorreverb-lite"));
    EXPECT_EQ(QV::getLogFile("/d"), fs::path("/d/log.html"));
    EXPECT_EQ(QV::getProgramsFolder("/d"), fs::path("/d/programs"));
    // No base: no folder, rather than one below the root.
    EXPECT_TRUE(QV::getAppDataFolder({}).empty());
    EXPECT_TRUE(QV::getLogFile({}).empty());
    EXPECT_TRUE(QV::getProgramsFolder({}).empty());
    EXPECT_EQ(QV::getVersionString(), "1.0.4.0");
}

// The category cell shows the given category, else the level's own name (UI for 4, RILK for 6),
// else the elapsed time, here 1234, in the faint style. A named category shares the message's
// style. Levels without a style of their own, such as 5 and -1, look like level 3.
TEST(DebugLogRow, LevelsCategoriesAndStyles)
{
    const std::string faint = "opacity: 0.33; text-align: right;";
    const struct
    {
        int level;
        const char* category;
        const char* message;
        std::string expected;
    } cases[] = {
        {3, "", "Direct processing", expectedRow(faint, "1234", "opacity: 0.66;", "Direct processing")},
        {4, "", "Released interface",
         expectedRow("color: rgb(0, 150, 100);", "UI", "color: rgb(0, 150, 100);", "Released interface")},
        {4, "Bass", "Registered editor",
         expectedRow("color: rgb(0, 150, 100);", "Bass", "color: rgb(0, 150, 100);", "Registered editor")},
        {6, "", "HRIR set", expectedRow("color: rgb(255, 50, 00);", "RILK", "color: rgb(255, 50, 00);", "HRIR set")},
        {7, "Bass", "Prepared for Fs = 48.000000 kHz, N = 512",
         expectedRow("color: rgb(230, 0, 0);", "Bass", "color: rgb(230, 0, 0);",
                     "Prepared for Fs = 48.000000 kHz, N = 512")},
        {7, "", "p", expectedRow(faint, "1234", "color: rgb(230, 0, 0);", "p")},
        {2, "", "failed", expectedRow(faint, "1234", "color: rgb(255, 0, 0); font-weight: bold;", "failed")},
        {0, "", "plain", expectedRow(faint, "1234", "color: rgb(0, 0, 0);", "plain")},
        {5, "", "five", expectedRow(faint, "1234", "opacity: 0.66;", "five")},
        {-1, "Cat", "minus", expectedRow("opacity: 0.66;", "Cat", "opacity: 0.66;", "minus")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::formatLogRow(c.message, c.level, c.category, 1234), c.expected) << c.level << c.message;
}

TEST(DebugLogRow, TextFromOutsideIsEscaped)
{
    EXPECT_EQ(QV::escapeHtml("<b onclick='x'>\"a\" & b</b>"),
              "&lt;b onclick=&#39;x&#39;&gt;&quot;a&quot; &amp; b&lt;/b&gt;");
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end; 7 counts it and the final 7F.
    EXPECT_EQ(QV::escapeHtml(std::string("a\r\nb\0c\x7f", 7)), "a&#13;&#10;b&#0;c&#127;");
    EXPECT_EQ(QV::escapeHtml("Spur \xC3\x84 1"), "Spur \xC3\x84 1");

    const std::string row = QV::formatLogRow("</div><script>alert(1)</script>", 4, "x' onmouseover='y", 0);
    EXPECT_EQ(row, expectedRow("color: rgb(0, 150, 100);", "x&#39; onmouseover=&#39;y", "color: rgb(0, 150, 100);",
                               "&lt;/div&gt;&lt;script&gt;alert(1)&lt;/script&gt;"));
    // The row itself has three div elements: the row and its two cells. A fourth would mean that
    // outside text became markup.
    EXPECT_EQ(countOf(row, "<div"), 3u);
}

// The rate is given in Hz and shown in kHz with six decimals, so 44100 reads 44.100000.
TEST(DebugLogRow, PreparedMessage)
{
    EXPECT_EQ(QV::formatPreparedMessage(48000.0, 512), "Prepared for Fs = 48.000000 kHz, N = 512");
    EXPECT_EQ(QV::formatPreparedMessage(44100.0, 256), "Prepared for Fs = 44.100000 kHz, N = 256");
    EXPECT_EQ(QV::formatPreparedMessage(96000.0, 1024), "Prepared for Fs = 96.000000 kHz, N = 1024");
    EXPECT_EQ(QV::formatPreparedMessage(0.0, 0), "Prepared for Fs = 0.000000 kHz, N = 0");
}

// Only a count of exactly 1 takes the singular; 0 takes the plural.
TEST(DebugLogBuffer, SummaryRow)
{
    EXPECT_EQ(QV::formatBufferSummary(2, 512), "2 channels of 512 samples");
    EXPECT_EQ(QV::formatBufferSummary(1, 1), "1 channel of 1 sample");
    EXPECT_EQ(QV::formatBufferSummary(1, 64), "1 channel of 64 samples");
    EXPECT_EQ(QV::formatBufferSummary(0, 0), "0 channels of 0 samples");
}

// The level is 7 plus a tenth of the decibel value, rounded down and kept within 0 to 8. For
// example, 0.5 is about -6 dB, which gives 6.4 and level 6; 2.0 is about +6 dB, 7.6 and still
// level 7; 3.2 is just above +10 dB and reaches 8. At 0.0001, -80 dB gives -1, which becomes 0.
// Not-a-number counts as silence, infinity as the top level.
TEST(DebugLogBuffer, GlyphStepsAreTenDecibelsEach)
{
    const struct
    {
        float magnitude;
        int level;
        const char* glyph;
    } cases[] = {
        {1.0f, 7, "&#9607;"},
        {0.5f, 6, "&#9606;"},
        {0.001f, 1, "&#9601;"},
        {0.0001f, 0, "&#12288;"},
        {0.0f, 0, "&#12288;"},
        {0.1f, 5, "&#9605;"},
        {0.01f, 3, "&#9603;"},
        {2.0f, 7, "&#9607;"},
        {3.2f, 8, "&#9608;"},
        {1.0e30f, 8, "&#9608;"},
        {std::numeric_limits<float>::infinity(), 8, "&#9608;"},
        {std::numeric_limits<float>::quiet_NaN(), 0, "&#12288;"},
        {1.0e-30f, 0, "&#12288;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QV::bufferGlyphLevel(c.magnitude), c.level) << c.magnitude;
        EXPECT_STREQ(QV::bufferGlyph(QV::bufferGlyphLevel(c.magnitude)), c.glyph) << c.magnitude;
    }
    // Levels outside the range are clamped: -3 gives the blank glyph and 99 the full block.
    EXPECT_STREQ(QV::bufferGlyph(-3), "&#12288;");
    EXPECT_STREQ(QV::bufferGlyph(2), "&#9602;");
    EXPECT_STREQ(QV::bufferGlyph(3), "&#9603;");
    EXPECT_STREQ(QV::bufferGlyph(4), "&#9604;");
    EXPECT_STREQ(QV::bufferGlyph(99), "&#9608;");
}

TEST(DebugLogBuffer, EightSegmentsOfTheFirstChannel)
{
    const float peaks[8] = {1.0f, 0.5f, 0.001f, 0.0001f, 0.0f, -2.0f, 0.1f, -1.0f};
    std::vector<float> samples(512, 0.0f);
    // 512 samples make eight segments of 64, and each gets one peak at its offset 17: samples 17,
    // 81, 145 and so on. The rest is zero, so each level comes from that one sample.
    for (int k = 0; k < 8; ++k)
        samples[static_cast<std::size_t>(k * 64 + 17)] = peaks[k];
    // The magnitude counts, not the sign: -2.0 and -1.0 both give level 7.
    const std::array<std::uint8_t, 8> expected = {7, 6, 1, 0, 0, 7, 5, 7};
    EXPECT_EQ(QV::bufferGlyphLevels(samples.data(), 512, false), expected);
    EXPECT_EQ(QV::formatBufferGlyphs(expected), "Ch. 1 &#9607;&#9606;&#9601;&#12288;&#12288;&#9607;&#9605;&#9607;");

    const std::array<std::uint8_t, 8> blank{};
    EXPECT_EQ(QV::bufferGlyphLevels(samples.data(), 512, true), blank); // flagged clear
    EXPECT_EQ(QV::bufferGlyphLevels(nullptr, 512, false), blank);
    // 7 divided by 8 segments is 0 in whole numbers, so there is nothing to measure.
    EXPECT_EQ(QV::bufferGlyphLevels(samples.data(), 7, false), blank); // segments of 0 samples
    EXPECT_EQ(QV::formatBufferGlyphs(blank), "Ch. 1 " + blankGlyphs());

    // 15 samples: segments of one sample; samples 8 to 14 are not shown.
    std::vector<float> tail(15, 0.0f);
    for (std::size_t i = 8; i < 15; ++i)
        tail[i] = 1.0f;
    tail[3] = 0.5f;
    EXPECT_EQ(QV::bufferGlyphLevels(tail.data(), 15, false), (std::array<std::uint8_t, 8>{0, 0, 0, 6, 0, 0, 0, 0}));

    std::vector<float> broken(64, 0.25f);
    // Sample 3 lies in the first segment of 8 samples. The others, at 0.25, would give level 5,
    // but a single not-a-number blanks the whole segment.
    broken[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(QV::bufferGlyphLevels(broken.data(), 64, false)[0], 0);
}

// Gives each test its own data folder path below a temporary folder. The log file is left to the
// test, since its presence at the start decides whether the log is on.
class DebugLogTest : public ::testing::Test
{
protected:
    DebugLogTest() : dataFolder(temp.path() / "Quorrel" / "com.tandrel.vellumorreverb-lite") {}

    // The capacity is the number of rows that can wait for the file. As the writer rests for 1000
    // seconds, a test can fill the ring without rows leaving it meanwhile.
    QV::DebugLog::Options quietOptions(std::size_t capacity = 64) const
    {
        QV::DebugLog::Options options;
        options.capacity = capacity;
        options.writeIntervalMs = 1000 * 1000; // rows reach the file only through flush
        options.clock = fakeClock;
        return options;
    }

    testsupport::TempFolder temp;
    fs::path dataFolder;
};

// The file made after the first start must stay empty: a second start does not look again, and
// rows, buffers and flush then have no effect.
TEST_F(DebugLogTest, OffWithoutALogFileAtStartEvenIfOneAppearsLater)
{
    fs::create_directories(dataFolder);
    QV::DebugLog log(quietOptions());
    EXPECT_FALSE(log.start(dataFolder));
    writeTextFile(dataFolder / "log.html", "");
    EXPECT_FALSE(log.start(dataFolder)); // decided once
    log.writeLog("Registered editor", 4, "Track");
    float silence[4] = {};
    const float* channels[1] = {silence};
    log.logBuffer(channels, 1, 4, false);
    log.flush();
    EXPECT_FALSE(log.isEnabled());
    EXPECT_EQ(readTextFile(dataFolder / "log.html"), "");
}

TEST_F(DebugLogTest, OffWhenTheLogIsAFolderOrThereIsNoDataFolder)
{
    // Creates a folder under the log file's own name, so the name exists but is no file.
    fs::create_directories(dataFolder / "log.html");
    QV::DebugLog folderLog(quietOptions());
    EXPECT_FALSE(folderLog.start(dataFolder));
    QV::DebugLog noFolderLog(quietOptions());
    EXPECT_FALSE(noFolderLog.start({}));
    EXPECT_FALSE(QV::getDebugLog().isEnabled()); // the process-wide log is never started by tests
}

TEST_F(DebugLogTest, AppendsTheExactRowsInOrder)
{
    // The earlier content must still be in front at the end, which shows that the log appends.
    writeTextFile(dataFolder / "log.html", "before\r\n");
    // Set anew because other tests share the clock and may have moved it.
    fakeNow = 1'700'000'000'000;
    QV::DebugLog log(quietOptions());
    ASSERT_TRUE(log.start(dataFolder));
    EXPECT_EQ(log.getStartTime(), 1'700'000'000'000);
    // Rows without a category show the time since the start, so they must read 1234.
    fakeNow += 1234;

    log.writeLog("Registered editor", QV::LogLevel::ui, "Track <1>");
    log.writeLog(QV::formatPreparedMessage(48000.0, 512), QV::LogLevel::prepare, "Track <1>");
    log.logDebug("Direct processing");
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    const float* channels[2] = {left.data(), right.data()};
    // The samples are flagged as clear, which gives blank glyphs. One call leaves two rows, the
    // summary and the glyphs, and only the first channel is drawn.
    log.logBuffer(channels, 2, 512, true);
    log.logError("it's <bad>");
    log.flush();

    const std::string faint = "opacity: 0.33; text-align: right;";
    const std::string expected =
        "before\r\n" +
        expectedRow("color: rgb(0, 150, 100);", "Track &lt;1&gt;", "color: rgb(0, 150, 100);", "Registered editor") +
        expectedRow("color: rgb(230, 0, 0);", "Track &lt;1&gt;", "color: rgb(230, 0, 0);",
                    "Prepared for Fs = 48.000000 kHz, N = 512") +
        expectedRow(faint, "1234", "opacity: 0.66;", "Direct processing") +
        expectedRow(faint, "1234", "opacity: 0.66;", "2 channels of 512 samples") +
        expectedRow(faint, "1234", "opacity: 0.66;", "Ch. 1 " + blankGlyphs()) +
        expectedRow(faint, "1234", "color: rgb(255, 0, 0); font-weight: bold;", "it&#39;s &lt;bad&gt;");
    EXPECT_EQ(readTextFile(dataFolder / "log.html"), expected);

    // A log file removed while running comes back with the next row; clear
    // empties it.
    fs::remove(dataFolder / "log.html");
    log.writeLog("again", QV::LogLevel::ui);
    log.flush();
    EXPECT_EQ(readTextFile(dataFolder / "log.html"),
              expectedRow("color: rgb(0, 150, 100);", "UI", "color: rgb(0, 150, 100);", "again"));
    // Clearing acts on the file at once, with no flush in between.
    log.clear();
    EXPECT_EQ(readTextFile(dataFolder / "log.html"), "");
}

TEST_F(DebugLogTest, LongTextsAreCutAtACharacterBoundary)
{
    writeTextFile(dataFolder / "log.html", "");
    QV::DebugLog log(quietOptions());
    ASSERT_TRUE(log.start(dataFolder));
    // The single x shifts every two-byte character to an odd offset. With a limit of 8, for
    // instance, x and three characters fill 7 bytes and the fourth would be split, so the cut
    // falls one byte earlier.
    std::string message = "x";
    while (message.size() < 2 * QV::DebugLog::maxMessageBytes)
        message += "\xC3\x84"; // two bytes each, so the limit falls inside one
    log.writeLog(message, QV::LogLevel::debug, std::string(1000, 'c'));
    log.flush();
    const std::string row = readTextFile(dataFolder / "log.html");
    // One byte less than the limit for the message, the full limit for the category, whose
    // characters are single bytes. The elapsed time of 0 does not show because a category is
    // given.
    EXPECT_EQ(row, QV::formatLogRow(message.substr(0, QV::DebugLog::maxMessageBytes - 1), QV::LogLevel::debug,
                                    std::string(QV::DebugLog::maxCategoryBytes, 'c'), 0));
}

// Six rows meet four places, so two are dropped and counted. Flushing makes room again but does
// not reset the count, which covers the whole run of the log.
TEST_F(DebugLogTest, AFullRingDropsAndCountsRows)
{
    writeTextFile(dataFolder / "log.html", "");
    QV::DebugLog log(quietOptions(4));
    ASSERT_TRUE(log.start(dataFolder));
    for (int i = 0; i < 6; ++i)
        log.writeLog("row", QV::LogLevel::debug);
    EXPECT_EQ(log.getDroppedRowCount(), 2u);
    log.flush();
    EXPECT_EQ(countOf(readTextFile(dataFolder / "log.html"), "\r\n"), 4u);
    log.writeLog("row", QV::LogLevel::debug); // room again
    log.flush();
    EXPECT_EQ(countOf(readTextFile(dataFolder / "log.html"), "\r\n"), 5u);
    EXPECT_EQ(log.getDroppedRowCount(), 2u);
}

TEST_F(DebugLogTest, RowsFromTheAudioThreadAllocateNothing)
{
    writeTextFile(dataFolder / "log.html", "");
    // Never started, so the same calls are also measured on a log that is off.
    QV::DebugLog off(quietOptions());
    QV::DebugLog on(quietOptions());
    ASSERT_TRUE(on.start(dataFolder));
    std::vector<float> samples(512, 0.5f);
    const float* channels[2] = {samples.data(), samples.data()};

    // Counting starts after the logs and samples exist, as setting those up may allocate. The 20
    // rounds leave at most 60 rows, below the capacity of 64, so the calls take the path that
    // stores rows rather than the one that drops them.
    testsupport::ScopedAllocationCount count;
    for (int i = 0; i < 20; ++i) {
        on.logDebug("Buffered processing");
        on.logBuffer(channels, 2, 512, false);
        off.logDebug("Buffered processing");
        off.logBuffer(channels, 2, 512, false);
    }
    EXPECT_EQ(count.allocations(), 0u);
}

// An audio-like thread logs every "block" while the writer appends and the
// message thread logs and flushes: every row is either in the file or
// counted as dropped, and buffer descriptions keep their two rows together.
TEST_F(DebugLogTest, ConcurrentRowsAreWrittenOrCounted)
{
    writeTextFile(dataFolder / "log.html", "");
    QV::DebugLog::Options options;
    // A small ring together with a short interval makes both outcomes possible, written and
    // dropped, while the writer works alongside.
    options.capacity = 64;
    options.writeIntervalMs = 1;
    QV::DebugLog log(options);
    ASSERT_TRUE(log.start(dataFolder));

    constexpr int blocks = 1500;
    constexpr int messages = 200;
    std::thread audio([&log] {
        std::vector<float> samples(256, 0.25f);
        const float* channels[2] = {samples.data(), samples.data()};
        for (int i = 0; i < blocks; ++i) {
            log.logDebug("Buffered processing");
            log.logBuffer(channels, 2, 256, false);
        }
    });
    for (int i = 0; i < messages; ++i) {
        log.writeLog("Resized interface: 0 0 817 322", QV::LogLevel::ui);
        // Flushes at messages 0, 50, 100 and 150, while the other thread is still logging.
        if (i % 50 == 0)
            log.flush();
    }
    // The thread must be done before the last flush, or rows logged after it would be neither in
    // the file nor counted. It also uses the log by reference.
    audio.join();
    log.flush();

    const std::string text = readTextFile(dataFolder / "log.html");
    // A buffer is counted by its summary row alone, so each logging call stands for one unit.
    const std::size_t written = countOf(text, "Buffered processing") + countOf(text, "2 channels of 256 samples") +
                                countOf(text, "Resized interface");
    // Two calls in each of 1500 blocks and 200 messages make 3200 units. The sum only works out if
    // a dropped buffer counts as one, although it would have given two rows.
    EXPECT_EQ(written + log.getDroppedRowCount(), static_cast<std::size_t>(2 * blocks + messages));
    // Equal numbers show that no buffer lost just one of its two rows.
    EXPECT_EQ(countOf(text, "2 channels of 256 samples"), countOf(text, "Ch. 1 "));
    // Each row ends in one line break, so the total is the units written plus the second row of
    // every buffer. A torn or stray row would upset it.
    EXPECT_EQ(countOf(text, "\r\n"), written + countOf(text, "Ch. 1 "));
}

} // namespace

} // namespace debug_log_test
