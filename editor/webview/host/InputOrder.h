#pragma once

// Keys, clicks and the keyboard's focus reach the page in the order they
// were made.
//
// WebKit keeps the keys it is given in one queue and the mouse's events in
// another, and hands each queue's next event to the page's web process only
// once the page has handled the one before; the focus it is told of goes to
// the page at once. So while the page was busy, a click on Save right after
// typing reached the page before the last keys (which were lost with the
// dialog), keys typed right after the right-click that opens a knob's value
// editor reached it before the click, and a value typed just before the
// user clicked elsewhere met an editor that the blur had already closed.
//
// The order hands WebKit one event at a time, and the next only once the
// one before has been handled. "Handled" means: the page's web process has
// dispatched it, whatever the page made of it (no DOM event, two, a
// composition, a drag, a `mousedown` without a `pointerdown`), and WebKit
// has heard so. Nothing is counted. What tells is a round trip through the
// page: right after an event goes on, the page is asked a question
// (WebViewHost.cpp evaluates a trivial script in it). WebKit sends the
// question after the event, the web process takes its messages in order,
// and the answer comes back after WebKit has heard that the event was
// handled. Had two events gone on before an answer, the second could wait
// in WebKit's queue while the question overtook it; one at a time, none
// ever waits there. A change of focus is an event of the order too: the
// page hears that the keyboard left after the keys typed before, never
// before them. Scrolling is the exception: WebKit passes a wheel event
// through a thread of the web process's own, so what follows it is in
// order as far as that thread hands it on at once, as it does.
//
// Answers come in the order the questions were asked. So an answer to a
// later question also answers every earlier one: the page has handled all
// that was sent before it. That is what `askAgain` is for: a question can
// be lost with the web process it went to (one ending, or one WebKit moves
// the page away from), and nothing would ever answer it. Asked again, the
// page that is there now answers, and the order goes on without a clock
// ever letting anything go before its turn.
//
// Events that come meanwhile wait here, in order, and go on one by one as
// the answers come. Pointer moves that follow each other while they wait
// are folded into the last one, as WebKit itself folds them. A plain press
// followed by the double or triple press of the same click goes no further:
// WebKit drops it when it sees that press next in GDK's queue, which an
// event passed on from here no longer has behind it (the page would count
// three presses and never see the double-click).
//
// No clock releases anything: while the page lives, waiting events wait for
// it however long it takes, and then go on in order, also while the window
// is hidden. Nothing goes on while the view cannot take it at all (`canTake`
// false: no view); `resume` passes on what waits once it can. When the page
// goes (its web process ended, a new document loads, the window closes),
// `drop` forgets what waits: the new page starts from the state the
// plug-in holds, never from half an edit.
//
// Between the end of the page's web process and the new page (`pageGone`
// to `pageUp`) there is no page at all: WebKit answers no question then,
// and starts the new load when it will (seconds late, seen on a busy
// machine). An event passed on meanwhile went nowhere, and everything
// after it waited for an answer that never came. So what arrives in that
// time is dropped at once, as what waited was: the user sees the page
// gone, and what they do next reaches the new page as soon as it is there.
//
// Plain C++, no GTK, so the order can be read and tested alone. `Page`
// hands events to the view and asks the questions:
//
//     void pass(const Event&);          // the event goes on to the view now
//     void ask(std::uint64_t question); // answered(question) is to follow
//     InputOrderKind kindOf(const Event&) const;
//     bool canTake() const;             // whether the view takes events now
//
// `pass` and `ask` must not call back into the order. One thread: the
// program's main loop.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace QV {

enum class InputOrderKind {
    plainPress,    // a button's press
    multiplePress, // the second or third press of a double or triple click
    move,          // the pointer moved
    other,         // a key, a release, a crossing, the wheel, a focus change
};

template <typename Event, typename Page>
class InputOrder
{
public:
    explicit InputOrder(Page& p) : page(p) {}

    // A new event: it goes on now when nothing is on its way to the page,
    // nothing waits and the view takes it, else it waits its turn. False
    // when it is dropped instead: there is no page (`pageGone`).
    bool arrive(Event event)
    {
        if (gone)
            return false;
        if (!awaiting && waiting.empty() && page.canTake()) {
            passOn(event);
            return true;
        }
        if (page.kindOf(event) == InputOrderKind::move && !waiting.empty() &&
            page.kindOf(waiting.back()) == InputOrderKind::move)
            waiting.back() = std::move(event);
        else
            waiting.push_back(std::move(event));
        return true;
    }

    // The page's answer to `question`: when it is the question asked after
    // the event on its way, or one asked again since, that event has been
    // handled and the next one goes on. An answer to a question asked
    // before that event went on (or before the last `drop`) is no answer.
    void answered(std::uint64_t question)
    {
        if (!awaiting || question < awaited || question > asked)
            return;
        awaiting = false;
        passWaiting();
    }

    // The answer awaited is overdue: the page is asked once more, and the
    // answer to either question lets the next event go on.
    void askAgain()
    {
        if (awaiting)
            page.ask(++asked);
    }

    // The view takes events again: what waits goes on.
    void resume()
    {
        if (!awaiting)
            passWaiting();
    }

    // The page went: the waiting events are forgotten, and so is the answer
    // awaited. Gives how many events were waiting.
    std::size_t drop()
    {
        const std::size_t dropped = waiting.size();
        waiting.clear();
        awaiting = false;
        ++asked;
        return dropped;
    }

    // The page's web process ended: what waits is dropped (`drop`), and so
    // is every event that arrives until `pageUp`. Gives how many waited.
    std::size_t pageGone()
    {
        gone = true;
        return drop();
    }

    // A new page is there to take events (its document committed): events
    // go on to it again.
    void pageUp() noexcept { gone = false; }

    // Whether an event is on its way to the page, and how many wait.
    bool isAwaitingAnswer() const noexcept { return awaiting; }
    // The question asked right after the last event passed on.
    std::uint64_t awaitedQuestion() const noexcept { return awaited; }
    std::size_t waitingCount() const noexcept { return waiting.size(); }

private:
    void passWaiting()
    {
        while (!awaiting && !waiting.empty() && page.canTake()) {
            Event event = std::move(waiting.front());
            waiting.pop_front();
            if (page.kindOf(event) == InputOrderKind::plainPress && !waiting.empty() &&
                page.kindOf(waiting.front()) == InputOrderKind::multiplePress)
                continue;
            passOn(event);
        }
    }

    void passOn(const Event& event)
    {
        page.pass(event);
        awaiting = true;
        awaited = ++asked;
        page.ask(awaited);
    }

    Page& page;
    std::deque<Event> waiting;
    bool awaiting = false;
    bool gone = false;         // no page since its web process ended
    std::uint64_t asked = 0;   // the last question asked
    std::uint64_t awaited = 0; // the question asked after the event on its way
};

} // namespace QV
