#pragma once
// The update check of vantor-update: whether the package manager offers a
// newer version of the program than the one installed. It only asks (dpkg
// and APT, from the package lists as the last "apt update" left them); it
// never installs anything and never reaches the network itself.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantor::update {

// The command line the program hands over: ADDRESS ":Ver." VERSION, where
// ADDRESS is "apt://PACKAGE" and VERSION major.minor.0.revision.
struct Request {
  std::string package;
  std::string version;
};
std::optional<Request> parseRequest(const std::string& argument, std::string* error);

struct CommandResult {
  bool started = false;  // false: the program could not be run (or ran out of time)
  int status = -1;       // exit status
  std::string out;       // standard output
  std::string err;       // standard error
};
// Runs a program (looked up on PATH) with the C locale, so its answers are
// the untranslated ones; at most `timeoutMs`, then it is killed.
CommandResult runCommand(const std::vector<std::string>& argv, int timeoutMs = 30000);
using RunCommand = std::function<CommandResult(const std::vector<std::string>& argv)>;

enum class Answer { UpToDate, Newer, NotFromPackage, Failed };

struct Result {
  Answer answer = Answer::Failed;
  std::string installed;  // the installed package's version
  std::string candidate;  // the version the package manager would install
  std::string detail;     // Failed: what went wrong; NotFromPackage: the program's path
};

// Checks the program at `programPath` (the vantor beside the updater):
// which package owns it (dpkg-query -S), then the installed and candidate
// versions of that package (apt-cache policy), compared by dpkg.
Result check(const Request& request, const std::string& programPath, const RunCommand& run);

// The answer as the user reads it (Japanese, lines separated by "\n").
std::string answerText(const Request& request, const Result& result);
// The window's title.
inline constexpr const char* kTitle = "更新の確認";

}  // namespace vantor::update
