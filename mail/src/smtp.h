// Sending one message: input checks, composition and the SMTP dialogue.
#pragma once

#include <string>
#include <string_view>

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

struct Timeouts {
    int connectMs = 30000;
    int replyMs = 60000;
};

inline constexpr std::size_t kMaxFieldLength = 8192;
inline constexpr std::size_t kMaxServerText = 255;
inline constexpr std::size_t kMaxReplyText = 79;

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

// Checks, composes and sends. Returns true when the message was handed to
// the server; text then holds the server's last reply line. On failure text
// holds the reason. Throws std::bad_alloc when memory runs out.
bool sendMail(const MailInput& in, std::string& text, const Timeouts& timeouts = {});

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

// Leading decimal number of a reply line, as atoi reads it.
long replyCode(std::string_view line);

}  // namespace postwick
