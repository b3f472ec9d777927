#include "smtp/compose.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/base64.h"
#include "codec/jis.h"
#include "files/fileio.h"
#include "files/paths.h"
#include "mime/header.h"
#include "smtp/recipients.h"

namespace postwick {
namespace {

std::vector<std::string_view> splitTabs(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto tab = s.find('\t');
    parts.push_back(s.substr(0, tab));
    if (tab == std::string_view::npos) break;
    s.remove_prefix(tab + 1);
  }
  return parts;
}

struct Attachment {
  std::string_view given;  // the path as the caller wrote it, code page 932
  std::string open;        // the file system's name for it
};

// Appends one attachment part to the multipart file. A file that cannot be
// opened (or is a directory) gives no part.
bool writeAttachment(int out, const Attachment& file) {
  const int in = ::open(file.open.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return true;
  struct stat st {};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return true;
  }
  std::string text = "\r\n--";
  text += kBoundary;
  text += "\r\nContent-Type: application/octet-stream;\r\n name=\"";
  text += encodeSubject(attachmentName(file.given));
  text += "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";

  constexpr std::size_t kBlock = kBase64LineInput * 4096;  // whole lines per block
  std::vector<char> buf(kBlock);
  bool ok = true;
  for (;;) {
    const ssize_t n = readFull(in, buf.data(), kBlock);
    if (n < 0) break;  // a read error ends the part where it stands
    base64AppendLines(text, buf.data(), static_cast<std::size_t>(n));
    if (!writeAllFd(out, text)) {
      ok = false;
      break;
    }
    text.clear();
    if (static_cast<std::size_t>(n) < kBlock) break;
  }
  ::close(in);
  return ok;
}

// The multipart body: the text part, one part per attachment and the closing
// boundary, written to a new temporary file and rewound.
std::string writeMultipart(std::string_view bodyIn, const std::vector<Attachment>& files,
                           std::unique_ptr<TempFile>& out) {
  out = std::make_unique<TempFile>("PWK");
  if (out->fd() < 0) return "cannot open temp file";
  const JisText jis = sjisToJis(bodyIn);
  std::string head(kMimeHead);
  head += "Content-Type: multipart/mixed; boundary=\"";
  head += kBoundary;
  head += "\"\r\n\r\n--";
  head += kBoundary;
  head +=
      jis.doubleBytes ? "\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n" : "\r\nContent-Type: text/plain\r\n";
  head += "Content-Transfer-Encoding: 7bit\r\n\r\n";
  head += bodyLines(jis.bytes);
  bool ok = writeAllFd(out->fd(), head);
  for (const auto& f : files) ok = ok && writeAttachment(out->fd(), f);
  std::string tail = "\r\n--";
  tail += kBoundary;
  tail += "--\r\n";
  ok = ok && writeAllFd(out->fd(), tail);
  if (!ok || ::lseek(out->fd(), 0, SEEK_SET) != 0) return "cannot write temp file";
  return {};
}

// The header lines after the Date line, in their fixed order, and the RCPT
// addresses.
void addressLines(const RecipientList& list, std::string_view encFrom, bool haveFrom, std::string_view encSubject,
                  Message& message) {
  std::vector<std::string> lists[2];  // To, Cc
  std::string replyTo;
  std::vector<std::string> lines;
  for (const auto& r : list.entries) {
    switch (r.kind) {
      case Kind::To:
      case Kind::Cc:
      case Kind::Bcc: {
        std::string enc = encodeAddress(r.text);
        message.recipients.push_back(envelopeAddress(enc));
        // Blind copies get their RCPT only: a Bcc header would show every
        // recipient whom the sender meant to hide.
        if (r.kind != Kind::Bcc) lists[static_cast<int>(r.kind) - 1].push_back(std::move(enc));
        break;
      }
      case Kind::ReplyTo: replyTo = encodeAddress(r.text); break;
      case Kind::HeaderLine: lines.push_back(encodeHeaderItem(r.text).substr(1)); break;
    }
  }
  std::string& head = message.header;
  static const char* const kListNames[] = {"To: ", "Cc: "};
  for (int k = 0; k < 2; ++k) {
    if (lists[k].empty()) continue;
    head += kListNames[k];
    for (std::size_t i = 0; i < lists[k].size(); ++i) {
      head += i == 0 ? " " : ",\r\n   ";
      head += lists[k][i];
    }
    head += "\r\n";
  }
  if (!replyTo.empty()) head += "Reply-To: " + replyTo + "\r\n";
  for (const auto& h : lines) {
    head += h;
    head += "\r\n";
  }
  if (haveFrom) head += "From: " + std::string(encFrom) + "\r\n";
  head += "Subject: " + std::string(encSubject) + "\r\n";
}

}  // namespace

// Doubles the dot of every line that starts with one, the first line of the
// text included: the text always begins a line of the message, and a lone "."
// there would end the message early and let the rest run as commands.
std::string dotStuff(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  if (!text.empty() && text[0] == '.') out += '.';
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '.') out += '.';
  }
  return out;
}

// A lone CR or LF is a line end to some servers and not to others. Between
// them, a bare LF before "." could end the message early, and the text after
// it would run as commands; so every line end goes out as CR LF.
std::string crlfLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string bodyLines(std::string_view text) { return dotStuff(crlfLines(text)); }

std::string dateHeader(long long unixTime) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(unixTime);
  ::tzset();  // follow changes of the zone while the process runs
  std::tm lt{};
  ::localtime_r(&t, &lt);
  long off = lt.tm_gmtoff / 60;
  const char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[80];
  std::snprintf(buf, sizeof buf, "Date:  %s, %02d %s %d %02d:%02d:%02d %c%02ld%02ld\r\n", kDays[lt.tm_wday % 7],
                lt.tm_mday, kMonths[lt.tm_mon % 12], lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec, sign,
                off / 60, off % 60);
  return buf;
}

std::string composeMail(const MailInput& in, SmtpServer& server, Message& message) {
  message = Message{};

  // Input checks, in this order.
  if (!in.server || !in.to) return "BAD Server or TO field";
  const std::string_view to = in.to;
  if (to.size() > kMaxFieldLength) return "TO field too long";
  const std::string_view from = in.from ? in.from : "";
  if (from.size() > kMaxFieldLength) return "FROM field too long";
  const std::string_view subject = in.subject ? in.subject : "";
  if (subject.size() > kMaxFieldLength) return "SUBJ field too long";
  std::vector<Attachment> files;
  if (in.attachments && *in.attachments) {
    for (auto f : splitTabs(in.attachments)) {
      auto found = findAttachment(f);
      if (!found) return "File notfound  " + std::string(f);
      files.push_back({f, std::move(*found)});
    }
  }
  RecipientList list = parseRecipients(to);
  if (!list.error.empty()) return std::move(list.error);

  // A line break in a header text would start a new header or SMTP command.
  if (hasLineBreak(from)) return std::string(kFromLineBreak);
  if (hasLineBreak(subject)) return std::string(kSubjectLineBreak);
  for (const auto& r : list.entries)
    if (hasLineBreak(r.text)) return std::string(kToLineBreak);
  for (const auto& f : files)
    if (hasLineBreak(f.given)) return std::string(kFileLineBreak);

  if (std::string why = parseSmtpServer(in.server, server); !why.empty()) return why;

  // Envelope and header lines.
  const bool haveFrom = !from.empty();
  const std::string encFrom = encodeAddress(from);
  message.sender = haveFrom ? envelopeAddress(encFrom) : std::string("<>");
  addressLines(list, encFrom, haveFrom, encodeSubject(subject), message);

  // Body: plain text in memory, or a multipart temporary file.
  const std::string_view bodyIn = in.body ? in.body : "";
  if (!files.empty()) return writeMultipart(bodyIn, files, message.multipart);
  if (!bodyIn.empty()) {
    const JisText jis = sjisToJis(bodyIn);
    message.body = kMimeHead;
    message.body +=
        jis.doubleBytes ? "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" : "Content-Type: text/plain\r\n\r\n";
    message.body += bodyLines(jis.bytes);
  }
  return {};
}

}  // namespace postwick
