// JUCE's Xlib connection inside a host: its failed requests stay out of the
// host's X error handler while editors are open; every other connection's
// errors still reach it, and it is the handler again once they close. With
// no editor open, no error is dropped, also while ours stays in the chain
// behind a handler the host set over it.
#include "EditorFixture.h"
#include "XErrorsProbe.h"

#include <gtest/gtest.h>

namespace JuceDisplayErrorsTest {
namespace xerrors = testsupport::xerrors;

struct JuceDisplayErrors : testsupport::EditorFixture
{};

TEST_F(JuceDisplayErrors, StayOutOfTheHostsHandlerWhileEditorsAreOpen)
{
    ASSERT_TRUE(xerrors::startHost()) << "needs an X display";
    open();
    auto second = makeEditor(record);
    ASSERT_TRUE(xerrors::failOnJuceConnection());
    EXPECT_EQ(xerrors::hostErrors(), 0) << "JUCE's error reached the host's handler";
    xerrors::failOnHostConnection();
    EXPECT_EQ(xerrors::hostErrors(), 1) << "the host's own error did not reach its handler";

    second.reset();
    xerrors::failOnJuceConnection();
    EXPECT_EQ(xerrors::hostErrors(), 1) << "after one of two editors closed";

    editor.reset();
    xerrors::failOnHostConnection();
    EXPECT_EQ(xerrors::hostErrors(), 2);
    EXPECT_TRUE(xerrors::stopHost()) << "the host's handler is not back";
}

TEST_F(JuceDisplayErrors, ReachTheHostsHandlerOnceTheLastEditorClosedUnderAHandlerSetOverOurs)
{
    ASSERT_TRUE(xerrors::startHost()) << "needs an X display";
    open();
    xerrors::setPassingHandler();
    ASSERT_TRUE(xerrors::failOnJuceConnection());
    EXPECT_EQ(xerrors::hostErrors(), 0) << "JUCE's error passed through the later handler and ours to the host's";

    // Ours stays behind the later handler, which passes errors on to it.
    editor.reset();
    xerrors::failOnJuceConnection();
    EXPECT_EQ(xerrors::hostErrors(), 1) << "JUCE's error was dropped with no editor open";
    xerrors::failOnHostConnection();
    EXPECT_EQ(xerrors::hostErrors(), 2);

    // The later handler gone, ours is the current one again: the next
    // editor drops JUCE's errors and takes ours out as it closes.
    xerrors::removePassingHandler();
    open();
    xerrors::failOnJuceConnection();
    EXPECT_EQ(xerrors::hostErrors(), 2) << "with an editor open again";
    editor.reset();
    EXPECT_TRUE(xerrors::stopHost()) << "the host's handler is not back";
}

} // namespace JuceDisplayErrorsTest
