// Where the system's files live, and the mapping of the game's Windows-style paths.
//
//   data root  $QUILLON_ROOT, default ./var below the working directory: registry.ini,
//              the D drive (D:name -> <root>/D/name), logs and downloads;
//   run dir    $QUILLON_RUN_DIR, default <data root>/run: the pipe sockets.
//
// Paths that the game spells with backslashes ("Resource\Audio\x.xwb") are taken
// relative to the working directory with '/' separators; resource lookups ignore the
// letter case of every component, because resource folders are named in any case.
// Any thread may call these; the roots are read from the environment on every call.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace plat {

std::filesystem::path DataRoot();
std::filesystem::path RunDir();

// Turns a Windows-style path into a local one without touching the disk:
//   "D:saved.dat"        -> <data root>/D/saved.dat
//   "Resource\a\b.png"   -> Resource/a/b.png
// Any other drive letter maps the same way as D (<data root>/<letter>/...).
std::filesystem::path MapWindowsPath(std::string_view windowsPath);

// MapWindowsPath, then, when that file does not exist, a component-by-component
// search that ignores letter case. Returns the mapped path unchanged when nothing
// matches, so the caller's open fails with the usual error.
std::filesystem::path ResolvePath(std::string_view windowsPath);

// Creates the directory and its parents; true when it exists afterwards.
bool EnsureDirectory(const std::filesystem::path& dir);

// The full path of the running program's file, or empty when it cannot be read.
std::string ProgramFilePath();

// True when the file (links followed) belongs to the user this process runs as.
bool IsOwnedByCurrentUser(const std::filesystem::path& file);

// Makes sure the run dir exists and is private, before a socket or a lock goes into it.
// Whichever program comes first creates it with mode 0700 (its parents get the usual
// modes). One that exists must be a directory owned by this user or root that other
// users cannot write into (an operator's 0750 or 0770 for a group is fine). 0, or an
// errno value with `reason` saying which path and why.
int EnsureRunDir(std::string* reason);

}  // namespace plat
