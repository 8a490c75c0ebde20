// HttpSpecial: the pass-through request with which the game has the service fetch a
// URL of its choosing (LCOMMAND_HTTPACCESS_GET_REQUEST and _POST_REQUEST). URL, port,
// proxy, Basic credentials and time-out come from the game's request block; the
// request goes direct, through the named proxy, or through the proxy page of the
// proxy-page server with the URL as its parameter. The answer goes back as it came:
// no redirect is followed, any status is passed on.
//
// Every request ends with a result, the answer or the first error (status 0, the
// platform error code, the tag), so the game always gets its reply; an answer too big
// for one pipe message is such an error.
//
// Thread use: one object per request, on the command thread's stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netclient/pipe/pipe_payloads.h"
#include "service/src/http.h"

class HttpSpecial : public CHttpBase {
 public:
  HttpSpecial();
  ~HttpSpecial() override = default;

  // GET or POST as the block (and, for a POST, its header text and body) says. 1 when
  // an answer was received; in every case Result() is there afterwards.
  int Get(const HttpAccessBlock& block);
  int Post(const HttpPostPayload& request);

  // Prepares URL, port, proxy, credentials and time-out. 0 (with the error result)
  // when the URL cannot be used.
  int SetRequest(const HttpAccessBlock& block);
  // Receives the answer into the result. 1, or 0 with the error result.
  int ReceiveResponse(int32_t tag);
  // The error result, made once (a second call keeps the first); with a call name the
  // error is also kept as the request's (SetError).
  void AllocResult(uint32_t errorCode, const char* callName, int32_t tag);

  bool HasResult() const { return m_result.has_value(); }
  // SCOMMAND_HTTPACCESS_REPLY's payload; empty when there is no result.
  std::vector<uint8_t> ResultPayload() const;
  // The time-out the request was given, in ms.
  uint32_t Timeout() const { return m_timeout; }

 private:
  struct Result {
    std::string header;
    int32_t status = 0;
    int32_t error = 0;
    int32_t tag = 0;
    std::string body;
  };
  int Send(const HttpAccessBlock& block, const std::string& headerText, std::string body);

  std::optional<Result> m_result;
};

// The time-out a pass-through request is given when the game's is negative.
inline constexpr int32_t kPassThroughDefaultTimeoutMs = 15000;
