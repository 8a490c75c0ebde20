// Certification and the news picture: the request to "certify.php" on the main server
// that tells the cabinet who and where it is, the parser of its key lines, the
// download of the news picture the answer names, and the picture's type.
//
// The request is signed: md is the MD5 of the certification constant (a setting,
// remote_servers.h), a random number r and adapter 0's MAC address.
//
// Thread use: the caller's thread (the timer thread or the command thread); nothing
// is shared but the read-only configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "netclient/pipe/reply_payloads.h"
#include "service/src/http.h"

inline constexpr uint32_t kCertErrorBase = 0x21000000;  // or'ed with an "error" number
inline constexpr size_t kCertUrlSize = 1025;

// Picture types of NewsPictureInfo.
inline constexpr int32_t kPictureGif = 2;
inline constexpr int32_t kPictureJpeg = 4;
inline constexpr int32_t kPicturePng = 8;
inline constexpr int32_t kPictureUnknown = -1;

struct CertAnswer {
  AccessResult access;
  StoreInfo store;
  NewsPictureInfo picture;
  bool hasHost = false;
  std::string host;                    // the "host" value as it stands
  char rankingUrl[kCertUrlSize] = {};  // "x-ranking"
  char pictureUrl[kCertUrlSize] = {};  // "x-img"
  uint32_t error = 0;                  // 0, or kCertErrorBase | the "error" number
  uint32_t nextTime = 0;               // seconds ("x-next-time")
};

// Clears the record: the access result initialised, everything else empty or zero.
void InitCertResult(CertAnswer* answer);

// GET certify.php with gid, mac, r and md. 1 when an answer was parsed.
int RequestCertify(CertAnswer* answer, const char* certifyUrl, uint32_t gameKind);

// Reads the answer's "key=value" (or "key: value") lines into the record. 0 when
// there is no body, else 1.
int ParseCertReply(const char* body, size_t length, CertAnswer* answer);

// Fetches the picture named by "x-img" into the news folder (a Windows-style
// configured path) unless it is there already, and fills the picture record. 1 when
// the picture is present or there was none to fetch. The file name is the text after
// the URL's last "/", and must pass IsSafeFileName: anything else is refused
// ("bad_news_url") without touching the disk.
int DownloadNewsPicture(CertAnswer* answer, const char* newsFolder);

// The type of a picture file from its first bytes: kPictureJpeg, kPictureGif,
// kPicturePng, or kPictureUnknown (also for a file of 7 bytes or less, or one that
// cannot be read).
int32_t GetPictureType(const char* fileName, uint64_t fileSize);
