// The engine's diagnostic log. The game's diagnostic texts (device enumeration,
// sound start-up, texture loads, drawing parameter errors) all pass through here and
// are discarded, as the cabinet has no console; set QUILLON_DEBUG_LOG=1 to see them on
// stderr while debugging. Any thread may call it.
#pragma once

namespace plat {

[[gnu::format(printf, 1, 2)]] void DebugLog(const char* format, ...);

// True when QUILLON_DEBUG_LOG asks for the texts (read once).
bool DebugLogEnabled();

}  // namespace plat
