#pragma once

// A product processor running the real patch, with a data folder and log of
// the test's own, and editors on a fake browser engine, a clock, a host and a
// foreground test that the test sets.

#include "EditorPeer.h"
#include "FakeWebViewPeer.h"

#include "editor/VRBAudioEditor.h"
#include "patch/PatcherDescription.h"
#include "patch/prtmain.h"
#include "plugin/VRBAudioProcessor.h"
#include "support/DataFolderFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct EditorFixture : ::testing::Test
{
    using Peer = PRT::TestPeer<QV::PRTAudioEditor>;

    juce::ScopedJuceInitialiser_GUI juce;
    TestDataFolder data{true}; // the log is on
    std::unique_ptr<QV::ScopedUserDataLocation> scope = data.scope();
    std::unique_ptr<VRBAudioProcessor> processor = makeProcessor();
    std::shared_ptr<QV::testing::FakePeerRecord> record = std::make_shared<QV::testing::FakePeerRecord>();
    std::int64_t now = 1'000'000;
    bool otherProcessInFront = false;
    bool stallHost = false;
    std::unique_ptr<VRBAudioEditor> editor;

    static std::unique_ptr<VRBAudioProcessor> makeProcessor()
    {
        const PRT::BinaryDataMap none;
        return std::make_unique<VRBAudioProcessor>(VRB::patcherDescription(), VRB::factoryPresets(),
                                                   PRT::BinaryDataImpl(none), std::make_unique<VRB::prtmain>());
    }

    QV::EditorPlatform platform()
    {
        QV::EditorPlatform p;
        p.now = [this] { return now; };
        p.isOtherProcessInFront = [this] { return otherProcessInFront; };
        p.hostDetectsStalls = stallHost;
        return p;
    }

    // An editor as the host opens one (counted by the processor), on a
    // fake engine recording into `peerRecord`.
    std::unique_ptr<VRBAudioEditor> makeEditor(std::shared_ptr<QV::testing::FakePeerRecord> peerRecord)
    {
        processor->editorOpened();
        return std::make_unique<VRBAudioEditor>(
            *processor, processor->getCoreObject(),
            QV::WebView::Options().withPeer(QV::testing::FakeWebViewPeer::factory(peerRecord)), platform());
    }
    void open() { editor = makeEditor(record); }

    // Calls a native as the page does; gives its answer (void when none came).
    juce::var call(const juce::String& name, const juce::String& argumentsJson)
    {
        const int id = ++lastId;
        record->callNative(name, argumentsJson, id);
        for (const auto& text : record->messagesToPage) {
            const auto message = juce::JSON::parse(text);
            if (message["eventId"].toString() == "__juce__complete" &&
                static_cast<int>(message["payload"]["promiseId"]) == id)
                return message["payload"]["result"];
        }
        ADD_FAILURE() << name << " gave no answer";
        return {};
    }

    // The events sent so far, as "name payload" lines, answers left out;
    // then forgets them.
    std::vector<std::string> takeEvents()
    {
        std::vector<std::string> events;
        for (const auto& text : record->messagesToPage) {
            const auto message = juce::JSON::parse(text);
            const auto id = message["eventId"].toString();
            if (id != "__juce__complete")
                events.push_back((id + " " + juce::JSON::toString(message["payload"], true)).toStdString());
        }
        record->messagesToPage.clear();
        return events;
    }

    juce::Rectangle<int> pageBounds() const
    {
        return record->bounds.empty() ? juce::Rectangle<int>() : record->bounds.back();
    }

    int lastId = 0;
};

} // namespace testsupport
