// The coin log, "D:coin.log" beside the operator settings file: what the coin path
// decided with money at stake, for the operator, whatever QUILLON_DEBUG_LOG says. A
// settlement guessed undecidable (the coins it may cost), each booking at boot, each
// counters' record not believed and each bus error's cause go here, one line each:
//   YYYY-MM-DD HH:MM:SS <text>   (local time, from the calendar clock)
// The same text also goes to the diagnostic log (plat::DebugLog), as before.
//
// Bounded: a line that would take the file past kCoinLogLimit bytes first moves it to
// "coin.log.1" (replacing the one there), so the two files hold the last 2 x 256 KiB.
// A log that cannot be written loses its line and nothing else.
//
// Any thread (the bus thread writes bus errors and its settlements).
#pragma once

#include <cstdint>

constexpr uint64_t kCoinLogLimit = 256 * 1024;

[[gnu::format(printf, 1, 2)]] void CoinLog(const char* format, ...);
