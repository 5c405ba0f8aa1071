#pragma once

namespace VRB {

// The path gains of the two input rooms, which the top level's process reads
// every block: the room-1 and room-2 gains (the D-room1/D-room2 boxes and
// their start-up values write them) and the room-2 Style trim (written by
// "STORE" as a linear gain, held in three copies as in the patch). All 1 at
// first. Plain values: written on the engine's thread between blocks.
struct TopRoomGains {
    double room1Left = 1, room1Right = 1;
    double room2Left = 1, room2Right = 1;
    double room2TrimLeft = 1, room2TrimRight = 1, room2TrimHeld = 1;
};

} // namespace VRB
