#pragma once

namespace QV {

// Keeps this program and every process it starts (WebKit's) on the cores the
// host runs on: from here on, a thread's request to change the cores it may
// run on (sched_setaffinity) is refused with EPERM.
//
// Mesa, which GTK and WebKit load, finds the machine's cache layout on AMD
// processors by pinning the calling thread to each core of the machine in
// turn. Each move waits for a turn on that core, which a machine whose other
// cores are busy may give only seconds later; a SIGKILL takes effect only
// once the move is done, so a program the plug-in killed after its grace
// went on running for tens of seconds, and the next page took three times
// as long to show. Refused, Mesa keeps the thread where it is and assumes
// one cache; nothing else here asks to move.
//
// Called first in main, before any thread starts (the filter is inherited by
// threads made later and by child processes, across exec). It also sets
// no_new_privs (a program run from here gains no privileges). Returns false,
// the program going on unconfined, where the filter cannot be installed.
bool keepToTheHostsCores();

} // namespace QV
