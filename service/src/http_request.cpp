// The request procedure of every remote request (see http_request.h).
#include "service/src/http_request.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/net/http/http.h"
#include "platform/win/time.h"
#include "service/src/service_config.h"

namespace {

// Runs one HTTP request to its end. Each turn of the loop builds a new CHttp, lets the plan
// prepare it, sends and receives, then parses a 200 answer, moves on to a redirect's target or
// records an error. One attempt hands the next its URL, the credentials flag and the attempt
// count. Every return of 0 passes through SetAccessError first, so the caller finds the reason in
// the result.
void SetPage(AccessResult* result, const std::string& url) {
  const size_t slash = url.rfind('/');
  const std::string page = slash == std::string::npos ? url : url.substr(slash + 1);
  std::snprintf(result->page, sizeof(result->page), "%s", page.c_str());
}

// Host names compare without regard to case, while the port must match exactly: 443 and 8443 on
// one host are two origins. The cast to unsigned char is needed because tolower is undefined for
// negative values.
bool SameOrigin(const plat::http::UrlParts& a, const plat::http::UrlParts& b) {
  if (a.scheme != b.scheme || a.port != b.port || a.host.size() != b.host.size()) return false;
  for (size_t i = 0; i < a.host.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a.host[i])) != std::tolower(static_cast<unsigned char>(b.host[i]))) {
      return false;
    }
  }
  return true;
}

enum class Redirect { Follow, Refuse };

// Whether a redirect from `from` to `to` may be followed, and whether the server's
// credentials may travel with it.
Redirect CheckRedirect(const std::string& from, const std::string& to, bool* keepCredentials) {
  plat::http::UrlParts source;
  plat::http::UrlParts target;
  if (plat::http::CrackUrl(from, source) != 0) return Redirect::Follow;
  // A target that cannot be cracked (another scheme, a relative path) fails in the
  // next attempt's SendRequest, with the cracking error.
  if (plat::http::CrackUrl(to, target) != 0) return Redirect::Follow;
  // The step down from https to http is the one refused here. The opposite step is followed, but
  // since the scheme differs it costs the credentials below.
  if (source.scheme == plat::http::Scheme::Https && target.scheme == plat::http::Scheme::Http) {
    return Redirect::Refuse;
  }
  // The flag is cleared and never set again, so a later hop back to the first origin does not
  // bring the credentials back.
  if (!SameOrigin(source, target)) *keepCredentials = false;
  return Redirect::Follow;
}

}  // namespace

void SetAccessError(AccessResult* result, AccessErrorKind kind, uint32_t code, const char* text) {
  result->errorKind = kind;
  result->errorCode = code;
  std::snprintf(result->errorText, sizeof(result->errorText), "%s", text);
}

int PerformHttpRequest(const HttpRequestPlan& plan, AccessResult* result) {
  // Must come before the std::string is built, which may not be given a null pointer. A URL of
  // exactly 1024 characters still passes.
  if (plan.url == nullptr || std::strlen(plan.url) > kMaxRequestUrl) {
    SetAccessError(result, kAccessParamOrAnswer, kErrorParam, "param_error");
    return 0;
  }
  std::string url = plan.url;
  bool keepCredentials = true;
  const uint32_t logLevel = GetServiceConfig().LogLevel;

  for (int attempt = 0;; ++attempt) {
    if (plan.cancel && plan.cancel()) {
      char text[64];
      std::snprintf(text, sizeof text, "WinHttpConnect()_0x%08X", plat::http::kErrorOperationCancelled);
      SetAccessError(result, kAccessNotSent, plat::http::kErrorOperationCancelled, text);
      return 0;
    }
    CHttp http;
    http.SetTimeout(plan.timeoutMs);
    http.SetCancel(plan.cancel);
    SetPage(result, url);
    if (logLevel != 0) http.OpenTrace(logLevel);
    if (plan.prepare && plan.prepare(http) == 0) {
      SetAccessError(result, kAccessParamOrAnswer, kErrorParam, "param_error");
      return 0;
    }
    // Has to follow prepare, which runs anew on each fresh object and may set the credentials
    // again.
    if (!keepCredentials) http.ClearCredentials();

    const uint32_t start = plat::TickCount();
    if (http.SendRequest(url.c_str()) == 0) {
      SetAccessError(result, kAccessNotSent, http.ErrorCode(), http.ErrorText());
      return 0;
    }
    if (http.ReceiveResponse() == 0) {
      SetAccessError(result, kAccessNoAnswer, http.ErrorCode(), http.ErrorText());
      return 0;
    }
    // The clock restarts with each attempt, so redirects already followed are not counted.
    // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    result->elapsed = static_cast<int32_t>(plat::TickCount() - start);
    result->status = http.Status();

    if (http.Status() == 200) {
      if (plan.parse && plan.parse(http) == 0) {
        SetAccessError(result, kAccessParamOrAnswer, kErrorInvalidData, "invalid_data");
        return 0;
      }
      result->done = 1;
      return 1;
    }
    const bool redirect = (http.Status() == 301 || http.Status() == 302) && http.Location()[0] != '\0';
    // Attempts 0 and 1 may redirect. A 301 on attempt 2 falls through and is reported as
    // "http_status_code_301", as is a refused redirect with its own status.
    if (redirect && attempt + 1 < kHttpMaxAttempts &&
        CheckRedirect(url, http.Location(), &keepCredentials) == Redirect::Follow) {
      url = std::string(http.Location()).substr(0, kMaxRequestUrl);
      continue;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "http_status_code_%u", http.Status());
    SetAccessError(result, kAccessNoAnswer, kErrorHttpStatus, text);
    return 0;
  }
}
