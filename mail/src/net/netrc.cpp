/*
 * Finds a login and password for a host in a netrc file. findLogin picks the file from
 * kNetrcVariable, else HOME or the passwd entry, refuses it unless it is a regular file of this
 * user with no group or other access and at most 1 MiB, and reads it whole. netrcLookup splits the
 * text into tokens, builds one entry per machine or default, and picks the first machine entry
 * that fits, falling back to the first default. Password copies and the file text are wiped once
 * used.
 */
#include "net/netrc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/fileio.h"

namespace postwick {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// ASCII case only; bytes outside A to Z must match exactly.
bool sameHost(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

class Tokens {
 public:
  explicit Tokens(std::string_view text) : s_(text) {}

  // The next token; false at the end of the text.
  bool next(std::string& token) {
    token.clear();
    while (p_ < s_.size() && blank(s_[p_])) ++p_;
    if (p_ >= s_.size()) return false;
    if (s_[p_] != '"') {
      while (p_ < s_.size() && !blank(s_[p_])) token += s_[p_++];
      return true;
    }
    // Inside quotes \n, \r and \t become control characters and any other escaped character stands
    // for itself.
    ++p_;  // a quoted token, to the closing quote or the end of the text
    while (p_ < s_.size() && s_[p_] != '"') {
      char c = s_[p_++];
      if (c == '\\' && p_ < s_.size()) {
        c = s_[p_++];
        if (c == 'n') c = '\n';
        else if (c == 'r') c = '\r';
        else if (c == 't') c = '\t';
      }
      token += c;
    }
    if (p_ < s_.size()) ++p_;
    return true;
  }

  // Skips the rest of the current line.
  void skipLine() {
    while (p_ < s_.size() && s_[p_] != '\n') ++p_;
  }

  // Skips a macro body: everything up to an empty line.
  void skipMacro() {
    // An empty line here is one holding only spaces, tabs or CRs; p_ is left on its newline or at
    // the end.
    skipLine();
    while (p_ < s_.size()) {
      ++p_;  // the line end
      std::size_t q = p_;
      while (q < s_.size() && s_[q] != '\n' && (s_[q] == '\r' || s_[q] == ' ' || s_[q] == '\t')) ++q;
      if (q >= s_.size() || s_[q] == '\n') {
        p_ = q;
        return;
      }
      p_ = q;
      skipLine();
    }
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
};

struct Entry {
  bool isDefault = false;
  std::string machine;
  std::optional<std::string> login, password;
  ~Entry() {
    if (password) wipe(*password);
  }
};

constexpr off_t kMaxNetrcSize = 1 << 20;

std::string homeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  // If the buffer is too small, getpwuid_r fails and no home is found, so no file is read.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string noPassword(std::string_view user, std::string_view host) {
  return "netrc: no password for " + std::string(user) + " at " + std::string(host);
}

}  // namespace

void wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

Login::~Login() { wipe(password); }
NetrcEntry::~NetrcEntry() { wipe(password); }

std::optional<NetrcEntry> netrcLookup(std::string_view text, std::string_view host, std::string_view user) {
  std::vector<Entry> entries;
  Tokens tokens(text);
  std::string word, value;
  while (tokens.next(word)) {
    // "machine" takes the next token as its name; "default" takes none.
    if (word == "machine" || word == "default") {
      entries.emplace_back();
      entries.back().isDefault = word == "default";
      if (word == "machine" && tokens.next(value)) entries.back().machine = value;
    } else if (word == "login" || word == "password" || word == "account") {
      if (!tokens.next(value)) break;
      // Values before any machine or default are read and dropped, as is every account value; a
      // repeated login or password overwrites the earlier one.
      if (entries.empty() || word == "account") continue;
      (word == "login" ? entries.back().login : entries.back().password) = value;
    } else if (word == "macdef") {
      tokens.skipMacro();
    } else if (!word.empty() && word[0] == '#') {
      tokens.skipLine();
    }
  }
  wipe(value);

  // An empty user fits any entry, and an entry without a login fits any user.
  auto fits = [&](const Entry& e) { return user.empty() || !e.login || *e.login == user; };
  const Entry* chosen = nullptr;
  for (const auto& e : entries)
    if (!e.isDefault && sameHost(e.machine, host) && fits(e)) {
      chosen = &e;
      break;
    }
  // A default is used only when no machine fits, even if it comes first in the file.
  if (!chosen)
    for (const auto& e : entries)
      if (e.isDefault && fits(e)) {
        chosen = &e;
        break;
      }
  if (!chosen) return std::nullopt;
  std::optional<NetrcEntry> out(std::in_place);
  // Without a login in the entry, the requested user is kept.
  out->login = chosen->login.value_or(std::string(user));
  out->hasPassword = chosen->password.has_value();
  if (chosen->password) out->password = *chosen->password;
  return out;
}

std::string findLogin(std::string_view host, std::string_view user, std::optional<Login>& login) {
  login.reset();
  std::string path;
  if (const char* n = std::getenv(kNetrcVariable); n && *n) path = n;
  else if (std::string home = homeFolder(); !home.empty()) path = home + "/.netrc";

  std::string text;
  // Without blocking on the open of a FIFO; only a regular file is read.
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // A missing file or folder means no netrc: text stays empty and the lookup below finds nothing.
  if (fd < 0 && !path.empty() && errno != ENOENT && errno != ENOTDIR)
    return std::string("netrc: cannot open the file (") + std::strerror(errno) + ")";
  if (fd >= 0) {
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0) why = std::string("netrc: cannot read the file (") + std::strerror(errno) + ")";
    else if (!S_ISREG(st.st_mode)) why = "netrc: not a regular file";
    else if (st.st_uid != ::geteuid()) why = "netrc file refused: it belongs to another user";
    else if (st.st_mode & (S_IRWXG | S_IRWXO)) why = "netrc file refused: group or others have access (chmod 600 it)";
    else if (st.st_size > kMaxNetrcSize) why = "netrc file refused: larger than 1 MiB";
    if (why.empty()) {
      text.resize(static_cast<std::size_t>(st.st_size));
      const ssize_t n = readFull(fd, text.data(), text.size());
      // A file that shrank after fstat gives a shorter read, and text is cut to the bytes read.
      if (n < 0) why = std::string("netrc: cannot read the file (") + std::strerror(errno) + ")";
      else text.resize(static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!why.empty()) {
      wipe(text);
      return why;
    }
  }

  auto entry = netrcLookup(text, host, user);
  wipe(text);
  // With no user asked, finding nothing is no failure: an empty text with login left empty.
  if (!entry || (!entry->hasPassword && entry->login.empty()))
    return user.empty() ? std::string() : noPassword(user, host);
  if (!entry->hasPassword) return noPassword(entry->login, host);
  if (entry->login.empty()) return "netrc: no login for " + std::string(host);
  // Filled only when both a login and a password were found.
  login.emplace(entry->login, entry->password);
  return {};
}

}  // namespace postwick
