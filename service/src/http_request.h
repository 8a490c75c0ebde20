// The procedure that every request of the service to a remote server follows: a fresh
// `CHttp` per attempt, the time-out, the access-log trace when `LogLevel` asks for it,
// 301 and 302 followed at most twice, the answer parsed only with status 200, and the
// outcome in an `AccessResult`.
//
// A request function checks its own arguments first, then hands the procedure what
// differs per request: the time-out, how to prepare each attempt (method, body kind,
// parameters, credentials) and how to parse the answer.
//
// Redirects never weaken a request: an https request does not follow a Location to
// plain http, and the Basic credentials are not sent once a redirect has left the
// scheme, host and port they were given for.
//
// Thread use: runs on the caller's thread (command, timer or download thread); it
// shares nothing but the read-only configuration and the access log files.
#pragma once

#include <cstdint>
#include <functional>

#include "service/src/http.h"

// The usual time-out of a remote request; some requests name a shorter one.
inline constexpr uint32_t kHttpTimeoutMs = 15000;
// Attempts of one request: the first and at most two redirects.
inline constexpr int kHttpMaxAttempts = 3;
inline constexpr size_t kMaxRequestUrl = 1024;

struct HttpRequestPlan {
  const char* url = nullptr;
  uint32_t timeoutMs = kHttpTimeoutMs;
  // Sets method, body kind and parameters of one attempt; 0 fails the request with a
  // parameter error ("param_error").
  std::function<int(CHttp& http)> prepare;
  // Reads an answer of status 200; 0 fails the request with "invalid_data".
  std::function<int(const CHttp& http)> parse;
  // Asked before each attempt and while it waits: true ends the request as failed
  // (the platform's "operation cancelled"). Empty: never.
  std::function<bool()> cancel;
};

// 1 when the request succeeded (result->done is then 1), else 0 with the error kind,
// code and text in `result`.
[[nodiscard]] int PerformHttpRequest(const HttpRequestPlan& plan, AccessResult* result);

// Fills the result's error fields (kind, code, text) in one go.
void SetAccessError(AccessResult* result, AccessErrorKind kind, uint32_t code, const char* text);
