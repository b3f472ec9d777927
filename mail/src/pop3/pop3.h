// Receiving over POP3: the command as BPOP3 takes it, and one dialogue that
// logs in, carries out the command and logs out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/lines.h"
#include "files/paths.h"
#include "net/endpoint.h"
#include "net/serverurl.h"
#include "net/transport.h"

namespace postwick {

inline constexpr int kPop3Port = 110;
inline constexpr int kPop3sPort = 995;
inline constexpr std::size_t kMaxCommand = 63;        // characters of a command
inline constexpr std::size_t kMaxStatusLine = 4095;   // a status reply
inline constexpr std::size_t kMaxDataLine = 8191;     // a reply to TOP or RETR, and each line of a listing
inline constexpr std::size_t kMaxLoginReply = 60;     // greeting, USER, PASS and QUIT replies are cut to this
inline constexpr std::size_t kMaxHeaderField = 8000;  // a Subject, From or Date field of a listing
inline constexpr int kMaxSaveAll = 255;               // messages of one SAVEALL

// How much a server may send for one message, and how slowly.
struct ReceiveLimits {
  std::uint64_t maxMessage = 256ull << 20;  // bytes of a saved message (and of any other reply)
  std::uint64_t minBytesPerSecond = 4096;   // after the first reply wait, on average
};

// Environment variable that sets ReceiveLimits::maxMessage: a number of
// bytes, or of KiB, MiB or GiB with the suffix K, M or G (for example
// "512M"). Anything else leaves the default.
inline constexpr const char* kMaxMessageVariable = "POSTWICK_MAX_MESSAGE_SIZE";

// The size a text of kMaxMessageVariable gives; nothing when it is not one.
std::optional<std::uint64_t> parseMessageSize(std::string_view text);

// The limits with the environment's maximum message size.
ReceiveLimits receiveLimits();

// The server text of BPOP3: the plain "host" or "host TAB port" (port 110),
// or a URL (parseServerAddress):
//   pop3://[user@]host[:port]    STLS, which the server must accept (110)
//   pop3s://[user@]host[:port]   TLS from the first byte (995)
// Returns "" or the failure text.
std::string parsePop3Server(std::string_view text, ServerAddress& server);

// True when the server text is one of the URL forms.
bool isPop3Url(std::string_view text);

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
// text. On success the command, server and folder are filled in. With a
// URL the user and password may be empty (the URL and the netrc file
// supply them).
std::string checkPop3(const Pop3Input& in, Pop3Command& command, ServerAddress& server, Folder& folder);

// Checks, finds the login of a URL, then runs the dialogue over a new
// socket (or over transport). Returns the count; lines has that many
// entries. text gets the failure texts, or "%d message(s) deleted" for a
// DELE command.
int receiveMail(const Pop3Input& in, ResultLines& lines, std::string& text, const Timeouts& timeouts = {},
                const ReceiveLimits& limits = receiveLimits());
int receiveMail(const Pop3Input& in, LineTransport& transport, ResultLines& lines, std::string& text,
                const Timeouts& timeouts = {}, const ReceiveLimits& limits = receiveLimits());

// The dialogue alone, for input that passed the checks: TLS as the server
// address says, USER and PASS, the command, QUIT. The first time-out or
// broken connection ends it at once: nothing more is sent on that
// connection (no QUIT, so the server deletes nothing), and the lines say
// what was saved until then.
int pop3Dialogue(LineTransport& transport, const ServerAddress& server, std::string_view user,
                 std::string_view password, const Pop3Command& command, const Folder& folder, ResultLines& lines,
                 std::string& text, const Timeouts& timeouts = {}, const ReceiveLimits& limits = {});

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
