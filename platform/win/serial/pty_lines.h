// The side channel that carries a pseudo-terminal's modem lines. A pseudo-terminal
// has no RTS or CTS, so the device end (the JVS board simulator) listens on a Unix
// stream socket next to the tty, "<tty path>.lines", and the serial layer connects to
// it when it opens the port. One byte per event:
//   host -> device: 'R' RTS set, 'r' RTS cleared;
//   device -> host: 'S' sense (CTS) asserted, 's' sense cleared; sent on connection
//   and on every change, always before the device writes the reply that follows the
//   change, so a host that has read the reply also sees the line.
// Shared by the serial layer and the simulator; no functions.
#pragma once

namespace plat::serial {

inline constexpr const char* kPtyLinesSuffix = ".lines";
inline constexpr char kLineRtsOn = 'R';
inline constexpr char kLineRtsOff = 'r';
inline constexpr char kLineSenseOn = 'S';
inline constexpr char kLineSenseOff = 's';

}  // namespace plat::serial
