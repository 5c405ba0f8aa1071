#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace QV {

// Levels of the debug log's rows.
namespace LogLevel {
inline constexpr int plain = 0;
inline constexpr int error = 2;
inline constexpr int debug = 3;    // block adapter and buffer rows
inline constexpr int ui = 4;       // editor and registration rows; category "UI" by default
inline constexpr int renderer = 6; // binaural renderer rows; category "RILK" by default
inline constexpr int prepare = 7;
} // namespace LogLevel

// The text with &, <, >, " and ' written as character references and every
// control character as a numeric reference, so that text from outside (track
// names, page messages) can neither add markup nor break a row.
std::string escapeHtml(std::string_view text);

// The style of a level's message cell.
const char* logMessageStyle(int level);

// One HTML row of the log, ended by CR LF. The message and the category are
// escaped. An empty category becomes "UI" at level 4 and "RILK" at level 6;
// at any other level it shows the elapsed milliseconds, right-aligned and
// faint; a row with a category styles both cells with the message style.
std::string formatLogRow(std::string_view message, int level, std::string_view category, std::int64_t elapsedMs);

// "Prepared for Fs = 48.000000 kHz, N = 512": the rate in kHz with six
// decimals and a decimal point whatever the process's locale.
std::string formatPreparedMessage(double sampleRate, int blockSize);

// The first row of a buffer's description: "2 channels of 512 samples".
std::string formatBufferSummary(int numChannels, int numSamples);

// The glyph step of a segment's largest magnitude m: floor(20 log10(m) / 10
// + 7) in 32-bit float, 0 for silence, tiny values and NaN, 8 from +10 dB up.
int bufferGlyphLevel(float magnitude) noexcept;

// The glyph of a step: "&#9601;" to "&#9607;" for 1 to 7, "&#9608;" above,
// "&#12288;" (an ideographic space) for 0 and below.
const char* bufferGlyph(int level) noexcept;

// The eight glyph steps of a channel: its first 8 x floor(N / 8) samples in
// eight segments (all 0 when the buffer is clear or the channel missing).
std::array<std::uint8_t, 8> bufferGlyphLevels(const float* channel, int numSamples, bool isClear) noexcept;

// The second row of a buffer's description: "Ch. 1 " and the eight glyphs.
std::string formatBufferGlyphs(const std::array<std::uint8_t, 8>& levels);

// Milliseconds since the Unix epoch.
std::int64_t systemMilliseconds() noexcept;

// The HTML debug log "log.html" of the per-user data folder. It is on only
// when that file exists (and is not a folder) when start is called, which
// the plug-in does once per process; creating or deleting it later changes
// nothing until the next process.
//
// Rows may come from any thread, the audio thread included: a row is copied
// into a preallocated ring of fixed-size slots (lock-free, no allocation; a
// text too long for its slot is cut at a character boundary) and a writer
// thread appends the waiting rows to the file a few times a second. When the
// ring is full the row is dropped and counted. With the log off every call
// returns after one flag test and no ring or thread exists.
class DebugLog
{
public:
    using Clock = std::int64_t (*)() noexcept;

    struct Options
    {
        std::size_t capacity = 1024;      // rows waiting at most; rounded up to a power of two
        int writeIntervalMs = 25;         // how often the writer wakes
        Clock clock = systemMilliseconds; // milliseconds since the Unix epoch
    };

    static constexpr std::size_t maxMessageBytes = 480;
    static constexpr std::size_t maxCategoryBytes = 120;

    DebugLog();
    explicit DebugLog(Options options);
    ~DebugLog();

    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Decides once whether the log is on: dataFolder / "log.html" exists and
    // is not a folder. Records the start time and, when on, makes the ring
    // and starts the writer. Later calls change nothing. Gives isEnabled().
    bool start(const std::filesystem::path& dataFolder);

    bool isEnabled() const noexcept { return enabled.load(std::memory_order_acquire); }

    // Any thread. One row (formatLogRow) with the time of the call.
    void writeLog(std::string_view message, int level, std::string_view category = {}) noexcept;
    void logDebug(std::string_view message, std::string_view category = {}) noexcept
    {
        writeLog(message, LogLevel::debug, category);
    }
    void logError(std::string_view message, std::string_view category = {}) noexcept
    {
        writeLog(message, LogLevel::error, category);
    }

    // Any thread. Two debug rows describing a buffer of numChannels channels
    // of numSamples samples: formatBufferSummary, then formatBufferGlyphs of
    // channel 0. The glyphs are worked out here, the rows written later.
    void logBuffer(const float* const* channels, int numChannels, int numSamples, bool isClear) noexcept;

    // Not the audio thread: appends every row queued so far to the file
    // before it returns.
    void flush();

    // Not the audio thread: empties log.html (rows still queued come after).
    void clear();

    // Rows dropped because the ring was full (a buffer description counts once).
    std::uint64_t getDroppedRowCount() const noexcept { return dropped.load(std::memory_order_relaxed); }

    std::int64_t getStartTime() const noexcept { return startTime.load(std::memory_order_relaxed); }
    const std::filesystem::path& getLogFilePath() const noexcept { return logFile; }

private:
    struct Slot;
    class Ring;

    bool tryPush(int kind, int level, std::string_view message, std::string_view category,
                 const std::array<std::uint8_t, 8>* glyphs, int numChannels, int numSamples) noexcept;
    void drain();
    void appendToFile(const std::string& rows);
    void writerLoop();

    Options options;
    std::atomic<bool> enabled{false};
    std::atomic<bool> started{false};
    std::atomic<std::int64_t> startTime{0};
    std::atomic<std::uint64_t> dropped{0};
    std::filesystem::path logFile;
    std::unique_ptr<Ring> ring;

    std::mutex drainMutex; // one consumer at a time: the writer or a flush
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopping = false; // guarded by wakeMutex
    std::thread writer;
};

// The process-wide log that the plug-in's layers write to. The plug-in calls
// start with its data folder once, when the first processor is made.
DebugLog& getDebugLog();

} // namespace QV
