/*
 * Turns log messages and audio buffer summaries into HTML rows and appends them to a log file.
 * Logging threads only copy a bounded record into a ring, without taking a lock; formatting and
 * file access happen when the ring is drained by the writer thread, by flush() or by the
 * destructor. Nothing is recorded until start() has found an existing log file. A full ring drops
 * the new row and counts it. One mutex covers draining and clearing, because the ring allows a
 * single consumer at a time.
 */
#include "plugin/core/state/DebugLog.h"

#include "plugin/core/state/UserDataFolder.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QV {

namespace {

constexpr const char* categoryTimeStyle = "opacity: 0.33; text-align: right;";
constexpr int textRow = 0;
constexpr int bufferRows = 1;

void appendNumber(std::string& out, long long value)
{
    // A 64-bit value needs at most 20 characters with its sign, so the conversion cannot run out
    // of room and its error code is not checked.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// The number of leading bytes of `text` that fit into `capacity` bytes
// without cutting a UTF-8 sequence.
std::size_t fittingLength(std::string_view text, std::size_t capacity) noexcept
{
    if (text.size() <= capacity)
        return text.size();
    // text[length] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut
    // lies inside a character, so it moves back: for "abc" plus a three-byte character and a
    // capacity of 4, text[4] is a continuation byte, text[3] is a lead byte, and 3 is returned.
    std::size_t length = capacity;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u)
        --length;
    return length;
}

} // namespace

std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // Rows put the category into a title attribute delimited by single quotes; an unescaped
        // one would end the attribute early.
        case '\'':
            out += "&#39;";
            break;
        default:
            // A line feed becomes "&#10;", so a message cannot break its row over several lines of
            // the file.
            if (c < 0x20 || c == 0x7F) {
                out += "&#";
                appendNumber(out, c);
                out += ';';
            } else {
                out += ch;
            }
        }
    }
    return out;
}

const char* logMessageStyle(int level)
{
    switch (level) {
    case 0:
        return "color: rgb(0, 0, 0);";
    case 2:
        return "color: rgb(255, 0, 0); font-weight: bold;";
    case 4:
        return "color: rgb(0, 150, 100);";
    case 6:
        return "color: rgb(255, 50, 00);";
    case 7:
        return "color: rgb(230, 0, 0);";
    // Levels without a case of their own, negative ones included, share the dimmed style.
    default:
        return "opacity: 0.66;";
    }
}

namespace {

// A row whose message is already HTML: only the category is escaped here.
std::string formatRowWithHtmlMessage(std::string_view messageHtml, int level, std::string_view category,
                                     std::int64_t elapsedMs)
{
    const char* messageStyle = logMessageStyle(level);
    if (category.empty() && level == LogLevel::ui)
        category = "UI";
    else if (category.empty() && level == LogLevel::renderer)
        category = "RILK";

    std::string categoryText;
    const char* categoryStyle = messageStyle;
    // Without a category the first column shows the milliseconds since start() instead, dimmed and
    // right-aligned; a named category takes the message's own style.
    if (category.empty()) {
        categoryStyle = categoryTimeStyle;
        appendNumber(categoryText, elapsedMs);
    } else {
        categoryText = escapeHtml(category);
    }

    std::string row;
    // The category counts twice because it is written as the tooltip, which keeps it whole, and as
    // the cell text, which may be cut with an ellipsis.
    row.reserve(400 + messageHtml.size() + 2 * categoryText.size());
    row += "<div style='display:flex; flex-direction: row; ";
    row += "font-size: 11px; font-family: sans-serif;";
    row += "'><div style='width: 8em; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; padding-right: "
           "1em; ";
    row += categoryStyle;
    row += "' title='";
    row += categoryText;
    row += "'>";
    row += categoryText;
    row += "</div><div style='";
    row += messageStyle;
    row += "'>";
    row += messageHtml;
    row += "</div></div>\r\n";
    return row;
}

} // namespace

std::string formatLogRow(std::string_view message, int level, std::string_view category, std::int64_t elapsedMs)
{
    return formatRowWithHtmlMessage(escapeHtml(message), level, category, elapsedMs);
}

std::string formatPreparedMessage(double sampleRate, int blockSize)
{
    std::string text = "Prepared for Fs = ";
    // Fixed notation of the largest double takes just over 300 characters, so 400 are enough. A
    // rate of 44100 gives "44.100000".
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof digits, sampleRate / 1000.0, std::chars_format::fixed, 6);
    text.append(digits, result.ec == std::errc() ? result.ptr : digits);
    text += " kHz, N = ";
    appendNumber(text, blockSize);
    return text;
}

std::string formatBufferSummary(int numChannels, int numSamples)
{
    std::string text;
    appendNumber(text, numChannels);
    text += numChannels == 1 ? " channel of " : " channels of ";
    appendNumber(text, numSamples);
    text += numSamples == 1 ? " sample" : " samples";
    return text;
}

int bufferGlyphLevel(float magnitude) noexcept
{
    // Each step is 10 dB, with 7 at full scale: 1.0 gives 7, and 0.5 gives floor(6.4) = 6. Below
    // 0.001 (-60 dB) the step is 0 or less, and level 8 starts at about 3.16 (+10 dB).
    const float step = std::floor(std::log10(magnitude) * 20.0f / 10.0f + 7.0f);
    // Silence gives -inf and NaN stays NaN: both show as the blank glyph; the
    // comparisons also keep the float-to-int conversion in range.
    if (!(step > 0.0f))
        return 0;
    if (step > 7.0f)
        return 8;
    return static_cast<int>(step);
}

const char* bufferGlyph(int level) noexcept
{
    // The blank is the full-width space U+3000; the others are the block characters U+2581 to
    // U+2588, from the lowest bar to the full block.
    static constexpr const char* glyphs[] = {"&#12288;", "&#9601;", "&#9602;", "&#9603;", "&#9604;",
                                             "&#9605;",  "&#9606;", "&#9607;", "&#9608;"};
    if (level <= 0)
        return glyphs[0];
    return glyphs[level > 8 ? 8 : level];
}

std::array<std::uint8_t, 8> bufferGlyphLevels(const float* channel, int numSamples, bool isClear) noexcept
{
    std::array<std::uint8_t, 8> levels{};
    // The buffer is split into eight equal segments and the remainder at the end is not looked at:
    // 100 samples give segments of 12 and leave out the last 4. Fewer than 8 samples give a
    // segment of 0, so all levels are blank.
    const int segment = static_cast<int>(std::floor(static_cast<float>(numSamples) * 0.125f));
    for (int k = 0; k < 8; ++k) {
        float largest = 0.0f;
        if (!isClear && channel != nullptr && segment > 0) {
            const float* samples = channel + static_cast<std::ptrdiff_t>(k) * segment;
            for (int i = 0; i < segment; ++i) {
                const float magnitude = std::fabs(samples[i]);
                // A NaN sample makes the segment NaN, as a plain running
                // maximum over it would.
                if (magnitude > largest || std::isnan(magnitude))
                    largest = magnitude;
                // Nothing compares greater than NaN, so the segment's result is settled here and
                // will show as blank.
                if (std::isnan(largest))
                    break;
            }
        }
        levels[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(bufferGlyphLevel(largest));
    }
    return levels;
}

std::string formatBufferGlyphs(const std::array<std::uint8_t, 8>& levels)
{
    std::string text = "Ch. 1 ";
    for (const std::uint8_t level : levels)
        text += bufferGlyph(level);
    return text;
}

std::int64_t systemMilliseconds() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

//==============================================================================
struct DebugLog::Slot
{
    std::atomic<std::size_t> sequence{0};
    int kind = textRow;
    int level = 0;
    std::int64_t time = 0;
    std::uint16_t messageLength = 0;
    std::uint16_t categoryLength = 0;
    int numChannels = 0;
    int numSamples = 0;
    std::array<std::uint8_t, 8> glyphs{};
    // Neither text is null-terminated: only the bytes counted by messageLength and categoryLength
    // are valid, and the rest may be left from an earlier row. Both limits must stay within 65535
    // to fit the 16-bit lengths.
    char message[maxMessageBytes];
    char category[maxCategoryBytes];
};

// A bounded multi-producer queue of slots (each slot carries a sequence
// number that says whether it is free for the producer of position p or
// filled for the consumer of position p). Producers never wait: a full ring
// refuses the row.
class DebugLog::Ring
{
public:
    // The mask replaces a modulo only for a power of two, which the DebugLog constructor ensures.
    // Slot i starts with sequence i, meaning free for position i.
    explicit Ring(std::size_t capacity) : slots(capacity), mask(capacity - 1)
    {
        for (std::size_t i = 0; i < capacity; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }

    // On success the slot belongs to the caller until publish() is called with the same position;
    // a claimed slot that is never published would block the consumer for good.
    Slot* claim(std::size_t& position) noexcept
    {
        std::size_t pos = enqueuePosition.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[pos & mask];
            const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
            // Zero means free, negative means that the row of the previous lap is still there,
            // positive means that another producer has taken this position. With 4 slots, position
            // 4 maps to slot 0: its sequence is 1 while row 0 waits (difference -3, full) and 4
            // once that row is released (difference 0).
            const auto difference = static_cast<std::ptrdiff_t>(sequence - pos);
            if (difference == 0) {
                // A failed exchange loads the current position into pos, so the loop simply tries
                // again. Relaxed order is enough here because the slot's contents are handed over
                // through its sequence.
                if (enqueuePosition.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    position = pos;
                    return &slot;
                }
            } else if (difference < 0) {
                return nullptr; // full
            } else {
                pos = enqueuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    static void publish(Slot& slot, std::size_t position) noexcept
    {
        // Must come after all fields are written: the release store pairs with the acquire load in
        // front(), which makes them visible to the consumer.
        slot.sequence.store(position + 1, std::memory_order_release);
    }

    // Consumer side (one at a time).
    Slot* front() noexcept
    {
        Slot& slot = slots[dequeuePosition & mask];
        const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
        // A slot that is claimed but not yet published also gives null, so later rows wait behind
        // it and the order of positions is kept.
        return sequence == dequeuePosition + 1 ? &slot : nullptr;
    }

    void release(Slot& slot) noexcept
    {
        // Adding the capacity (mask + 1) frees the slot for the position one lap ahead. A producer
        // may overwrite it at once, so the consumer must have finished reading it.
        slot.sequence.store(dequeuePosition + mask + 1, std::memory_order_release);
        ++dequeuePosition;
    }

private:
    std::vector<Slot> slots;
    const std::size_t mask;
    // Separate cache lines keep producers and the consumer from slowing each other. The consumer's
    // position is not atomic because only the holder of drainMutex uses it.
    alignas(64) std::atomic<std::size_t> enqueuePosition{0};
    alignas(64) std::size_t dequeuePosition = 0;
};

DebugLog::DebugLog() : DebugLog(Options{}) {}

DebugLog::DebugLog(Options opts) : options(opts)
{
    if (options.clock == nullptr)
        options.clock = systemMilliseconds;
    // An interval of 0 would make the writer loop spin without pause.
    if (options.writeIntervalMs < 1)
        options.writeIntervalMs = 1;
    // Rounds up to a power of two from 2 to 2^20, as the ring's mask requires: 1000 becomes 1024.
    std::size_t capacity = 2;
    while (capacity < options.capacity && capacity < (std::size_t{1} << 20))
        capacity <<= 1;
    options.capacity = capacity;
}

DebugLog::~DebugLog()
{
    if (writer.joinable()) {
        {
            // Changing the flag under the mutex keeps the writer from missing the wake-up between
            // its check and its sleep.
            std::lock_guard<std::mutex> lock(wakeMutex);
            stopping = true;
        }
        wake.notify_all();
        writer.join();
    }
    // Runs after the join to write rows pushed since the writer's last pass. The ring is null when
    // start() was not called or found no file.
    if (ring)
        drain();
}

bool DebugLog::start(const std::filesystem::path& dataFolder)
{
    // Only the first call does the work; a later one just reports the state, even if the first
    // found no file.
    if (started.exchange(true))
        return isEnabled();

    startTime.store(options.clock(), std::memory_order_relaxed);
    logFile = getLogFile(dataFolder);
    std::error_code ec;
    // The existing file is the switch that turns logging on: without it neither ring nor thread is
    // created.
    const bool fileThere = !logFile.empty() && std::filesystem::exists(logFile, ec) && !ec &&
                           !std::filesystem::is_directory(logFile, ec) && !ec;
    if (!fileThere)
        return false;

    ring = std::make_unique<Ring>(options.capacity);
    writer = std::thread([this] { writerLoop(); });
    // Set last, so that logging calls are let through only once the ring they use exists.
    enabled.store(true, std::memory_order_release);
    return true;
}

bool DebugLog::tryPush(int kind, int level, std::string_view message, std::string_view category,
                       const std::array<std::uint8_t, 8>* glyphs, int numChannels, int numSamples) noexcept
{
    std::size_t position = 0;
    Slot* slot = ring->claim(position);
    if (slot == nullptr) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // From claim to publish no other thread touches the slot, so plain writes are enough.
    slot->kind = kind;
    slot->level = level;
    slot->time = options.clock();
    slot->messageLength = static_cast<std::uint16_t>(fittingLength(message, maxMessageBytes));
    if (slot->messageLength > 0) // an empty view may hold no pointer at all
        std::memcpy(slot->message, message.data(), slot->messageLength);
    slot->categoryLength = static_cast<std::uint16_t>(fittingLength(category, maxCategoryBytes));
    if (slot->categoryLength > 0)
        std::memcpy(slot->category, category.data(), slot->categoryLength);
    slot->numChannels = numChannels;
    slot->numSamples = numSamples;
    // Otherwise the slot keeps the glyphs of an earlier row, which text rows never read.
    if (glyphs != nullptr)
        slot->glyphs = *glyphs;
    Ring::publish(*slot, position);
    return true;
}

void DebugLog::writeLog(std::string_view message, int level, std::string_view category) noexcept
{
    if (!isEnabled())
        return;
    tryPush(textRow, level, message, category, nullptr, 0, 0);
}

void DebugLog::logBuffer(const float* const* channels, int numChannels, int numSamples, bool isClear) noexcept
{
    if (!isEnabled())
        return;
    // Only the first channel is drawn, while the summary row gives the channel count of the whole
    // buffer.
    const float* first = channels != nullptr && numChannels > 0 ? channels[0] : nullptr;
    // Worked out on the calling thread, because the samples may have changed or gone by the time
    // the row is written.
    const auto levels = bufferGlyphLevels(first, numSamples, isClear);
    tryPush(bufferRows, LogLevel::debug, {}, {}, &levels, numChannels, numSamples);
}

void DebugLog::drain()
{
    // Held until the file is written, so that the writer thread and flush() neither share the
    // consumer side nor append their rows out of order.
    std::lock_guard<std::mutex> lock(drainMutex);
    const std::int64_t start = startTime.load(std::memory_order_relaxed);
    std::string rows;
    while (Slot* slot = ring->front()) {
        const std::int64_t elapsed = slot->time - start;
        if (slot->kind == bufferRows) {
            rows +=
                formatLogRow(formatBufferSummary(slot->numChannels, slot->numSamples), LogLevel::debug, {}, elapsed);
            // The glyphs are character references of our own: not escaped.
            rows += formatRowWithHtmlMessage(formatBufferGlyphs(slot->glyphs), LogLevel::debug, {}, elapsed);
        } else {
            rows += formatLogRow(std::string_view(slot->message, slot->messageLength), slot->level,
                                 std::string_view(slot->category, slot->categoryLength), elapsed);
        }
        ring->release(*slot);
    }
    // The rows of one pass go out together, and an idle pass does not open the file at all.
    if (!rows.empty())
        appendToFile(rows);
}

void DebugLog::appendToFile(const std::string& rows)
{
    // Created when missing (a log.html removed while running comes back);
    // anything but a regular file (a FIFO, a device) is left alone; a file
    // that cannot be opened loses the rows silently.
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    struct stat info
    {};
    // Checks the opened descriptor rather than the path, so the file examined is the one written
    // to. O_NONBLOCK keeps the open above from waiting on a FIFO without a reader.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::size_t written = 0;
        // A write may take only part of the data, so the loop goes on from where it stopped; an
        // error ends it and the remaining rows are lost.
        while (written < rows.size()) {
            const ssize_t n = ::write(fd, rows.data() + written, rows.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

void DebugLog::writerLoop()
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    while (!stopping) {
        // The predicate makes a spurious wake-up go back to waiting, while a stop request ends the
        // wait early.
        wake.wait_for(lock, std::chrono::milliseconds(options.writeIntervalMs), [this] { return stopping; });
        // Released during the file work so that the destructor can set stopping without waiting
        // for it.
        lock.unlock();
        drain();
        lock.lock();
    }
}

void DebugLog::flush()
{
    // Formats and writes on the caller's thread, so it can block on the file and does not belong
    // on a time-critical thread.
    if (isEnabled())
        drain();
}

void DebugLog::clear()
{
    if (!isEnabled())
        return;
    // Keeps the truncation from falling into the middle of a drain's writes. Rows still in the
    // ring are not discarded and appear in the emptied file at the next drain.
    std::lock_guard<std::mutex> lock(drainMutex);
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    struct stat info
    {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        static_cast<void>(::ftruncate(fd, 0));
    ::close(fd);
}

DebugLog& getDebugLog()
{
    // Built on first use, which the language makes thread-safe, and destroyed at exit, when the
    // destructor stops the writer and writes the last rows. It records nothing until start() is
    // called on it.
    static DebugLog log;
    return log;
}

} // namespace QV
