#include "vantor/notify/mail_sender.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "postwick.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"

namespace vantor {

namespace {

using SendMailFn = decltype(&::SendMail);
using FreeStringFn = decltype(&::PwkFreeString);
using StringLengthFn = decltype(&::PwkStringLength);

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::string defaultSystemFolder() { return joinPath(homeFolder(), ".local/lib/vantor"); }

PostwickSender::PostwickSender(std::string programFolder, std::string systemFolder)
    : programFolder_(std::move(programFolder)), systemFolder_(std::move(systemFolder)) {}

// The library stays loaded to the end of the process: a send of another
// sender object may still be using it.
PostwickSender::~PostwickSender() = default;

bool PostwickSender::bind() {
  if (sendMail_) return true;
  const std::string system = joinPath(systemFolder_, kPostwickLibrary);
  // An installed program asks for its installed library first.
  const std::vector<std::string> candidates =
      programFolder_.empty()
          ? std::vector<std::string>{kPostwickLibrary, system}
          : std::vector<std::string>{joinPath(programFolder_, kPostwickLibrary), system, kPostwickLibrary};
  for (const std::string& path : candidates) {
    // A path with a slash is only that file; the bare name asks the linker.
    if (path.find('/') != std::string::npos && !fileExists(path)) continue;
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) continue;
    void* send = ::dlsym(h, "SendMail");
    void* free = ::dlsym(h, "PwkFreeString");
    void* length = ::dlsym(h, "PwkStringLength");
    if (send && free && length) {
      handle_ = h;
      sendMail_ = send;
      freeString_ = free;
      stringLength_ = length;
      return true;
    }
    ::dlclose(h);
  }
  return false;
}

MailCallResult PostwickSender::send(const MailArgs& args) {
  std::lock_guard lock(mutex_);
  if (!bind()) return {false, ""};
  const std::string server = toCp932(args.server), to = toCp932(args.to), from = toCp932(args.from),
                    subject = toCp932(args.subject), body = toCp932(args.body), attachments = toCp932(args.attachments);
  const char* s = server.c_str();
  const char* t = to.c_str();
  const char* f = from.c_str();
  const char* j = subject.c_str();
  const char* b = body.c_str();
  const char* a = attachments.c_str();
  PwkString result = reinterpret_cast<SendMailFn>(sendMail_)(&s, &t, &f, &j, &b, &a);
  if (!result) return {true, "SendMail returned no result (out of memory)"};
  std::string bytes(result, reinterpret_cast<StringLengthFn>(stringLength_)(result));
  reinterpret_cast<FreeStringFn>(freeString_)(result);
  return {true, fromCp932(bytes)};
}

void PostwickSender::copyLibraryToSystemFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (programFolder_.empty()) return;  // an installed program has no copy of its own
  const fs::path from = fs::path(programFolder_) / kPostwickLibrary;
  const fs::path to = fs::path(systemFolder_) / kPostwickLibrary;
  if (!fs::is_regular_file(from, ec)) return;
  fs::create_directories(systemFolder_, ec);
  // Through a temporary name, so that no half-copied library is ever found.
  const fs::path part = to.string() + ".part";
  if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) return;
  fs::rename(part, to, ec);
  if (ec) fs::remove(part, ec);
}

}  // namespace vantor
