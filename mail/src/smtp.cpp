#include "smtp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base64.h"
#include "header.h"
#include "jis.h"
#include "paths.h"
#include "recipients.h"
#include "socket.h"
#include "tempfile.h"

namespace postwick {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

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

// Reply rule: accepted when the leading number is the expected code, and a
// "220" line is accepted whatever was expected.
bool accepted(std::string_view line, long code) {
    return replyCode(line) == code || startsWith(line, "220");
}

bool writeAllFd(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until buf is full or the file ends; returns the count, -1 on error.
ssize_t readFull(int fd, char* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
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
    struct stat st{};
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

struct Failure {
    std::string text;
};

std::string statusText(LineSocket::Status s) {
    switch (s) {
    case LineSocket::Status::Timeout: return "No reply from server (time-out)";
    case LineSocket::Status::Closed: return "Server closed the connection";
    default: return "Connection to server failed";
    }
}

std::string failedReply(const std::string& line) {
    return line.empty() ? std::string("Empty reply from server") : line;
}

class Dialogue {
public:
    Dialogue(LineSocket& s, const Timeouts& t) : sock_(s), t_(t) {}

    void send(std::string_view text) {
        sock_.write(text);
        if (auto st = sock_.flush(t_.replyMs); st != LineSocket::Status::Ok)
            throw Failure{st == LineSocket::Status::Timeout ? "Server does not take data (time-out)"
                                                           : statusText(st)};
    }
    std::string read() {
        std::string line;
        if (auto st = sock_.readLine(line, t_.replyMs); st != LineSocket::Status::Ok)
            throw Failure{statusText(st)};
        if (line.size() > kMaxReplyText) line.resize(kMaxReplyText);
        return line;
    }
    void expect(long code) {
        std::string line = read();
        if (!accepted(line, code)) throw Failure{failedReply(line)};
    }

private:
    LineSocket& sock_;
    const Timeouts& t_;
};

}  // namespace

long replyCode(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (v > 100000000) return -1;  // far beyond any reply code
        v = v * 10 + (s[i] - '0');
    }
    return neg ? -v : v;
}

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
    std::snprintf(buf, sizeof buf, "Date:  %s, %02d %s %d %02d:%02d:%02d %c%02ld%02ld\r\n",
                  kDays[lt.tm_wday % 7], lt.tm_mday, kMonths[lt.tm_mon % 12], lt.tm_year + 1900,
                  lt.tm_hour, lt.tm_min, lt.tm_sec, sign, off / 60, off % 60);
    return buf;
}

bool sendMail(const MailInput& in, std::string& text, const Timeouts& timeouts) {
    text.clear();
    auto fail = [&](std::string why) {
        text = std::move(why);
        return false;
    };

    // Input checks, in this order.
    if (!in.server || !in.to) return fail("BAD Server or TO field");
    const std::string_view to = in.to;
    if (to.size() > kMaxFieldLength) return fail("TO field too long");
    const std::string_view from = in.from ? in.from : "";
    if (from.size() > kMaxFieldLength) return fail("FROM field too long");
    const std::string_view subject = in.subject ? in.subject : "";
    if (subject.size() > kMaxFieldLength) return fail("SUBJ field too long");
    std::vector<Attachment> files;
    if (in.attachments && *in.attachments) {
        for (auto f : splitTabs(in.attachments)) {
            auto found = findAttachment(f);
            if (!found) return fail("File notfound  " + std::string(f));
            files.push_back({f, std::move(*found)});
        }
    }
    RecipientList list = parseRecipients(to);
    if (!list.error.empty()) return fail(std::move(list.error));

    // A line break in a header text would start a new header or SMTP command.
    if (hasLineBreak(from)) return fail(std::string(kFromLineBreak));
    if (hasLineBreak(subject)) return fail(std::string(kSubjectLineBreak));
    for (const auto& r : list.entries)
        if (hasLineBreak(r.text)) return fail(std::string(kToLineBreak));
    for (const auto& f : files)
        if (hasLineBreak(f.given)) return fail(std::string(kFileLineBreak));

    // Server text: host, optionally a TAB and the port.
    std::string_view server = in.server;
    if (server.size() > kMaxServerText) server = server.substr(0, kMaxServerText);
    long port = 25;
    std::string host(server);
    if (const auto tab = server.find('\t'); tab != std::string_view::npos) {
        host.assign(server.substr(0, tab));
        port = replyCode(server.substr(tab + 1));
    }
    if (port < 1 || port > 65535) return fail("Invalid port number");

    // Header texts.
    const bool haveFrom = !from.empty();
    const std::string encFrom = encodeAddress(from);
    const std::string encSubject = encodeSubject(subject);

    // Body: plain text in memory, or a multipart temporary file.
    const std::string_view bodyIn = in.body ? in.body : "";
    std::string body;
    std::unique_ptr<TempFile> multipart;
    if (!files.empty()) {
        multipart = std::make_unique<TempFile>("PWK");
        if (multipart->fd() < 0) return fail("cannot open temp file");
        const JisText jis = sjisToJis(bodyIn);
        std::string head(kMimeHead);
        head += "Content-Type: multipart/mixed; boundary=\"";
        head += kBoundary;
        head += "\"\r\n\r\n--";
        head += kBoundary;
        head += jis.doubleBytes ? "\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
                                : "\r\nContent-Type: text/plain\r\n";
        head += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        head += bodyLines(jis.bytes);
        bool ok = writeAllFd(multipart->fd(), head);
        for (const auto& f : files) ok = ok && writeAttachment(multipart->fd(), f);
        std::string tail = "\r\n--";
        tail += kBoundary;
        tail += "--\r\n";
        ok = ok && writeAllFd(multipart->fd(), tail);
        if (!ok || ::lseek(multipart->fd(), 0, SEEK_SET) != 0) return fail("cannot write temp file");
    } else if (!bodyIn.empty()) {
        const JisText jis = sjisToJis(bodyIn);
        body = kMimeHead;
        body += jis.doubleBytes ? "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
                                : "Content-Type: text/plain\r\n\r\n";
        body += bodyLines(jis.bytes);
    }

    LineSocket sock;
    if (auto st = sock.connect(host, static_cast<int>(port), timeouts.connectMs);
        st != LineSocket::Status::Ok)
        return fail(st == LineSocket::Status::Timeout ? "Cant't connect Server (time-out)"
                                                      : "Cant't connect Server");
    Dialogue d(sock, timeouts);
    try {
        d.expect(220);

        d.send("HELO Postwick.DLL\r\n");
        for (;;) {
            std::string line = d.read();
            if (startsWith(line, "250")) break;
            if (!startsWith(line, "220")) throw Failure{failedReply(line)};
        }

        d.send("MAIL FROM: " + (haveFrom ? envelopeAddress(encFrom) : std::string("<>")) + "\r\n");
        d.expect(250);

        std::vector<std::string> lists[3];  // To, Cc, Bcc
        std::string replyTo;
        std::vector<std::string> headerLines;
        for (const auto& r : list.entries) {
            switch (r.kind) {
            case Kind::To:
            case Kind::Cc:
            case Kind::Bcc: {
                std::string enc = encodeAddress(r.text);
                d.send("RCPT TO: " + envelopeAddress(enc) + "\r\n");
                d.expect(250);
                lists[static_cast<int>(r.kind) - 1].push_back(std::move(enc));
                break;
            }
            case Kind::ReplyTo: replyTo = encodeAddress(r.text); break;
            case Kind::HeaderLine:
                headerLines.push_back(encodeHeaderItem(r.text).substr(1));
                break;
            }
        }

        d.send("DATA\r\n");
        const std::string dataReply = d.read();
        if (!accepted(dataReply, 354) && !startsWith(dataReply, "250"))
            throw Failure{failedReply(dataReply)};

        std::string head = dateHeader(static_cast<long long>(std::time(nullptr)));
        // Blind copies get their RCPT only: a Bcc header would show every
        // recipient whom the sender meant to hide.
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
        for (const auto& h : headerLines) {
            head += h;
            head += "\r\n";
        }
        if (haveFrom) head += "From: " + encFrom + "\r\n";
        head += "Subject: " + encSubject + "\r\n";

        if (multipart) {
            d.send(head);
            // The bytes on the wire are the same whatever the block size;
            // large blocks spare system calls on big attachments.
            static thread_local char block[65536];
            for (;;) {
                const ssize_t n = readFull(multipart->fd(), block, sizeof block);
                if (n < 0) throw Failure{"cannot read temp file"};
                if (n == 0) break;
                d.send(std::string_view(block, static_cast<std::size_t>(n)));
            }
        } else {
            head += body;
            d.send(head);
        }

        if (!startsWith(dataReply, "354")) {
            std::string line = d.read();
            if (!accepted(line, 250) && !startsWith(line, "354")) {
                sock.write("QUIT\r\n");
                sock.flush(timeouts.replyMs);
                throw Failure{failedReply(line)};
            }
        }

        d.send("\r\n.\r\n");
        std::string last = d.read();  // a refused message still counts as handed over
        sock.write("QUIT\r\n");
        sock.flush(timeouts.replyMs);
        text = std::move(last);
        return true;
    } catch (Failure& f) {
        return fail(std::move(f.text));
    }
}

}  // namespace postwick
