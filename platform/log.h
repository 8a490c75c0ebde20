// The engine's diagnostic log. The game's diagnostic texts (device enumeration,
// sound start-up, texture loads, drawing parameter errors) all pass through here and
// are discarded, as the cabinet has no console; set QUILLON_DEBUG_LOG=1 to see them on
// stderr while debugging. Any thread may call it.
#pragma once

#include <string>

namespace plat {

[[gnu::format(printf, 1, 2)]] void DebugLog(const char* format, ...);

// True when QUILLON_DEBUG_LOG asks for the texts (read once).
bool DebugLogEnabled();

// Tests: every text is also appended to `sink` until it is set back to null, whether
// or not stderr shows it.
void CaptureDebugLog(std::string* sink);

}  // namespace plat
