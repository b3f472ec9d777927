/*
 * Runs CurlWebClient and cutWebText against a local test HTTP server and against a closed port. In
 * these cases cutWebText finds a marker, skips a number of characters after it and returns the
 * next count of characters, with each CP932 double-byte character counted as one. For example,
 * "xxABC123.45XYZ" with ABC, 1, 3 skips "1" and gives "23.".
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "http_server.h"
#include "vantor/base/cp932.h"
#include "vantor/web/curl_web_client.h"

using namespace vantor;

TEST(WebClient, CutsFromALongShiftJisPage) {
  test::HttpServer server;
  // Double-byte text before and after the 1024-byte mark.
  std::string page = std::string(1000, ' ') + "計測値一覧：";
  for (int i = 0; i < 40; ++i) page += "温度";
  page += "[米ドル円] 151.25円 以上";
  server.serve("/rate", {200, toCp932(page), ""});
  CurlWebClient client;
  // The marker is followed by " 151.25円". Skipping 1 drops the space, and the next 6 characters
  // are 151.25.
  EXPECT_EQ(cutWebText(client, server.url("/rate"), "[米ドル円]", 1, 6), "151.25");
  EXPECT_EQ(cutWebText(client, server.url("/rate"), "温度", 2, 3), "温度温");
  auto heads = server.heads();
  // Each call made one request, and the first request is checked for the client's User-Agent
  // header.
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NE(heads[0].find("User-Agent: vantor\r\n"), std::string::npos) << heads[0];
}

TEST(WebClient, TheSmallCasesAndNoRequestForZeroCounts) {
  test::HttpServer server;
  server.serve("/p", {200, "xxABC123.45XYZ", ""});
  server.serve("/moved", {302, "", "/p"});
  server.serve("/error", {500, "ABC999 failure", ""});
  CurlWebClient client;
  EXPECT_EQ(cutWebText(client, server.url("/p"), "ABC", 1, 3), "23.");
  EXPECT_EQ(cutWebText(client, server.url("/moved"), "ABC", 1, 3), "23.");  // redirect followed
  EXPECT_EQ(cutWebText(client, server.url("/error"), "ABC", 0, 3), "");     // skip 0: no request
  EXPECT_EQ(cutWebText(client, server.url("/error"), "ABC", 1, 2), "99");   // an error page is text too
  // The count is 1 for /p, 2 for /moved (the 302 and the followed /p), 0 for the skip-0 call and 1
  // for the last call, so 4.
  EXPECT_EQ(server.requests(), 4);
}

TEST(WebClient, ClosedPortGivesEmpty) {
  // A port that was just free: nothing listens there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets bind pick a free port, which getsockname reads back. Closing the socket leaves
  // nothing listening there.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  CurlWebClient client;
  // A failed connection gives an empty string, not an error.
  EXPECT_EQ(client.fetch("http://127.0.0.1:" + std::to_string(port) + "/"), "");
  EXPECT_EQ(cutWebText(client, "http://127.0.0.1:" + std::to_string(port) + "/", "A", 1, 1), "");
}
