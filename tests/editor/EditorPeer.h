#pragma once

#include "editor/PRTAudioEditor.h"

// What the editor tests read of an editor: its browser view and constrainer,
// and the message-thread timer that turns pending engine events into a
// delivery.
template <>
struct PRT::TestPeer<QV::PRTAudioEditor>
{
    static QV::JuceWebBrowserComponent& browser(QV::PRTAudioEditor& e) { return e.browser; }
    static const QV::UIConstrainer& constrainer(const QV::PRTAudioEditor& e) { return e.constrainer; }
    static void runDeliveryTimer(QV::PRTAudioEditor& e) { e.deliveryTimer.timerCallback(); }
    static bool isDeliveryTimerRunning(const QV::PRTAudioEditor& e) { return e.deliveryTimer.isTimerRunning(); }
    static int deliveryTimerInterval(const QV::PRTAudioEditor& e) { return e.deliveryTimer.getTimerInterval(); }
};
