// The push peer of this module's tests, built once more as a library for
// the tests of other modules (the tests' own sources are compiled in
// batches of their own, so the peer's source is taken in from here).
#include "PushPeer.cpp"
