#include "smtp/relay.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/tempfile.h"

extern char** environ;

namespace postwick {
namespace {

bool empty(const char* s) { return !s || !*s; }

// Full path of an executable regular file called name in a PATH folder.
std::string findOnPath(const char* name) {
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const auto colon = path.find(':');
    const std::string_view dir = colon == 0 || path.empty() ? "." : path.substr(0, colon);
    std::string candidate = std::string(dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return {};
    path.remove_prefix(colon + 1);
  }
}

// Starts program with argv, detached: an intermediate child forks the real
// one and exits at once, so the caller is left with no child to reap. The
// exec failure of the grandchild comes back through a close-on-exec pipe.
bool startDetached(const std::string& program, char* const argv[]) {
  int pipeFd[2];
  if (::pipe2(pipeFd, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::close(pipeFd[0]);
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        int err = errno;
        (void)!::write(pipeFd[1], &err, sizeof err);
      }
      ::_exit(0);
    }
    ::setsid();
    ::execve(program.c_str(), argv, environ);
    int err = errno;
    (void)!::write(pipeFd[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(pipeFd[1]);
  if (child < 0) {
    ::close(pipeFd[0]);
    return false;
  }
  int err = 0;
  ssize_t n;
  do n = ::read(pipeFd[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(pipeFd[0]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
  return n == 0;
}

}  // namespace

std::string relayJob(const RelayInput& in) {
  std::string job;
  const MailInput& m = in.mail;
  for (const char* line : {in.firstLine, m.server, m.to, m.from, m.subject, m.attachments}) {
    if (line) job += line;
    job += "\r\n";
  }
  if (m.body) job += m.body;
  return job;
}

std::string relayMail(const RelayInput& in, std::string* jobPath) {
  const MailInput& m = in.mail;
  if (empty(m.server)) return "Server name invalid";
  if (!m.to || !std::strchr(m.to, '@')) return "To field invalid";
  if (empty(m.from)) return "From field invalid";

  // Every text but the body is one line of the job file. A line break in
  // one of them would move the texts after it to other lines: a subject of
  // "s\r\n/etc/passwd" would make that file the attachment line.
  auto breaks = [](const char* s) { return s && hasLineBreak(s); };
  if (breaks(in.firstLine)) return "First line contains a line break";
  if (breaks(m.server)) return "Server name invalid";
  if (breaks(m.to)) return std::string(kToLineBreak);
  if (breaks(m.from)) return std::string(kFromLineBreak);
  if (breaks(m.subject)) return std::string(kSubjectLineBreak);
  if (breaks(m.attachments)) return std::string(kFileLineBreak);

  TempFile file("BAS");
  if (file.fd() < 0) return "cannot open temp file";
  const std::string job = relayJob(in);
  std::size_t done = 0;
  while (done < job.size()) {
    const ssize_t n = ::write(file.fd(), job.data() + done, job.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done < job.size()) return "cannot write temp file";

  const std::string program = findOnPath(kRelayProgram);
  std::string path = file.path();
  std::string arg0 = kRelayProgram, arg1 = "/d";
  char* argv[] = {arg0.data(), arg1.data(), path.data(), nullptr};
  if (program.empty() || !startDetached(program, argv)) return "Relaysend.exe cannot start";
  file.keep();
  if (jobPath) *jobPath = path;
  return {};
}

}  // namespace postwick
