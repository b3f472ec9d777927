#include "update_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

extern char** environ;

namespace vantor::update {

namespace {

constexpr std::string_view kScheme = "apt://";
constexpr std::string_view kVersionMark = ":Ver.";

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// At least two characters, the first a letter or digit, and each one a lowercase letter, digit,
// '+', '-' or '.'. An uppercase first letter passes the first test but fails the loop.
bool validPackageName(const std::string& name) {
  if (name.size() < 2 || !(std::isalnum(static_cast<unsigned char>(name[0])))) return false;
  for (char c : name)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '+' ||
          c == '-' || c == '.'))
      return false;
  return true;
}

// "Installed:" or "Candidate:" of apt-cache policy's first block.
std::string policyField(const std::string& out, const std::string& field) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    // The first trimmed line starting with the field wins, and its value is the rest trimmed: "
    // Installed: 1.2-1" gives "1.2-1".
    if (line.rfind(field, 0) == 0) return trim(line.substr(field.size()));
  }
  return "";
}

std::string firstLine(const std::string& text) { return trim(text.substr(0, text.find('\n'))); }

}  // namespace

std::optional<Request> parseRequest(const std::string& argument, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Request> {
    if (error) *error = why;
    return std::nullopt;
  };
  const std::size_t mark = argument.rfind(kVersionMark);
  if (mark == std::string::npos) return fail("no \":Ver.\" in " + argument);
  const std::string address = argument.substr(0, mark), version = argument.substr(mark + kVersionMark.size());
  if (address.rfind(kScheme, 0) != 0) return fail("the address is not apt://PACKAGE: " + address);
  Request r{address.substr(kScheme.size()), version};
  if (!validPackageName(r.package)) return fail("not a package name: " + r.package);
  if (r.version.empty() || r.version.find_first_not_of("0123456789.") != std::string::npos)
    return fail("not a version: " + r.version);
  return r;
}

CommandResult runCommand(const std::vector<std::string>& argv, int timeoutMs) {
  CommandResult result;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // The child reads /dev/null and gets LC_ALL=C, with LC_ALL and LANGUAGE dropped from the
  // inherited environment, so the fields parsed later arrive as untranslated C-locale text.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0 && std::strncmp(*e, "LANGUAGE=", 9) != 0) env.emplace_back(*e);
  env.emplace_back("LC_ALL=C");
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int open = 2;
  bool timedOut = false;
  // Both pipes are drained together until each reaches end of file, so a child that fills one pipe
  // does not stall while the other is being read.
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe's fd is -1, which poll ignores. POLLHUP also counts, so end of file is seen.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        into[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  // On timeout the child is killed before waitpid, so waitpid cannot block on it; the result then
  // keeps started false along with whatever output came.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (timedOut) return result;
  result.started = true;
  // A child ended by a signal reports 128 plus the signal number.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

Result check(const Request& request, const std::string& programPath, const RunCommand& run) {
  Result r;
  // Which package owns the program: none (a build tree, a copy) means it
  // was not installed from a package, whatever else is installed.
  const CommandResult owner = run({"dpkg-query", "-S", programPath});
  bool owned = false;
  if (owner.started && owner.status == 0) {
    std::istringstream in(owner.out);
    std::string line;
    // Lines look like "vantor:amd64: /usr/bin/vantor", possibly with several comma-separated
    // packages before the path. The first ": " splits names from the path, diversion lines are
    // skipped, and only an exact path match counts.
    while (std::getline(in, line)) {
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos || line.rfind("diversion by ", 0) == 0) continue;
      if (trim(line.substr(colon + 2)) != programPath) continue;
      std::istringstream names(line.substr(0, colon));
      std::string name;
      while (std::getline(names, name, ',')) {
        name = trim(name);
        // An architecture suffix after ':' is cut off before the name is compared with the
        // requested package.
        if (name.substr(0, name.find(':')) == request.package) owned = true;
      }
    }
  }
  // A failed dpkg-query, a non-zero status included, also lands here.
  if (!owned) {
    r.answer = Answer::NotFromPackage;
    r.detail = programPath;
    return r;
  }
  const CommandResult policy = run({"apt-cache", "policy", request.package});
  if (!policy.started || policy.status != 0) {
    // answer stays as Result sets it. The detail is the first line of standard error, or of
    // standard output when error is empty.
    r.detail = policy.started ? "apt-cache: " + firstLine(policy.err.empty() ? policy.out : policy.err)
                              : "apt-cache を実行できませんでした";
    return r;
  }
  r.installed = policyField(policy.out, "Installed:");
  r.candidate = policyField(policy.out, "Candidate:");
  if (r.installed.empty() || r.installed == "(none)") {
    r.answer = Answer::NotFromPackage;
    r.detail = programPath;
    return r;
  }
  // A missing or equal candidate is taken as up to date without asking dpkg.
  if (r.candidate.empty() || r.candidate == "(none)" || r.candidate == r.installed) {
    r.answer = Answer::UpToDate;
    return r;
  }
  const CommandResult newer = run({"dpkg", "--compare-versions", r.candidate, "gt", r.installed});
  // dpkg --compare-versions exits 0 when the relation holds and 1 when it does not; any other
  // status is a failure.
  if (!newer.started || (newer.status != 0 && newer.status != 1)) {
    r.detail = "dpkg --compare-versions: " + firstLine(newer.err);
    return r;
  }
  r.answer = newer.status == 0 ? Answer::Newer : Answer::UpToDate;
  return r;
}

// Answer::Failed breaks out of the switch to the final failure text with detail; NotFromPackage
// adds the path and the requested version.
std::string answerText(const Request& request, const Result& r) {
  const std::string lists = "（パッケージの一覧は、最後に「apt update」を実行した時点のものです。）";
  switch (r.answer) {
    case Answer::UpToDate:
      return "お使いのバージョンは最新です。\n\nインストールされているバージョン: " + r.installed + "\n\n" + lists;
    case Answer::Newer:
      return "新しいバージョン " + r.candidate + " があります。\n\nインストールされているバージョン: " + r.installed +
             "\n\n更新するには、端末で次のコマンドを実行してください:\n  sudo apt install " + request.package + "\n\n" +
             lists;
    case Answer::NotFromPackage:
      return "このプログラムはパッケージからインストールされたものではないため、更新を確認できません。\n"
             "（ビルドしたフォルダーなど、パッケージの外から実行されています。）\n\n" +
             r.detail + "\nバージョン: " + request.version;
    case Answer::Failed: break;
  }
  return "更新を確認できませんでした。\n\n" + r.detail;
}

}  // namespace vantor::update
