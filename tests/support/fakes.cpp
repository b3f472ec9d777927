/*
 * Implements the scripted fakes and test helpers. Each Ui call records what was asked, then takes
 * its answer from the front of a queue the test filled, with a default when the queue runs dry.
 * TempDir and FileSizeLimit undo their change in the destructor. runInChild forks a process whose
 * only result is the text it sends back through a pipe.
 */
#include "fakes.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"

namespace vantor::test {

// A planned answer is used once. With none left, Yes/No and Yes/No/Cancel boxes get Yes and any
// other box gets Ok.
Answer FakeUi::message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) {
  shown.push_back({text, title, icon, buttons});
  if (!answers.empty()) {
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  return (buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) ? Answer::Yes : Answer::Ok;
}

// An empty queue or a queued nullopt reads as a cancelled dialog.
std::optional<std::string> FakeUi::openFile(const std::string& filter, const std::string& initial) {
  dialogs.push_back("open|" + filter + "|" + initial);
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::optional<std::string> FakeUi::saveFile(const std::string& filter, const std::string& initial) {
  dialogs.push_back("save|" + filter + "|" + initial);
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::optional<std::uint32_t> FakeUi::chooseColour(std::uint32_t colour) {
  colourDialogs.push_back(colour);
  if (colours.empty()) return std::nullopt;
  auto c = colours.front();
  colours.pop_front();
  return c;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
  char* p = mkdtemp(tmpl.data());
  path_ = p ? p : tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission first so that read-only fixtures can be removed.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {

std::string runInChild(const std::function<std::string()>& body, bool dropRoot) {
  int fds[2];
  if (::pipe(fds) != 0) return "<pipe failed>";
  // Flushing before fork keeps text buffered here from being written a second time by the child.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return "<fork failed>";
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    // Groups and gid are changed before uid, because setgid fails once setuid has given up root; a
    // failure becomes the result text instead of running body.
    if (dropRoot && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      out = "<could not drop root>";
    } else {
      try {
        out = body();
      } catch (...) {
        out = "<exception>";
      }
    }
    for (std::size_t done = 0; done < out.size();) {
      ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  // End of file arrives only when the child exits, because the parent closed its own write end
  // above; EINTR retries the read.
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed inside body sends nothing, so the result is just "<child failed>".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "<child failed>";
  return out;
}

}  // namespace

std::string unprivileged(const std::function<std::string()>& body) { return runInChild(body, true); }

std::string inChild(const std::function<std::string()>& body) { return runInChild(body, false); }

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  struct rlimit r {};
  ::getrlimit(RLIMIT_FSIZE, &r);
  oldCur_ = r.rlim_cur;
  // With SIGXFSZ ignored, a write past the soft limit fails with an error instead of ending the
  // process.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  r.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &r);
}

// The limit is restored before the handler, so no write meets the low limit under the default
// handler.
FileSizeLimit::~FileSizeLimit() {
  struct rlimit r {};
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = oldCur_;
  ::setrlimit(RLIMIT_FSIZE, &r);
  std::signal(SIGXFSZ, oldHandler_);
}

// A missing file and an empty one both give "".
std::string slurp(const std::string& path) { return readBytes(path).value_or(""); }
std::string slurpUtf8(const std::string& path) { return fromCp932(slurp(path)); }

}  // namespace vantor::test
