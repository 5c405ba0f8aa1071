/*
 * Sets up one processor with its editor, cut off from network and display, to take many fuzz
 * inputs in turn. For each input a harness calls startInput, delivers the input, lets
 * runMessageThreadWork do the editor's pending work, and asks savedStateRoundTripFault whether the
 * state then saved survives a load. The processor and editor live on between inputs; startInput
 * puts back the stored data and the program files. The scan for the preset export stands apart and
 * needs no editor: harnesses use it to leave an input out.
 */
#include "ProductEditor.h"

#include "patch/PatcherDescription.h"
#include "patch/prtmain.h"
#include "plugin/core/state/PluginState.h"
#include "plugin/core/state/ProgramFiles.h"
#include "plugin/core/state/UserDataFolder.h"

#include "plugin/core/services/WebServiceSettings.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzzsupport {
namespace {

// A transport that answers nothing; with no address configured it is never
// asked anyway.
class NoTransport : public QV::HttpTransport {
public:
    bool supportsScheme(std::string_view) const override { return false; }
    QV::HttpResponse perform(const QV::HttpRequest&, const std::atomic<bool>&) override
    {
        // Returns at once with a failure as an ordinary response, whatever was asked.
        QV::HttpResponse response;
        response.failure = "no network in a fuzz harness";
        return response;
    }
};

QV::Backend::Services quietServices()
{
    QV::Backend::Services services;
    services.settings = QV::WebServiceSettings::defaults();
    services.settings.apiSecret.clear();
    services.transport = std::make_shared<NoTransport>();
    // Work posted here is dropped without being run, so nothing left over from one input can act
    // during a later one.
    services.postToMessageThread = [](std::function<void()>) {};
    services.log = [](const std::string&) {};
    return services;
}

} // namespace

// Changes the environment of the whole process and does not put it back. Code that read one of
// these variables earlier keeps what it saw.
ProductEditor::QuietEnvironment::QuietEnvironment()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", QV::collectorAddressVariable, QV::measurementIdVariable,
                             QV::apiSecretVariable, QV::updateAddressVariable, QV::productIdVariable})
        ::unsetenv(name);
}

ProductEditor::ProductEditor(QV::WebView::PeerFactory peerFactory)
{
    const PRT::BinaryDataMap none;
    processor =
        std::make_unique<VRBAudioProcessor>(VRB::patcherDescription(), VRB::factoryPresets(), PRT::BinaryDataImpl(none),
                                            std::make_unique<VRB::prtmain>(), quietServices());
    // Reports success without starting anything, so an input cannot launch programs.
    processor->getProgramLibrary().setProcessLauncher([](const std::vector<std::string>&) { return true; });

    // One user program, written by the product's own writer.
    processor->saveProgramToFile("User/Seed");
    // The bytes are kept so that startInput can write the same file again for each input.
    programFileName = QV::getProgramFileName("User/Seed");
    programBytes = testsupport::readTextFile(data.programs() / programFileName);

    QV::EditorPlatform platform;
    // A clock that stands still: an input gives the same result whenever it is replayed.
    platform.now = [] { return std::int64_t{1'790'000'000'000}; };
    platform.isOtherProcessInFront = [] { return false; };
    platform.hostDetectsStalls = false;
    processor->editorOpened();
    editor = std::make_unique<VRBAudioEditor>(*processor, processor->getCoreObject(),
                                              QV::WebView::Options().withPeer(std::move(peerFactory)), platform);
}

ProductEditor::~ProductEditor()
{
    // The editor was built with a reference to the processor, so it has to go first.
    editor.reset();
    processor.reset();
}

void ProductEditor::startInput()
{
    auto& pluginData = processor->getPluginData();
    pluginData.setUIState(juce::var());
    pluginData.setPluginState(juce::var());
    // Comes after the two resets, so that flags raised by them or by the last input are not taken
    // for the work of this one.
    pluginData.takeDirtyFlags();

    // Passed so that a failed removal does not throw. Removing everything first clears away
    // programs that earlier inputs saved, and the seed comes back even if one of them changed or
    // deleted it.
    std::error_code error;
    std::filesystem::remove_all(data.programs(), error);
    testsupport::writeTextFile(data.programs() / programFileName, programBytes);
}

void ProductEditor::runMessageThreadWork()
{
    // Called directly, once each, so the work is done when this returns, without waiting for a
    // message loop or a timer.
    editor->handleAsyncUpdate();
    editor->timerCallback();
}

std::optional<std::string> ProductEditor::savedStateRoundTripFault()
{
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    // Read separately first, because setStateInformation returns nothing and could not tell of a
    // refusal.
    const auto read = QV::readPluginStateBlob(saved.getData(), saved.getSize());
    if (!read.restore)
        return "the saved state is refused on load: " + read.error;

    processor->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock again;
    processor->getStateInformation(again);
    if (again == saved)
        return std::nullopt;
    const std::string first(static_cast<const char*>(saved.getData()), saved.getSize());
    const std::string second(static_cast<const char*>(again.getData()), again.getSize());
    // The four-iterator form stops at the end of the shorter text, so if one state is the
    // beginning of the other, this is the shorter one's length.
    const auto at = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first - first.begin());
    const auto around = [at](const std::string& text) {
        // Up to 80 bytes around the difference: at byte 100 it shows 60 to 139, at byte 10 it
        // shows 0 to 79. The start is never past the end of either text, so substr does not throw.
        const std::size_t from = at > 40 ? at - 40 : 0;
        return text.substr(from, 80);
    };
    return "the state saved after loading the saved state differs at byte " + std::to_string(at) + ": \"" +
           around(first) + "\" became \"" + around(second) + "\"";
}

bool mentionsPresetExport(const juce::String& text, int levels)
{
    static const juce::String name("exportPluginPreset");
    auto p = text.getCharPointer();
    // The next character, or 0 (without moving) at the end.
    const auto next = [&p]() -> juce::juce_wchar { return p.isEmpty() ? 0 : p.getAndAdvance(); };
    for (juce::juce_wchar quote; (quote = next()) != 0;) {
        if (quote != '"' && quote != '\'')
            continue;
        // Gathered as UTF-8 bytes: appending to a juce::String measures it
        // anew each time.
        std::string literal;
        // Only the kind of quote that opened the literal closes it. An escaped quote does not,
        // since it is fetched inside the loop and never meets this condition.
        for (juce::juce_wchar c; (c = next()) != 0 && c != quote;) {
            if (c == '\\') {
                switch (c = next()) {
                case 'a':
                    c = '\a';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'u':
                    c = 0;
                    // Four hex digits, highest first; a character that is no hex digit counts as
                    // 0.
                    for (int i = 0; i < 4; ++i)
                        c = (c << 4) + static_cast<juce::juce_wchar>(
                                           juce::jmax(0, juce::CharacterFunctions::getHexDigitValue(next())));
                    break;
                default:
                    break;
                }
                // Zero means the text ended after a backslash, or an escape gave NUL. Either ends
                // the literal, and what was gathered so far is still searched.
                if (c == 0)
                    break;
            }
            char utf8[8] = {};
            juce::CharPointer_UTF8(utf8).write(c);
            literal += utf8;
        }
        if (literal.find(name.toStdString()) != std::string::npos ||
            (levels > 1 && mentionsPresetExport(
                               juce::String::fromUTF8(literal.data(), static_cast<int>(literal.size())), levels - 1)))
            return true;
    }
    return false;
}

} // namespace fuzzsupport
