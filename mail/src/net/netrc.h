// Logins from a netrc file, the place where curl and other mail tools keep
// them: "machine HOST login USER password PASS", and "default".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace postwick {

// A login and its password; the password is overwritten when it goes.
struct Login {
  std::string user;
  std::string password;

  Login() = default;
  Login(std::string u, std::string p) : user(std::move(u)), password(std::move(p)) {}
  Login(const Login&) = delete;
  Login& operator=(const Login&) = delete;
  Login(Login&&) = default;
  Login& operator=(Login&&) = default;
  ~Login();
};

// Overwrites the bytes of s, then empties it.
void wipe(std::string& s);

// What a netrc text says for host.
struct NetrcEntry {
  std::string login;     // "" when the entry names none
  std::string password;  // "" when the entry names none
  bool hasPassword = false;
  ~NetrcEntry();
};

// Looks host up in the text of a netrc file. Tokens are separated by blanks
// and line ends; a token may be quoted ("a b", with \" \\ \n \r \t inside).
// Where a keyword is due, "#" starts a comment to the end of the line;
// "macdef NAME" skips its macro up to the next empty line; "account" and
// unknown words are passed over. The first "machine" entry for host (host
// names compared without regard to case) counts, else the first "default"
// entry. With user not empty, only entries whose login is user or that name
// no login count.
std::optional<NetrcEntry> netrcLookup(std::string_view text, std::string_view host, std::string_view user);

// Environment variable that names the netrc file instead of ~/.netrc.
inline constexpr const char* kNetrcVariable = "NETRC";

// Finds the login for host in the netrc file (the file named by NETRC,
// else ~/.netrc). user is the login the server text names, or "". Returns ""
// with login set, or with login empty when neither a user was named nor an
// entry found (no file is no entry); else the failure text. A file that
// another user owns or that its group or others may access is refused
// before it is read.
std::string findLogin(std::string_view host, std::string_view user, std::optional<Login>& login);

}  // namespace postwick
