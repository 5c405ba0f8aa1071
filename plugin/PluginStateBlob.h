#pragma once

// The plug-in state blob the host saves and restores: its encoding, and the
// restore of a checked blob into the engine and the page-facing data.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

namespace QV {

class PRTAudioProcessor;

// Owned by the processor, which it serves. save and restore run on the
// thread the host calls them on (the message thread or its own); the engine
// takes and applies the patch's preset between two blocks, so neither holds
// up the audio thread. While audio plays they wait for the block that does
// the job (about one block period); when none comes, until no block has
// started for four block durations and 200 ms, after which the job is done
// on their own thread (see PRT::Engine).
class PluginStateBlob
{
public:
    // The processor outlives this object.
    explicit PluginStateBlob(PRTAudioProcessor& owner) noexcept : processor(owner) {}

    // A JSON object with, in this order, "prt" (the patch's preset JSON as
    // text), "ui_w", "ui_skin", "state_ui", "state_plugin" and "program",
    // followed by one NUL byte. Never throws: a failure leaves the block empty
    // and is logged.
    void save(juce::MemoryBlock& destination) const;

    // Restores a blob whole or not at all: a blob that is not a JSON object,
    // nests too deeply, or has no usable patch preset in "prt" is refused with
    // a logged reason and changes nothing. Otherwise the editor width (0 when
    // missing, else clamped to the editor's widths) and skin are set, the UI
    // state, the plug-in state (with the dirty bit) and the program record
    // are replaced when present, valid and within their shares of the next
    // saved blob (pageStateToKeep, maxProgramRecordBytes and
    // maxProgramRecordNameBytes), each in its
    // savedForm, the preset is applied and the host parameters carry its
    // values before this returns. What was clamped or left out is logged.
    // Never throws.
    void restore(const void* data, int sizeInBytes);

private:
    PRTAudioProcessor& processor;
};

// The bytes `value` takes as a member value of the blob, written as save
// writes it (JUCE's multi-line form, indented as a member). Counts without
// keeping the text. The value must nest at most maxOutsideJsonDepth deep.
std::size_t blobMemberBytes(const juce::var& value);

// Whether `value` nests deeper than `maxDepth` levels of arrays and objects
// (a number or a text is 0 levels, [] is 1). Descends at most maxDepth + 1
// levels.
bool nestsDeeperThan(const juce::var& value, int maxDepth);

// `value` as a saved blob gives it back: every number as its text in the
// blob reads back (JUCE's writer keeps 16 significant digits, so a number of
// 17 becomes its 16-digit neighbour), and a number whose text would read as
// beyond a double's range (JavaScript's Number.MAX_VALUE,
// 1.7976931348623157e308, is written as 1.797693134862316e308) clamped to
// the largest one whose text reads back, 1.797693134862315e308, with its
// sign; `clamped` counts those. A value in this form is saved and loaded any
// number of times without change. Levels below maxOutsideJsonDepth are
// copied as they are. Allocates a copy.
juce::var savedForm(const juce::var& value, std::size_t& clamped);

// Why a state of the page (the "setState" and "setUIState" natives, or
// "state_plugin" and "state_ui" of a restored blob) cannot be kept: nested
// deeper than maxPageStateDepth, with more than maxPageStateValues values
// inside it (object members and array elements) or more than
// maxPageStateNameBytes bytes of member names, or larger than
// maxPageStateBytes, as the blob writes it. Empty when it can.
std::string checkPageState(const juce::var& value);

// The state of the page to keep for `value`: its savedForm, when that passes
// checkPageState; nothing, with the reason in `refusal`, otherwise. Every
// value this gives is written into a blob that the blob reader takes back
// and that saves again byte for byte.
std::optional<juce::var> pageStateToKeep(const juce::var& value, std::string& refusal, std::size_t& clamped);

// The log's words for `clamped` numbers clamped by savedForm.
std::string clampedNote(std::size_t clamped);

} // namespace QV
