// SendMail of the real library, bound at run time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "fakes.h"
#include "mail_fixture.h"
#include "vantor/notify/mail_sender.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

// A loopback port that nothing listens on.
int closedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// A library, once loaded, is found by its name for the rest of a process,
// so every test that loads it does so in a child of its own.
using test::inChild;

std::string shown(const MailCallResult& r) { return (r.loaded ? "loaded:" : "missing:") + r.text; }

}  // namespace

TEST(PostwickSender, CallsTheLibraryInTheProgramsFolder) {
  test::TempDir program, system;
  fs::copy_file(POSTWICK_LIBRARY, program.file(kPostwickLibrary));
  const std::string port = std::to_string(closedPort());
  EXPECT_EQ(inChild([&] {
              PostwickSender sender(program.path(), system.path());
              MailArgs args{"127.0.0.1\t" + port, "a@example.com", "v@example.com", "件名", "本文", ""};
              // Nothing listens, and the library says so.
              std::string out = shown(sender.send(args));
              // The library's own checks come back as its texts.
              args.attachments = program.file("無い.txt");
              return out + "|" + shown(sender.send(args));
            }),
            "loaded:Cant't connect Server|loaded:File notfound  " + program.file("無い.txt"));
}

TEST(PostwickSender, LooksInTheSystemFolderAfterTheProgramsFolder) {
  test::TempDir program, system;
  fs::copy_file(POSTWICK_LIBRARY, system.file(kPostwickLibrary));
  EXPECT_EQ(inChild([&] {
              PostwickSender sender(program.path(), system.path());
              return shown(sender.send({"127.0.0.1", "a@example.com", "", "", "", "/無い"}));
            }),
            "loaded:File notfound  /無い");
}

TEST(PostwickSender, SaysWhenNoFolderHoldsTheLibrary) {
  test::TempDir program, system;
  EXPECT_EQ(inChild([&] {
              PostwickSender sender(program.path(), system.path());
              MailCallResult first = sender.send({});
              sender.copyLibraryToSystemFolder();  // nothing to copy
              return shown(first) + "|" + std::to_string(fs::exists(system.file(kPostwickLibrary)));
            }),
            "missing:|0");
}

// An installed program has no library of its own: it asks for the library
// by name, then tries the system folder, and its recovery copies nothing
// (not a file of that name in the working folder either).
TEST(PostwickSender, InstalledProgramAsksByNameThenTheSystemFolder) {
  test::TempDir system, work;
  fs::copy_file(POSTWICK_LIBRARY, work.file(kPostwickLibrary));
  EXPECT_EQ(inChild([&] {
              if (::chdir(work.path().c_str()) != 0) return std::string("chdir");
              PostwickSender sender("", system.path());
              std::string out = shown(sender.send({"127.0.0.1", "a@example.com", "", "", "", "/無い"}));
              sender.copyLibraryToSystemFolder();
              out += "|" + std::to_string(fs::exists(system.file(kPostwickLibrary)));
              fs::copy_file(POSTWICK_LIBRARY, system.file(kPostwickLibrary));
              return out + "|" + shown(sender.send({"127.0.0.1", "a@example.com", "", "", "", "/無い"}));
            }),
            "missing:|0|loaded:File notfound  /無い");
}

class MissingLibrary : public test::MailFixture {};

TEST_F(MissingLibrary, GivesErrAndTheLogEntriesAfterOneCopyAndRetry) {
  // The program's folder holds a file of that name that is no library.
  test::TempDir system;
  ASSERT_TRUE(writeBytesAtomic(dir.file(kPostwickLibrary), "not a library"));
  std::string result = inChild([&] {
    PostwickSender real(dir.path(), system.path() + "/lib");
    Notifier n(notifierContext(), real);
    std::string r;
    n.send("件名", "本文", [&](const std::string& text) { r = text; });
    n.finish();
    // What the parent cannot see: the message box.
    return r + "|" + (ui.shown.size() == 1 ? ui.shown[0].text : "<" + std::to_string(ui.shown.size()) + " boxes>");
  });
  const std::string error =
      "「POSTWICK.DLL」ファイルが見つかりませんのでE-Mailによる通知ができません。\r\n"
      "\\POSTWICK.DLLをシステムフォルダにコピーして再送信しましたが、出来ませんでした";
  EXPECT_EQ(result, "Err:" + error + "|" + error);
  EXPECT_EQ(test::slurp(system.path() + "/lib/" + kPostwickLibrary), "not a library");  // the copy
  auto log = logMessages();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "2024/03/05 7:08:09:メール送信(127.0.0.1\t2525,a@example.com,vantor@example.com,件名,本文)");
  EXPECT_EQ(log[1],
            "2024/03/05 7:08:09:メール送信でエラーがありました:「POSTWICK.DLL」ファイルが見つかりませんので"
            "E-Mailによる通知ができません。");
  EXPECT_EQ(log[2], "\\POSTWICK.DLLをシステムフォルダにコピーして再送信しましたが、出来ませんでした");
}
