// The update check's decisions over scripted answers of dpkg and APT; the
// real tools against a local repository are update_apt_repository.
#include <gtest/gtest.h>

#include <map>

#include "update_check.h"

using namespace vantor::update;

// Each case gives an argument and the package and version it must yield, or a null package when
// the argument must be refused.
TEST(UpdateRequest, AddressAndVersion) {
  struct Case {
    const char* argument;
    const char* package;  // nullptr: refused
    const char* version;
  } cases[] = {
      {"apt://vantor:Ver.1.0.0.0", "vantor", "1.0.0.0"},
      {"apt://vantor:Ver.12.3.0.45", "vantor", "12.3.0.45"},
      {"apt://vantor", nullptr, nullptr},                      // no version
      {"http://example.com/v:Ver.1.0.0.0", nullptr, nullptr},  // only the package manager is asked
      {"apt://Vantor:Ver.1.0.0.0", nullptr, nullptr},          // no package name
      {"apt://-o:Ver.1.0.0.0", nullptr, nullptr},              // an option for apt-cache
      {"apt://vantor:Ver.", nullptr, nullptr},
      {"apt://vantor:Ver.1.0;rm", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    auto r = parseRequest(c.argument, &error);
    // A refusal must come with a non-empty error text, and no package or version is compared for
    // it.
    if (!c.package) {
      EXPECT_FALSE(r) << c.argument;
      EXPECT_FALSE(error.empty()) << c.argument;
      continue;
    }
    ASSERT_TRUE(r) << c.argument << ": " << error;
    EXPECT_EQ(r->package, c.package);
    EXPECT_EQ(r->version, c.version);
  }
}

namespace {

// dpkg-query, apt-cache and dpkg as scripted answers, keyed by the command's
// first word; a missing key is a program that cannot be run.
struct Script {
  // Keyed by the first word of the command; a word missing from the map gets a value-initialized
  // CommandResult, which the "no dpkg" and "no apt" cases use as a program that could not be
  // started.
  std::map<std::string, CommandResult> answers;
  // Each command line as asked, with its words joined by single spaces, so the test can check
  // exactly which questions were put.
  std::vector<std::string> calls;
  CommandResult operator()(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    calls.push_back(line);
    // Only argv[0] selects the answer, so dpkg-query -S and dpkg --compare-versions get the same
    // canned result whatever their further arguments.
    auto it = answers.find(argv[0]);
    return it == answers.end() ? CommandResult{} : it->second;
  }
};

// A started command with the given exit status and output and an empty error stream; in the "older
// candidate" case dpkg exits with 1, and the check must then answer UpToDate.
CommandResult ok(std::string out, int status = 0) { return {true, status, std::move(out), ""}; }
// Mimics the policy output: policy("1.0.0", "1.1.0") gives the lines "Installed: 1.0.0" and
// "Candidate: 1.1.0", which the check reads back as installed and candidate.
CommandResult policy(const std::string& installed, const std::string& candidate) {
  return ok("vantor:\n  Installed: " + installed + "\n  Candidate: " + candidate + "\n  Version table:\n");
}

}  // namespace

// An empty policy output counts as not from a package, while an apt-cache that exits with 100 or
// cannot be started counts as a failure.
TEST(UpdateCheck, AnswersFromThePackageManager) {
  const std::string program = "/usr/bin/vantor";
  const CommandResult owned = ok("vantor: /usr/bin/vantor\n");
  struct Case {
    const char* what;
    std::map<std::string, CommandResult> answers;
    Answer answer;
    const char* installed;
    const char* candidate;
  } cases[] = {
      {"newer",
       {{"dpkg-query", owned}, {"apt-cache", policy("1.0.0", "1.1.0")}, {"dpkg", ok("")}},
       Answer::Newer,
       "1.0.0",
       "1.1.0"},
      {"same", {{"dpkg-query", owned}, {"apt-cache", policy("1.0.0", "1.0.0")}}, Answer::UpToDate, "1.0.0", "1.0.0"},
      // A pinned or local older candidate: what is installed is the newest.
      {"older candidate",
       {{"dpkg-query", owned}, {"apt-cache", policy("1.2.0", "1.1.0")}, {"dpkg", ok("", 1)}},
       Answer::UpToDate,
       "1.2.0",
       "1.1.0"},
      {"no candidate",
       {{"dpkg-query", owned}, {"apt-cache", policy("1.0.0", "(none)")}},
       Answer::UpToDate,
       "1.0.0",
       "(none)"},
      // Nobody owns the program: a build tree, a copy.
      {"no owner",
       {{"dpkg-query", {true, 1, "", "dpkg-query: no path found matching pattern /usr/bin/vantor\n"}}},
       Answer::NotFromPackage,
       "",
       ""},
      {"another owner", {{"dpkg-query", ok("other, tools: /usr/bin/vantor\n")}}, Answer::NotFromPackage, "", ""},
      {"diverted only",
       {{"dpkg-query", ok("diversion by vantor from: /usr/bin/vantor\n")}},
       Answer::NotFromPackage,
       "",
       ""},
      {"no dpkg", {}, Answer::NotFromPackage, "", ""},
      {"owned, with arch",
       {{"dpkg-query", ok("vantor:amd64: /usr/bin/vantor\n")}, {"apt-cache", policy("1.0.0", "1.0.0")}},
       Answer::UpToDate,
       "1.0.0",
       "1.0.0"},
      {"apt unknown", {{"dpkg-query", owned}, {"apt-cache", ok("")}}, Answer::NotFromPackage, "", ""},
      {"apt fails",
       {{"dpkg-query", owned}, {"apt-cache", {true, 100, "", "E: Could not open lock file\n"}}},
       Answer::Failed,
       "",
       ""},
      {"no apt", {{"dpkg-query", owned}}, Answer::Failed, "", ""},
  };
  for (const Case& c : cases) {
    // A fresh script for each case, so the calls recorded belong to that case alone.
    Script script{c.answers, {}};
    // std::ref hands the script over by reference, so the calls land in this object rather than in
    // a copy the check might make.
    Result r = check({"vantor", "1.0.0.0"}, program, std::ref(script));
    EXPECT_EQ(r.answer, c.answer) << c.what;
    EXPECT_EQ(r.installed, c.installed) << c.what;
    EXPECT_EQ(r.candidate, c.candidate) << c.what;
    // Only questions are asked.
    for (const std::string& call : script.calls)
      EXPECT_TRUE(call.rfind("dpkg-query -S /usr/bin/vantor", 0) == 0 || call == "apt-cache policy vantor" ||
                  call.rfind("dpkg --compare-versions ", 0) == 0)
          << c.what << ": " << call;
  }
}

TEST(UpdateCheck, TextsSayTheAnswerInJapanese) {
  const Request req{"vantor", "1.0.0.0"};
  // The note on the age of the package lists that ends both the up-to-date and the newer-version
  // texts.
  const std::string lists = "（パッケージの一覧は、最後に「apt update」を実行した時点のものです。）";
  EXPECT_EQ(answerText(req, {Answer::UpToDate, "1.0.0", "1.0.0", ""}),
            "お使いのバージョンは最新です。\n\nインストールされているバージョン: 1.0.0\n\n" + lists);
  EXPECT_EQ(answerText(req, {Answer::Newer, "1.0.0", "1.1.0", ""}),
            "新しいバージョン 1.1.0 があります。\n\nインストールされているバージョン: 1.0.0\n\n"
            "更新するには、端末で次のコマンドを実行してください:\n  sudo apt install vantor\n\n" +
                lists);
  EXPECT_EQ(answerText(req, {Answer::NotFromPackage, "", "", "/home/u/build/bin/vantor"}),
            "このプログラムはパッケージからインストールされたものではないため、更新を確認できません。\n"
            "（ビルドしたフォルダーなど、パッケージの外から実行されています。）\n\n"
            "/home/u/build/bin/vantor\nバージョン: 1.0.0.0");
  EXPECT_EQ(answerText(req, {Answer::Failed, "", "", "apt-cache: E: lock"}),
            "更新を確認できませんでした。\n\napt-cache: E: lock");
}

// The shell prints LC_ALL, writes to stderr and exits with 3, proving that output, error and
// status are kept apart and that commands run in the C locale.
TEST(UpdateCheck, CommandsRunInTheCLocaleWithATimeOut) {
  CommandResult r = runCommand({"sh", "-c", "echo \"$LC_ALL\"; echo oops >&2; exit 3"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "C\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_FALSE(runCommand({"no-such-program-for-the-update-check"}).started);
  // A limit of 200, shorter than the five-second sleep, ends the command and reports it as not
  // started, the same as a program that is missing.
  EXPECT_FALSE(runCommand({"sleep", "5"}, 200).started);
}
