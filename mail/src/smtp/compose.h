// Composing one message: the input checks, the envelope, the header lines and
// the body (plain text, or multipart with the attachments in a temporary file).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/tempfile.h"
#include "smtp/smtpserver.h"

namespace postwick {

// The six texts of a send; nullptr means absent.
struct MailInput {
  const char* server = nullptr;
  const char* to = nullptr;
  const char* from = nullptr;
  const char* subject = nullptr;
  const char* body = nullptr;
  const char* attachments = nullptr;
};

inline constexpr std::size_t kMaxFieldLength = 8192;

// Refusals of a line break in a text that becomes one header line or one
// line of a job file: a CR or LF there would start a line of its own.
inline constexpr std::string_view kToLineBreak = "TO field contains a line break";
inline constexpr std::string_view kFromLineBreak = "FROM field contains a line break";
inline constexpr std::string_view kSubjectLineBreak = "SUBJ field contains a line break";
inline constexpr std::string_view kFileLineBreak = "File name contains a line break";

inline bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

inline constexpr std::string_view kBoundary = "PtErOdAcTyL";
inline constexpr std::string_view kMimeHead =
    "MIME-Version: 1.0\r\nX-Mail-Agent: POSTWICK DLL  Jan 26 1999  by Oranel\r\n";

// A message ready for the dialogue.
struct Message {
  std::string sender;                   // the MAIL FROM address; "<>" without a from text
  std::vector<std::string> recipients;  // the RCPT TO addresses, in list order
  std::string header;                   // the header lines that follow the Date line
  std::string body;                     // what follows the header when nothing is attached
  std::unique_ptr<TempFile> multipart;  // with attachments: the body, read from its start
};

// Checks the input in its fixed order and composes the message; server gets
// what the server text names. Returns "" on success, else the failure text.
// Throws std::bad_alloc when memory runs out.
std::string composeMail(const MailInput& in, SmtpServer& server, Message& message);

// "Date:  Www, dd Mmm yyyy hh:mm:ss +hhmm\r\n" for t in the machine's zone.
std::string dateHeader(long long unixTime);

// Turns every CR not followed by LF and every LF not preceded by CR into
// CR LF; a CR LF pair stays as it is.
std::string crlfLines(std::string_view text);

// Inserts a '.' after every LF that is followed by '.'.
std::string dotStuff(std::string_view text);

// Body text as it goes into the message: line ends made CR LF, then dots
// doubled.
std::string bodyLines(std::string_view text);

}  // namespace postwick
