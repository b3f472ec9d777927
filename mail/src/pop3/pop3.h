// Receiving over POP3: the command as BPOP3 takes it, and one dialogue that
// logs in, carries out the command and logs out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/lines.h"
#include "files/paths.h"
#include "net/endpoint.h"
#include "net/transport.h"

namespace postwick {

inline constexpr int kPop3Port = 110;
inline constexpr std::size_t kMaxCommand = 63;        // characters of a command
inline constexpr std::size_t kMaxStatusLine = 4095;   // a status reply
inline constexpr std::size_t kMaxDataLine = 8191;     // a reply to TOP or RETR, and each line of a message
inline constexpr std::size_t kMaxLoginReply = 60;     // greeting, USER, PASS and QUIT replies are cut to this
inline constexpr std::size_t kMaxHeaderField = 8000;  // a Subject, From or Date field of a listing
inline constexpr int kMaxSaveAll = 255;               // messages of one SAVEALL

// Failure texts beyond the fixed ones.
inline constexpr std::string_view kLineTooLong = "message line too long";

struct Pop3Command {
  enum class Kind { Stat, List, Save, SaveDelete, Delete, SaveAll, SaveAllDelete, Other };
  Kind kind = Kind::Other;
  std::string text;  // upper case
  // Message numbers: for Save, SaveDelete and Delete always a first
  // number (and last = first when there is only one); for List as given.
  bool hasFirst = false, hasLast = false;
  long first = 0, last = 0;
};

// The command upper-cased and matched as BPOP3 matches it; nothing when it
// is not valid ("Invalid COMMAND field").
std::optional<Pop3Command> parsePop3Command(std::string_view text);

// The texts of a BPOP3 call; nullptr means absent.
struct Pop3Input {
  const char* server = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;
  const char* command = nullptr;
  const char* directory = nullptr;
  bool haveArray = true;  // the caller gave a string array
};

// Checks the input in BPOP3's order; "" when it may go on, else the failure
// text. On success the command, server and folder are filled in.
std::string checkPop3(const Pop3Input& in, Pop3Command& command, Endpoint& server, Folder& folder);

// Checks, then runs the dialogue over a new socket (or over transport).
// Returns the count; lines has that many entries. text gets the failure
// texts, or "%d message(s) deleted" for a DELE command.
int receiveMail(const Pop3Input& in, ResultLines& lines, std::string& text, const Timeouts& timeouts = {});
int receiveMail(const Pop3Input& in, LineTransport& transport, ResultLines& lines, std::string& text,
                const Timeouts& timeouts = {});

// The dialogue alone, for input that passed the checks.
int pop3Dialogue(LineTransport& transport, const Endpoint& server, std::string_view user, std::string_view password,
                 const Pop3Command& command, const Folder& folder, ResultLines& lines, std::string& text,
                 const Timeouts& timeouts = {});

// The listing line of a message, from the lines of its TOP reply (dots
// undone), taken one at a time: the first Subject, From and Date header
// fields (names in any case) with their continuation lines, each at most
// 8000 characters, decoded, the date normalised, joined by tabs.
class HeaderListing {
 public:
  void add(std::string_view line);
  // Nothing when the header holds none of the three fields.
  std::optional<std::string> line() const;

 private:
  enum Field { kSubject, kFrom, kDate, kNone };
  std::optional<std::string> fields_[3];
  Field current_ = kNone;  // the field that a continuation line extends
  bool inHeader_ = true;
};

}  // namespace postwick
