#pragma once

namespace PRT {

// The one way a test reaches inside a class. A class whose internals a test
// must see declares
//
//     template <typename> friend struct PRT::TestPeer;
//
// and the tests specialise `PRT::TestPeer<ThatClass>` with static accessors
// (tests/support/testsupport/). Production code never names a TestPeer, so a
// class carries no getters that exist only for its tests.
template <typename T>
struct TestPeer;

} // namespace PRT
