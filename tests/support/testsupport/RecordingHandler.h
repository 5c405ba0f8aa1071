#pragma once

#include "runtime/EventHandler.h"
#include "runtime/ParameterEventInterface.h"
#include "testsupport/EventText.h"

#include <atomic>
#include <string>
#include <vector>

namespace testsupport {

// A client handler that records, as text, every event delivered to it, and
// counts the wake-ups from the audio thread. `deliver` runs the linked
// interface's delivery on the calling thread.
class RecordingHandler : public PRT::EventHandler {
public:
    std::vector<std::string> received;
    std::atomic<int> wakeUps{0};

    void deliver() { linkedInterface->deliverEvents(); }

    void onEventsPending() override { wakeUps.fetch_add(1); }
    void onParameterChanged(const PRT::ParameterEvent& e) override { received.push_back(describeEvent(e)); }
    void onMidiReceived(const PRT::MidiEvent& e) override { received.push_back(describeEvent(e)); }
    void onMessageReceived(const PRT::MessageEvent& e) override { received.push_back(describeEvent(e)); }
    void onPresetNotice(const PRT::PresetEvent& e) override { received.push_back(describeEvent(e)); }
    void onTempoChanged(const PRT::TempoEvent& e) override { received.push_back(describeEvent(e)); }
    void onTransportChanged(const PRT::TransportEvent& e) override { received.push_back(describeEvent(e)); }
    void onBeatTimeChanged(const PRT::BeatTimeEvent& e) override { received.push_back(describeEvent(e)); }
    void onTimeSignatureChanged(const PRT::TimeSignatureEvent& e) override { received.push_back(describeEvent(e)); }
    void onStartupNotice(const PRT::StartupEvent& e) override { received.push_back(describeEvent(e)); }
    void onBarsBeatsUnitsChanged(const PRT::BarsBeatsUnitsEvent& e) override { received.push_back(describeEvent(e)); }
};

} // namespace testsupport
