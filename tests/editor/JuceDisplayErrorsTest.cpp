// JUCE's Xlib connection inside a host: its failed requests stay out of the
// host's X error handler while editors are open; every other connection's
// errors still reach it, and it is the handler again once they close.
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

} // namespace JuceDisplayErrorsTest
