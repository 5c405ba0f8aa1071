#pragma once

// The plug-in state blob the host saves and restores: its encoding, and the
// restore of a checked blob into the engine and the page-facing data.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace QV {

class PRTAudioProcessor;

// Owned by the processor, which it serves. save and restore run on the
// thread the host calls them on (the message thread or its own); the
// engine's exclusive section keeps them apart from the audio thread.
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
    // saved blob (checkPageState, maxProgramRecordBytes), the preset is
    // applied and the host parameters carry its values before this returns.
    // What was clamped or left out is logged. Never throws.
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

// Why a state of the page (the "setState" and "setUIState" natives, or
// "state_plugin" and "state_ui" of a restored blob) cannot be kept: nested
// deeper than maxPageStateDepth, with more than maxPageStateMembers object
// members in all, or larger than maxPageStateBytes as the blob writes it.
// Empty when it can: every value this accepts is written into a blob that
// the blob reader takes back.
std::string checkPageState(const juce::var& value);

} // namespace QV
