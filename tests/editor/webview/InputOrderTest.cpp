#include "editor/webview/host/InputOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using QV::InputOrderKind;

// An event of the tests: its name says what it is ("k1", "press", "move3"),
// the kind says how the order treats it.
struct Event
{
    std::string name;
    InputOrderKind kind = InputOrderKind::other;
};

Event key(const std::string& name) { return {name, InputOrderKind::other}; }
Event move(const std::string& name) { return {name, InputOrderKind::move}; }
Event press(const std::string& name) { return {name, InputOrderKind::plainPress}; }
Event doublePress(const std::string& name) { return {name, InputOrderKind::multiplePress}; }

// A view whose page answers only when the test says so, as a page that is
// late does: `record` lists what reached the view and each question, in
// the order they were made ("?1" for question 1).
struct LatePage
{
    std::vector<std::string> record;
    std::vector<std::uint64_t> questions;
    bool shown = true;

    void pass(const Event& event) { record.push_back(event.name); }
    void ask(std::uint64_t question)
    {
        questions.push_back(question);
        // Appended, not "?" + text: GCC 12 warns (-Wrestrict) of a copy that
        // operator+ inlined here never makes.
        std::string asked(1, '?');
        asked.append(std::to_string(question));
        record.push_back(asked);
    }
    InputOrderKind kindOf(const Event& event) const { return event.kind; }
    bool canTake() const { return shown; }
};

using Order = QV::InputOrder<Event, LatePage>;

using Record = std::vector<std::string>;

TEST(InputOrder, EachEventGoesOnWithAQuestionAndTheNextOnlyOnceItIsAnswered)
{
    LatePage page;
    Order order(page);
    order.arrive(key("k1"));
    EXPECT_EQ(page.record, (Record{"k1", "?1"}));
    // Typed on while the page has not answered: a key, a click, keys.
    for (const auto& event : {key("k2"), press("press"), key("release"), key("k3")})
        order.arrive(event);
    EXPECT_EQ(page.record, (Record{"k1", "?1"}));
    EXPECT_EQ(order.waitingCount(), 4u);
    order.answered(1);
    EXPECT_EQ(page.record, (Record{"k1", "?1", "k2", "?2"}));
    order.answered(2);
    order.answered(3);
    order.answered(4);
    EXPECT_EQ(page.record, (Record{"k1", "?1", "k2", "?2", "press", "?3", "release", "?4", "k3", "?5"}));
    order.answered(5);
    EXPECT_FALSE(order.isAwaitingAnswer());
    // Nothing on its way: the next event goes straight on.
    order.arrive(key("k4"));
    EXPECT_EQ(page.record.back(), "?6");
}

TEST(InputOrder, NoClockReleasesAnythingAndOnlyTheAwaitedAnswerCounts)
{
    LatePage page;
    Order order(page);
    order.arrive(key("k1"));
    order.arrive(press("press"));
    order.arrive(key("k2"));
    // Answers to no question, or to one asked later, or twice to the same:
    // nothing more goes on than the one answer allows.
    order.answered(0);
    order.answered(7);
    EXPECT_EQ(page.record, (Record{"k1", "?1"}));
    order.answered(1);
    order.answered(1);
    EXPECT_EQ(page.record, (Record{"k1", "?1", "press", "?2"}));
    EXPECT_EQ(order.waitingCount(), 1u);
}

TEST(InputOrder, MovesThatWaitInARowFoldIntoTheLastOneAndNeverPassAPress)
{
    LatePage page;
    Order order(page);
    order.arrive(press("press"));
    for (const auto& event : {move("m1"), move("m2"), move("m3"), key("release"), move("m4"), move("m5")})
        order.arrive(event);
    EXPECT_EQ(order.waitingCount(), 3u);
    for (std::uint64_t question = 1; question <= 4; ++question)
        order.answered(question);
    EXPECT_EQ(page.record, (Record{"press", "?1", "m3", "?2", "release", "?3", "m5", "?4"}));
    // A move on its way to the page is not folded into: the next ones wait
    // and fold among themselves.
    order.answered(4);
    page.record.clear();
    for (const auto& event : {move("m6"), move("m7"), move("m8")})
        order.arrive(event);
    order.answered(5);
    EXPECT_EQ(page.record, (Record{"m6", "?5", "m8", "?6"}));
}

TEST(InputOrder, APlainPressThatADoubleClickFollowsNeverReachesThePage)
{
    // GDK gives the second press of a double-click twice: as a plain press
    // and then as the double press. Held back and passed on later, the
    // plain one would make WebKit count a third press.
    LatePage page;
    Order order(page);
    order.arrive(key("k1"));
    for (const auto& event :
         {press("press1"), key("release1"), press("press2"), doublePress("double"), key("release2")})
        order.arrive(event);
    for (std::uint64_t question = 1; question <= 5; ++question)
        order.answered(question);
    EXPECT_EQ(page.record, (Record{"k1", "?1", "press1", "?2", "release1", "?3", "double", "?4", "release2", "?5"}));
    // A plain press followed by anything else goes on.
    Order other(page);
    page.record.clear();
    other.arrive(key("k"));
    other.arrive(press("press"));
    other.arrive(move("m"));
    other.answered(1);
    EXPECT_EQ(page.record, (Record{"k", "?1", "press", "?2"}));
}

TEST(InputOrder, WhileTheViewCannotTakeEventsTheyWaitAndGoOnInOrderOnceItCan)
{
    // The value editor opened by the right-click, its value typed, then the
    // view unable to take events before the page took the keys.
    LatePage page;
    Order order(page);
    order.arrive(press("right-click"));
    for (const auto& event : {key("6"), key("0"), key("Return")})
        order.arrive(event);
    page.shown = false;
    order.answered(1);
    order.resume();
    EXPECT_EQ(page.record, (Record{"right-click", "?1"}));
    order.arrive(key("late"));
    EXPECT_EQ(order.waitingCount(), 4u);
    page.shown = true;
    order.resume();
    EXPECT_EQ(page.record, (Record{"right-click", "?1", "6", "?2"}));
    // Told again while a key is on its way: the answer passes the next.
    order.resume();
    order.answered(2);
    order.answered(3);
    order.answered(4);
    EXPECT_EQ(page.record, (Record{"right-click", "?1", "6", "?2", "0", "?3", "Return", "?4", "late", "?5"}));
    // Unable with nothing on its way: a new event waits too.
    order.answered(5);
    page.shown = false;
    order.arrive(key("k"));
    EXPECT_EQ(order.waitingCount(), 1u);
}

TEST(InputOrder, AQuestionAskedAgainReleasesTheNextEventWhenTheFirstIsLost)
{
    // The first question went to a web process that never answers: the
    // answer to the one asked again says the page has handled the event.
    LatePage page;
    Order order(page);
    order.arrive(key("k1"));
    order.arrive(key("k2"));
    order.arrive(key("k3"));
    order.askAgain();
    order.askAgain();
    EXPECT_EQ(page.record, (Record{"k1", "?1", "?2", "?3"}));
    order.answered(3);
    EXPECT_EQ(page.record, (Record{"k1", "?1", "?2", "?3", "k2", "?4"}));
    // The lost and the other late answers, coming after all, release
    // nothing: k2's own question (4) is the earliest that counts now.
    for (const std::uint64_t late : {1u, 2u, 3u})
        order.answered(late);
    EXPECT_EQ(order.waitingCount(), 1u);
    // Nor does an answer to a question not yet asked.
    order.answered(5);
    EXPECT_EQ(order.waitingCount(), 1u);
    order.answered(4);
    EXPECT_EQ(page.record.back(), "?5");
    EXPECT_EQ(page.record[page.record.size() - 2], "k3");
    // Nothing on its way: asking again asks nothing.
    order.answered(5);
    order.askAgain();
    EXPECT_EQ(page.record.back(), "?5");
}

TEST(InputOrder, ThePageGoneDropsWhatWaitsAndItsLateAnswer)
{
    LatePage page;
    Order order(page);
    order.arrive(press("press"));
    order.arrive(key("k1"));
    order.arrive(key("k2"));
    EXPECT_EQ(order.drop(), 2u);
    EXPECT_FALSE(order.isAwaitingAnswer());
    // The old page's answer comes after the drop: nothing waits to go on,
    // and what comes next goes on at once, with a new question.
    order.answered(1);
    order.arrive(key("k3"));
    EXPECT_EQ(page.record, (Record{"press", "?1", "k3", "?3"}));
    order.answered(1);
    order.arrive(key("k4"));
    EXPECT_EQ(order.waitingCount(), 1u) << "question 3 is still awaited";
    EXPECT_EQ(order.drop(), 1u);
    EXPECT_EQ(order.drop(), 0u);
}

TEST(InputOrder, WhileThePageIsGoneWhatArrivesIsDroppedAtOnceAndTheNewPageTakesWhatFollows)
{
    // The web process ended with a key on its way and one waiting; a click
    // and keys come before the new page is up. None of them waits for an
    // answer no page will give: each is dropped as it comes.
    LatePage page;
    Order order(page);
    order.arrive(key("k1"));
    order.arrive(key("k2"));
    EXPECT_EQ(order.pageGone(), 1u);
    for (const auto& event : {press("press"), key("release"), key("k3")})
        EXPECT_FALSE(order.arrive(event)) << event.name << " is dropped";
    EXPECT_EQ(order.waitingCount(), 0u);
    EXPECT_FALSE(order.isAwaitingAnswer());
    // Nothing to ask again, nothing to resume, and the old page's answer,
    // should it come, releases nothing.
    order.askAgain();
    order.resume();
    order.answered(1);
    EXPECT_EQ(page.record, (Record{"k1", "?1"}));
    // The new page is up: the next event goes on at once, with a question
    // no answer of before counts for.
    order.pageUp();
    EXPECT_TRUE(order.arrive(key("k4")));
    EXPECT_TRUE(order.arrive(key("k5")));
    order.answered(1);
    order.answered(2);
    EXPECT_EQ(page.record, (Record{"k1", "?1", "k4", "?3"}));
    order.answered(3);
    EXPECT_EQ(page.record, (Record{"k1", "?1", "k4", "?3", "k5", "?4"}));
    // A drop for a new document alone leaves the page there.
    EXPECT_EQ(order.drop(), 0u);
    EXPECT_TRUE(order.arrive(key("k6")));
    EXPECT_EQ(page.record.back(), "?6");
}

} // namespace
