// Small utilities that several parts of the service share: the last remote request's
// outcome as the core keeps it, transaction ids, and the one check that every name
// taken from a remote answer passes before it becomes a local file name.
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "service/src/http.h"
#include "service/src/md5.h"

// The outcome of the last remote request, as the core keeps it and the alive request
// reports it.
struct LastAccessError {
  int32_t code = 0;
  int32_t elapsed = 0;  // ms
  char page[261] = {};
  char text[1025] = {};
};

// Copies code, elapsed time, page (at most 260 characters) and text (at most 1,024).
void CopyAccessResult(const AccessResult& from, LastAccessError* to);

// A transaction id: the MD5, as 32 lower-case hexadecimal digits, of adapter 0's MAC
// text followed by the tick count written with "%02X". 0 (nothing written) without a
// MAC address.
int MakeTrid(char (&out)[kMd5TextSize]);
// The same with a given tick count.
int MakeTrid(char (&out)[kMd5TextSize], uint32_t tickCount);

// True when `name` can be used as a file name inside a folder of ours without leaving
// it or meaning something else: not empty, not "." or "..", and free of path
// separators, control characters and the characters Windows forbids in names
// (< > : " / \ | ? *).
bool IsSafeFileName(std::string_view name);

// Appends "\" unless the folder text already ends with one. False for an empty text.
bool AppendBackslash(std::string* folder);
