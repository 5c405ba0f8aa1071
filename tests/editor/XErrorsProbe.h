#pragma once

// The X side of the tests of JUCE's connection's errors, kept apart from
// files that include the plug-in's headers (Xlib's macros, such as Bool,
// clash with their names). Message thread.
namespace testsupport::xerrors {

// Opens a connection of the test's own, the host's, and makes a handler
// that counts the errors reaching it the process's X error handler; false
// without a display.
bool startHost();
// Closes the host's connection and puts back the handler that was there
// before `startHost`; gives whether the counting handler was the one in
// place then.
bool stopHost();
// The errors that reached the host's handler so far.
int hostErrors();

// Sets a second handler of the host's over the current one, as a host or a
// library may while an editor is open, that passes every error on to the
// handler it replaced; `removePassingHandler` puts that one back.
void setPassingHandler();
void removePassingHandler();

// Makes a request that fails with BadWindow (the tree of a window that does
// not exist, as when a parent is destroyed meanwhile) on JUCE's connection
// or on the host's, and waits until its error has been handled. False when
// JUCE has no connection.
bool failOnJuceConnection();
void failOnHostConnection();

} // namespace testsupport::xerrors
