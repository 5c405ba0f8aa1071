#pragma once

// Reading audio files for the patch's external data references: opening a
// file or an embedded block with the registered formats, the limits a file
// must keep, and the interleaved 32-bit float block the engine is lent.
//
// None of this is for the audio thread: opening and reading allocate and may
// block on the file system. The message thread and the processor's service
// thread call it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace PRT {

// Limits of a loaded data reference. A file whose header claims more is
// refused before anything is read: a header is outside input and may claim
// 2^31 frames or thousands of channels in a file of a few bytes.
inline constexpr unsigned int maxDataRefChannels = 32;
inline constexpr std::int64_t maxDataRefFrames = std::int64_t{1} << 24; // about 5.8 minutes at 48 kHz
// Channels x frames: at most 128 MiB of 32-bit samples in one block.
inline constexpr std::int64_t maxDataRefSamples = std::int64_t{1} << 25;

// A reader for `file` from the first registered format (in registration
// order) that handles its extension and reads its header. Null, with the
// reason in `refusal`, when the file does not exist, is not a regular file
// (a folder, a FIFO, a device), its header is refused
// (checkSoundFileHeader), or no format reads it.
std::unique_ptr<juce::AudioFormatReader> openDataRefFile(juce::AudioFormatManager& formats, const juce::File& file,
                                                         juce::String& refusal);

// A reader over `size` bytes at `data` (not copied; they must outlive the
// reader) from the first registered format that reads them, the stream
// rewound after each failure. Null when `size` is 0, the header is
// refused (checkSoundFileHeader) or no format reads them.
std::unique_ptr<juce::AudioFormatReader> openDataRefMemory(juce::AudioFormatManager& formats, const void* data,
                                                           std::size_t size);

// Why the header of an AIFF or AIFF-C stream may not reach a format's
// reader, which believes it: a chunk the reader interprets ("COMM", "SSND",
// "MARK", "COMT", "INST", "FVER", "basc", "cate") runs past the end of the
// stream; "COMM" is shorter than its fields or gives samples of other than
// 8, 16, 24 or 32 bits; the data offset of "SSND" lies outside the chunk;
// the markers of "MARK" or the comments of "COMT" do not fit inside their
// chunk; the category tags of "cate" end inside a tag (its reader would read
// past them); no "SSND" chunk holds the samples (the reader would take the
// frames "COMM" claims, from a position it never set). Empty when the header is sound or the stream is not AIFF (another
// format's reader decides). Reads the chunk headers and what those chunks
// claim to hold, no more; leaves the stream at its start. Allocates nothing.
juce::String checkAiffHeader(juce::InputStream& stream);

// Why the header of a WAVE stream ("RIFF" or "RF64") may not reach a
// format's reader: a chunk other than "data" runs past the end of the stream
// (the reader allocates what such a chunk claims: 48 bytes could ask for
// gigabytes); a "fmt " chunk too short to hold its channel count, or one
// that gives no channels or more than maxDataRefChannels (the reader makes a
// channel layout of them, with channel types beyond those that exist when
// they are hundreds). Samples cut short are left to dataRefFrames. Empty
// when the header is sound or the stream is not WAVE. Reads the chunk headers
// within the RIFF length (an RF64 stream's whole length) and the channel
// counts, no more; leaves the stream at its start. Allocates nothing.
juce::String checkWavHeader(juce::InputStream& stream);

// checkAiffHeader's refusal, else checkWavHeader's.
juce::String checkSoundFileHeader(juce::InputStream& stream);

// The frames of the reader's audio that a data reference takes: those its
// header claims, but no more than its stream's bytes hold (a header of 44
// bytes may claim 2^31 frames; samples cut short are read as far as the
// stream goes). So reading them costs in proportion to the stream's length.
// 0 for a reader without channels or whole-byte samples, or without a
// stream of known length.
std::int64_t dataRefFrames(const juce::AudioFormatReader& reader);

// Why the audio a reader describes may not become a data reference: no
// channels, more than maxDataRefChannels, no frames (dataRefFrames), a header
// that claims more than maxDataRefFrames or maxDataRefSamples, samples of
// other than 8, 16, 24 or 32 bits (a reader of any other size divides by
// zero or never ends), or a sample rate that is not a positive finite
// number. Empty when it may.
juce::String checkDataRefLimits(const juce::AudioFormatReader& reader);

// The reader's audio (dataRefFrames of it) as 32-bit floats interleaved
// frame by frame (channel order within a frame): channels x frames values,
// read a chunk at a time. Null when a read fails or `cancelled` (asked
// before each chunk) answers true. The caller checks the limits first.
std::unique_ptr<float[]> readInterleaved(juce::AudioFormatReader& reader, const std::function<bool()>& cancelled = {});

} // namespace PRT
