// The HTTP client's pure parts: form encoding, URL cracking into host, port and object
// path, query strings, form and multipart bodies, the access-log masking, the random
// boundary source, and the remote server settings and URLs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/net/http/http.h"
#include "service/src/http.h"
#include "service/src/random32.h"
#include "service/src/remote_servers.h"
#include "tests/support/child_process.h"
#include "tests/service/service_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the HTTP client and the remote server settings mostly by handing literal input to one
// function or a fresh CHttp and comparing the exact text that comes back. CHttp gathers state
// across calls, so its tests keep an order: query parameters before SetUrl, method and multipart
// choice before the first body parameter, EndPostData before the body is read. The settings tests
// write a file into a temporary folder, load it into a RemoteServerConfig, and build URLs from
// such a config into fixed-size buffers. The last test starts the service itself as a child
// process and judges it by exit code and output.
TEST(UrlEncodeTest, EncodesAsTheRemoteServersExpect) {
  // A space becomes a plus sign; the slash, ampersand, equals sign and bytes outside printable
  // ASCII become a percent sign and two lowercase hex digits, so the byte 0xFF gives %ff.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b&c", "a+b%26c"},           {"~.-_", "~.-_"}, {"/", "%2f"}, {"AZaz09", "AZaz09"},
      {"\xff\x01=?", "%ff%01%3d%3f"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
  // Null counts as an empty string, so a caller need not test an optional value before encoding
  // it.
  EXPECT_EQ(UrlEncode(nullptr), "");
}

// Added parameters come first, and the URL's own query follows with an ampersand in place of its
// question mark: p=1 with /path?x=2 gives /path?p=1&x=2.
TEST(HttpUrlTest, ObjectPathJoinsTheQueryAndTheUrlsOwn) {
  const struct {
    const char* url;
    const char* param;  // value of "p", or null for no query parameter
    // The name keeps the case it was written in, and an IPv6 address comes back without its
    // brackets.
    const char* host;
    // Follows from the scheme, 80 or 443, unless the URL names a port.
    int port;
    bool secure;
    // A missing path becomes a single slash, and a fragment is dropped because it is not part of a
    // request.
    const char* objectPath;
  } cases[] = {
      {"http://h/path?x=2", "1", "h", 80, false, "/path?p=1&x=2"},
      {"http://h/path", "1", "h", 80, false, "/path?p=1"},
      {"http://h/path?x=2", nullptr, "h", 80, false, "/path?x=2"},
      {"http://h", nullptr, "h", 80, false, "/"},
      {"https://Example.org:8443/a/b", nullptr, "Example.org", 8443, true, "/a/b"},
      {"HTTPS://h/a#fragment", nullptr, "h", 443, true, "/a"},
      {"http://[::1]:8080/v6", "a b", "::1", 8080, false, "/v6?p=a+b"},
  };
  for (const auto& c : cases) {
    CHttp http;
    if (c.param != nullptr) {
      // The value goes before the name. Adding it ahead of SetUrl also shows that setting a URL
      // keeps the query gathered so far.
      ASSERT_EQ(http.AddQueryParam(c.param, "p"), 1);
    }
    ASSERT_EQ(http.SetUrl(c.url), 1) << c.url;
    EXPECT_EQ(http.Host(), c.host) << c.url;
    EXPECT_EQ(http.Port(), c.port) << c.url;
    EXPECT_EQ(http.IsSecure(), c.secure) << c.url;
    EXPECT_EQ(http.ObjectPath(), c.objectPath) << c.url;
  }
}

// The code ending in 2EE6 belongs to the schemes that are not served, file and ftp. The one ending
// in 2EE5 covers malformed URLs: no host, port 0 or 99999, a raw space or line break, or no scheme
// at all.
TEST(HttpUrlTest, RefusedUrlsNameTheCrackingCall) {
  const struct {
    // A raw line break has to be refused because the path goes into the request line: the CR LF
    // row would otherwise begin a header of its own.
    const char* url;
    const char* error;
  } cases[] = {
      {"file:///etc/passwd", "WinHttpCrackUrl()_0x00002EE6"},
      {"ftp://h/x", "WinHttpCrackUrl()_0x00002EE6"},
      {"http://", "WinHttpCrackUrl()_0x00002EE5"},
      {"http://h:99999/", "WinHttpCrackUrl()_0x00002EE5"},
      {"http://h:0/", "WinHttpCrackUrl()_0x00002EE5"},
      {"http://h/a b", "WinHttpCrackUrl()_0x00002EE5"},
      {"http://h/a\r\nX-Injected: 1", "WinHttpCrackUrl()_0x00002EE5"},
      {"/relative/path", "WinHttpCrackUrl()_0x00002EE5"},
  };
  for (const auto& c : cases) {
    CHttp http;
    EXPECT_EQ(http.SetUrl(c.url), 0) << c.url;
    EXPECT_STREQ(http.ErrorText(), c.error) << c.url;
  }
}

TEST(HttpUrlTest, CredentialsInTheUrlAreTaken) {
  plat::http::UrlParts parts;
  // CrackUrl returns 0 for success. The user ends at the first colon, so the password pa:ss keeps
  // the second one.
  ASSERT_EQ(plat::http::CrackUrl("http://user:pa:ss@h:81/x?y#z", parts), 0u);
  EXPECT_EQ(parts.user, "user");
  EXPECT_EQ(parts.password, "pa:ss");
  EXPECT_EQ(parts.host, "h");
  EXPECT_EQ(parts.port, 81);
  EXPECT_EQ(parts.path, "/x");
  // The question mark stays with extra, and the fragment #z ends up in neither path nor extra.
  EXPECT_EQ(parts.extra, "?y");
}

TEST(HttpQueryTest, BuildsAndBoundsTheQueryString) {
  CHttp http;
  // A null value or a null name is refused, and the exact string compared below shows that neither
  // call left anything behind.
  EXPECT_EQ(http.AddQueryParam(nullptr, "a"), 0);
  EXPECT_EQ(http.AddQueryParam("1", nullptr), 0);
  ASSERT_EQ(http.AddQueryParam("1 2", "gid"), 1);
  ASSERT_EQ(http.AddQueryParam("x/y", "mac"), 1);
  EXPECT_EQ(http.QueryString(), "?gid=1+2&mac=x%2fy");

  // 2048 characters in all; a parameter that would pass the bound is refused whole.
  CHttp full;
  const std::string value(2048 - 3, 'v');  // "?a=" + value is exactly 2048
  ASSERT_EQ(full.AddQueryParam(value.c_str(), "a"), 1);
  // "&b=1" would need four more characters. The size checked next shows that no part of it was
  // appended.
  EXPECT_EQ(full.AddQueryParam("1", "b"), 0);
  EXPECT_EQ(full.QueryString().size(), 2048u);
}

TEST(HttpBodyTest, FormBodyJoinsEncodedPairs) {
  CHttp http;
  http.SetMethod(CHttp::kPost);
  // The arguments are the data size, the value, the name and the file data; a plain field passes 0
  // and null for the first and last.
  ASSERT_EQ(http.AddPostParam(0, "1", "a", nullptr), 1);
  ASSERT_EQ(http.AddPostParam(0, "x y&z", "b", nullptr), 1);
  EXPECT_EQ(http.AddPostParam(3, "f", "file", "abc"), 0) << "file data needs a multipart body";
  EXPECT_EQ(http.AddPostParam(0, nullptr, "c", nullptr), 0);
  ASSERT_EQ(http.EndPostData(), 1);  // nothing to close in a form body
  // The refused parameters leave no trace, not even a separator. The ampersand inside a value is
  // encoded, so it cannot be taken for the one between pairs.
  EXPECT_EQ(http.JoinedBody(), "a=1&b=x+y%26z");
}

TEST(HttpBodyTest, MultipartPartsAndBoundary) {
  // The boundary takes its number from Random32, so the seed is set before the object exists and
  // whichever call draws the number gets the first value.
  SeedRandom32(123456789);  // first value 3701687786
  CHttp http;
  http.SetMethod(CHttp::kPost);
  http.SetMultipart(1);
  // The leading zero byte shows that file data is taken by its size and not as a C string.
  const char data[] = {'\x00', '\x01', 'z'};
  ASSERT_EQ(http.AddPostParam(0, "1 2", "gid", nullptr), 1);
  ASSERT_EQ(http.AddPostParam(sizeof(data), "my file", "upfile", data), 1);
  ASSERT_EQ(http.EndPostData(), 1);

  EXPECT_EQ(http.Boundary(), "-----3701687786");
  const std::string b = http.Boundary();
  // The two dashes that open a part come on top of the boundary's own five. Values are
  // form-encoded in a multipart body too, so "1 2" is sent as 1+2.
  const std::string text = "--" + b + "\r\nContent-Disposition: form-data; name=\"gid\"\r\n\r\n1+2\r\n";
  const std::string file = "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"my+file\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           std::string(data, sizeof(data)) + "\r\n";
  const std::string close = "--" + b + "--\r\n";
  // 49 counts the fixed text with its line ends; the boundary, the name and the encoded value come
  // on top. With the 15-character boundary the part has 49 + 15 + 3 + 3 = 70 bytes.
  EXPECT_EQ(text.size(), 49 + b.size() + 3 + 3);
  // The 100 leaves out the CR LF after the data, which is the final 2: 100 + 15 + 6 + 7 + 3 + 2 =
  // 133 bytes.
  EXPECT_EQ(file.size(), 100 + b.size() + 6 + 7 + sizeof(data) + 2);
  EXPECT_EQ(http.JoinedBody(), text + file + close);
}

TEST(Random32Test, FollowsThePublishedSequence) {
  // The seed belongs to no object, so the sequence is shared by the whole process. A test that
  // needs known numbers seeds again and does not depend on what ran before it.
  SeedRandom32(123456789);
  EXPECT_EQ(Random32(), 3701687786u);
  EXPECT_EQ(Random32(), 458299110u);
  EXPECT_EQ(Random32(), 2500872618u);
}

// The header name is matched in either case but only from the start of a line, so
// X-Authorization-Note keeps its value. Eight stars replace the whole value, which also hides the
// length of the credentials.
TEST(MaskSecretsTest, HidesCredentialLinesOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Authorization: Basic dXNlcjpwYXNz\r\nX: 1\r\n", "Authorization: ********\r\nX: 1\r\n"},
      {"proxy-authorization: Basic abc\r\n", "proxy-authorization: ********\r\n"},
      {"Content-Type: text/plain\r\n\r\n", "Content-Type: text/plain\r\n\r\n"},
      {"X-Authorization-Note: fine\r\n", "X-Authorization-Note: fine\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------------
// Remote servers
// ---------------------------------------------------------------------------------

class RemoteServersTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::string& text, std::filesystem::perms perms) {
    const std::filesystem::path file = dir_.path() / "remote_servers.conf";
    // The stream is a temporary, so the file is closed and complete before its mode is set. One
    // name is reused, so a later call replaces the earlier text and mode.
    std::ofstream(file) << text;
    std::filesystem::permissions(file, perms);
    return file;
  }
  testsupport::TempDir dir_;
};

// Spaces around the equals sign are dropped, as the DataServer line shows, and only the first
// equals sign parts name from value, so p@ss=w0rd arrives whole.
TEST_F(RemoteServersTest, ReadsEverySetting) {
  const auto file = Write(
      "# remote servers\n"
      "DataServer = data.example.test\n"
      "MainServer=main.example.test:8443\n"
      "IncomeServer=income.example.test\n"
      "ProxyPageServer=proxy.example.test\n"
      "IncomeUser=abcdefgh\n"
      "IncomePassword=p@ss=w0rd\n"
      "CaFile=/etc/brimo/ca.pem\n"
      "MaxDownloadSize=1048576\n"
      "DhcpReleaseCommand=/usr/sbin/dhclient -r eth0\n"
      "DhcpRenewCommand=/usr/sbin/dhclient -1 eth0\n"
      "DhcpLeaseFile=/var/lib/quillon/eth0.leases\n",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  RemoteServerConfig config;
  std::string error;
  ASSERT_EQ(LoadRemoteServerConfig(file, &config, &error), 1) << error;
  EXPECT_EQ(config.dataServer, "data.example.test");
  EXPECT_EQ(config.mainServer, "main.example.test:8443");
  EXPECT_EQ(config.incomeServer, "income.example.test");
  EXPECT_EQ(config.proxyPageServer, "proxy.example.test");
  EXPECT_EQ(config.incomeUser, "abcdefgh");
  EXPECT_EQ(config.incomePassword, "p@ss=w0rd");
  EXPECT_EQ(config.caFile, "/etc/brimo/ca.pem");
  EXPECT_EQ(config.maxDownloadSize, 1048576u);
  EXPECT_EQ(config.dhcpReleaseCommand, "/usr/sbin/dhclient -r eth0");
  EXPECT_EQ(config.dhcpRenewCommand, "/usr/sbin/dhclient -1 eth0");
  EXPECT_EQ(config.dhcpLeaseFile, "/var/lib/quillon/eth0.leases");
}

TEST_F(RemoteServersTest, RefusesUnsafeOrUnsoundFiles) {
  using P = std::filesystem::perms;
  const P mine = P::owner_read | P::owner_write;
  const struct {
    // BuildRemoteUrls appends a path to the host, so a host that brought its own path and open
    // query would turn the page's path into a query value. A colon in the user is refused because
    // Basic authentication ends the user at the first colon.
    const char* text;
    P perms;
    const char* why;
  } cases[] = {
      {"IncomePassword=secret1\n", mine | P::group_read, "group may read"},
      {"IncomePassword=secret1\n", mine | P::others_read, "others may read"},
      {"Password=secret1\n", mine, "unknown name"},
      {"IncomePassword secret1\n", mine, "no equals sign"},
      {"MainServer=evil.test/path?x=\n", mine, "a host with a path"},
      {"MainServer=\n", mine, "an empty host"},
      {"IncomeUser=us:er\nIncomePassword=secret1\n", mine, "a colon in the user"},
      {"MaxDownloadSize=0\nIncomePassword=secret1\n", mine, "a maximum of nothing"},
      {"MaxDownloadSize=1G\nIncomePassword=secret1\n", mine, "a maximum that is not a number"},
  };
  for (const auto& c : cases) {
    const auto file = Write(c.text, c.perms);
    RemoteServerConfig config;
    // Starting from a filled password makes the last check count: a failed load has to clear it,
    // not just leave it alone.
    config.incomePassword = "left over";
    std::string error;
    EXPECT_EQ(LoadRemoteServerConfig(file, &config, &error), 0) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
    EXPECT_EQ(error.find("secret1"), std::string::npos) << "the password must not be quoted: " << c.why;
    EXPECT_EQ(config.incomePassword, "") << c.why;
  }
}

TEST_F(RemoteServersTest, RefusesAFileOfAnotherOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  // Mode 0600, but its owner could change its hosts and CA file at will.
  const auto file =
      Write("IncomePassword=secret1\n", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Root can still read the file and its mode stays 0600, so the owner is the only ground left for
  // a refusal.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  RemoteServerConfig config;
  std::string error;
  EXPECT_EQ(LoadRemoteServerConfig(file, &config, &error), 0);
  EXPECT_NE(error.find("must be owned by the service's user"), std::string::npos) << error;
  EXPECT_EQ(config.incomePassword, "");
}

// An absent file is a success, and it resets the config: the changed host must be gone afterwards.
TEST_F(RemoteServersTest, MissingFileKeepsTheDefaults) {
  RemoteServerConfig config;
  config.mainServer = "changed";
  std::string error;
  ASSERT_EQ(LoadRemoteServerConfig(dir_.path() / "absent.conf", &config, &error), 1);
  EXPECT_EQ(config.mainServer, RemoteServerConfig{}.mainServer);
  EXPECT_EQ(config.incomePassword, "");
}

TEST_F(RemoteServersTest, UrlsByRole) {
  RemoteServerConfig config;
  config.dataServer = "d.test";
  config.mainServer = "m.test";
  config.incomeServer = "i.test";
  config.proxyPageServer = "p.test";
  // One buffer per page, indexed by the kPage constants.
  char urls[kRemotePageCount][kRemoteUrlSize];

  // The 7 becomes the folder in the alive page's path, and the 0 says that the local server is not
  // disabled, which sends the income pages to their own server.
  ASSERT_EQ(BuildRemoteUrls(config, 7, 0, urls), 1);
  EXPECT_STREQ(urls[kPageAlive], "http://d.test/alive/7/Alive.txt");
  EXPECT_STREQ(urls[kPageGlobalAddress], "http://m.test/alive/i.php");
  EXPECT_STREQ(urls[kPageCertify], "https://m.test/server/certify.php");
  EXPECT_STREQ(urls[kPageCard], "https://m.test/service/card/cardn.cgi");
  EXPECT_STREQ(urls[kPageEventList], "https://m.test/server/data.php");
  EXPECT_STREQ(urls[kPageIncomeGameStatus0], "https://i.test/service/incom/incomAAA.php");
  EXPECT_STREQ(urls[kPageIncomeGameStatus], "https://i.test/service/incom/incomALL.php");
  EXPECT_STREQ(urls[kPageIncomePlayer], "https://i.test/service/incom/incom.php");
  EXPECT_STREQ(urls[kPageResponseTime], "https://m.test/service/respone/respone.php");
  EXPECT_STREQ(urls[kPageUpload], "https://m.test/service/upload/upload.php");

  // With the local server disabled the income pages stay on the main server.
  ASSERT_EQ(BuildRemoteUrls(config, 7, 1, urls), 1);
  EXPECT_STREQ(urls[kPageIncomeGameStatus0], "https://m.test/service/incom/incomAAA.php");
  EXPECT_STREQ(urls[kPageIncomePlayer], "https://m.test/service/incom/incom.php");

  // If kRemoteUrlSize grows, this length has to grow with it, or the URL would fit and the call
  // would succeed.
  config.mainServer = std::string(1100, 'm');
  EXPECT_EQ(BuildRemoteUrls(config, 7, 1, urls), 0) << "a URL that does not fit is refused";
}

TEST_F(RemoteServersTest, ProxyPageCarriesTheUrlAsItStands) {
  RemoteServerConfig config;
  config.proxyPageServer = "p.test";
  char url[kRemoteUrlSize];
  ASSERT_EQ(BuildProxyPageUrl(config, "http://a/b?c=d", url, sizeof(url)), 1);
  // The inner URL is not percent-encoded: its question mark and equals sign stand as they were
  // given.
  EXPECT_STREQ(url, "https://p.test/proxy.php?url=http://a/b?c=d");
  const std::string tooLong(1100, 'x');
  EXPECT_EQ(BuildProxyPageUrl(config, tooLong.c_str(), url, sizeof(url)), 0);
}

TEST(RemoteServersStartTest, TheServiceRefusesASettingsFileOthersMayRead) {
  testsupport::TempRoot root;
  testsupport::WriteServiceRegistry(0);
  const std::filesystem::path file = RemoteServerConfigPath();
  std::ofstream(file) << "IncomePassword=secret1\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::others_read);
  testsupport::ChildProcess service;
  ASSERT_TRUE(service.Start({BRIMO_SERVICE_BIN, "-app"}, {{"QUILLON_EVENT_LOG", (root.path() / "events").string()}}));
  // The service has to stop by itself with this status; the output must then name the mode to set
  // without quoting the password.
  EXPECT_EQ(service.Wait(10000), 255) << service.Output();
  EXPECT_NE(service.Output().find("chmod 600"), std::string::npos) << service.Output();
  EXPECT_EQ(service.Output().find("secret1"), std::string::npos);
}

}  // namespace
