/*
 * Builds header texts for sending and reads those of received mail. To send, text is converted
 * from Shift_JIS to ISO-2022-JP, and jisChunks cuts the JIS so that every piece opens and closes
 * its own double-byte run. encodedWords then wraps each piece as a base64 encoded-word.
 * encodeSubject, encodeAddress and encodeHeaderItem choose which part of a text is wrapped, and
 * envelopeAddress takes the SMTP address back out. To read, decodeHeader yields Shift_JIS,
 * decodeHeaderUtf8 and parameterUtf8 yield UTF-8, and normaliseDate rewrites a Date line.
 */
#include "mime/header.h"

#include <algorithm>
#include <cstdio>

#include "base/ascii.h"
#include "codec/base64.h"
#include "codec/charset.h"
#include "codec/jis.h"

namespace postwick {
namespace {

const std::string_view kSubjectJoin = "\r\n ";
const std::string_view kAddressJoin = "\r\n  ";

bool startsAt(std::string_view s, std::size_t i, std::string_view what) { return s.substr(i, what.size()) == what; }

// Finds c outside double-byte runs and escape sequences; npos when absent.
std::size_t findPlain(std::string_view jis, char c, std::size_t from = 0) {
  // The scan always starts at 0 so that the run state at from is known. Inside a run bytes go by
  // in pairs, so a byte of a double-byte character is never returned.
  bool inRun = false;
  for (std::size_t i = 0; i < jis.size();) {
    if (startsAt(jis, i, kEscJis)) {
      inRun = true;
      i += 3;
    } else if (startsAt(jis, i, kEscRoman)) {
      inRun = false;
      i += 3;
    } else if (inRun) {
      i += 2;
    } else {
      if (i >= from && jis[i] == c) return i;
      ++i;
    }
  }
  return std::string_view::npos;
}

// For "Name <addr>" the JIS before the first plain '<' becomes encoded-words and everything from
// '<' on is kept. Because '<' lies outside a run, that prefix ends in JIS-Roman. Failing that, for
// "addr (Name)" only the text inside the first parentheses is encoded, and nothing after ')' is
// copied. Text with neither form stays as JIS bytes.
std::string encodeAddressJis(const JisText& t) {
  if (t.doubleBytes == 0) return t.bytes;
  std::string_view s = t.bytes;
  if (auto lt = findPlain(s, '<'); lt != std::string_view::npos) {
    std::string out = encodedWords(s.substr(0, lt), kAddressJoin);
    out += s.substr(lt);
    return out;
  }
  auto open = findPlain(s, '(');
  if (open != std::string_view::npos) {
    auto close = findPlain(s, ')', open + 1);
    if (close != std::string_view::npos) {
      std::string out(s.substr(0, open + 1));
      out += encodedWords(s.substr(open + 1, close - open - 1), kAddressJoin);
      out += ')';
      return out;
    }
  }
  return t.bytes;
}

}  // namespace

// Room needed per step: a plain byte takes 1 and ESC ( J takes 3. A double-byte character takes 5,
// itself plus the ESC ( J that may close the run. ESC $ B takes 8, for the escape, one character
// and the closing escape. Example: ESC $ B, 20 characters, ESC ( J. The first chunk takes 15
// characters (33 bytes), then ESC ( J closes it at 36. The second chunk reopens the run and holds
// the other 5 characters and the closing escape, 16 bytes.
std::vector<std::string> jisChunks(std::string_view s) {
  std::vector<std::string> chunks;
  std::size_t i = 0;
  bool reopen = false;  // the previous chunk ended inside a run
  while (i < s.size() || reopen) {
    const std::size_t limit = chunks.empty() ? kFirstChunk : kLaterChunk;
    std::string chunk;
    bool inRun = false;
    // A run carried over from the previous chunk starts with ESC $ B.
    if (reopen) {
      chunk += kEscJis;
      inRun = true;
      reopen = false;
      // A reopened chunk takes its first character without a room check, so each chunk makes
      // progress.
      if (i + 1 < s.size() && !startsAt(s, i, kEscRoman)) {
        chunk.append(s.substr(i, 2));
        i += 2;
      }
    }
    while (i < s.size()) {
      const std::size_t room = chunk.size() < limit ? limit - chunk.size() : 0;
      if (startsAt(s, i, kEscJis)) {
        if (room < 8) break;
        chunk += kEscJis;
        i += 3;
        inRun = true;
        // Taking a character at once means no chunk ends in a bare ESC $ B; the room check above
        // left space for it.
        if (i + 1 < s.size() && !startsAt(s, i, kEscRoman) && !startsAt(s, i, kEscJis)) {
          chunk.append(s.substr(i, 2));
          i += 2;
        }
      } else if (startsAt(s, i, kEscRoman)) {
        if (room < 3) break;
        chunk += kEscRoman;
        i += 3;
        inRun = false;
      } else if (inRun && i + 1 < s.size()) {
        if (room < 5) break;
        chunk.append(s.substr(i, 2));
        i += 2;
      } else {
        if (room < 1) break;
        chunk += s[i];
        i += 1;
      }
    }
    // The run goes on in s, so this chunk closes it and the next one reopens it.
    if (inRun && i < s.size()) {
      chunk += kEscRoman;
      reopen = true;
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::string encodedWords(std::string_view jis, std::string_view joiner) {
  std::string out;
  bool first = true;
  for (const auto& chunk : jisChunks(jis)) {
    if (!first) out += joiner;
    first = false;
    out += "=?ISO-2022-JP?B?";
    base64Append(out, chunk.data(), chunk.size());
    out += "?=";
  }
  return out;
}

std::string encodeSubject(std::string_view sjis) {
  JisText t = sjisToJis(sjis);
  // doubleBytes 0 means the text has no lead or kana byte. It is plain, apart from stray high
  // bytes that sjisToJis turned into spaces.
  if (t.doubleBytes == 0) return std::move(t.bytes);
  return encodedWords(t.bytes, kSubjectJoin);
}

std::string encodeAddress(std::string_view sjis) { return encodeAddressJis(sjisToJis(sjis)); }

// Example: ">X-To: Name <addr>" keeps ">X-To: " converted but not encoded, and passes the rest to
// encodeAddress.
std::string encodeHeaderItem(std::string_view item) {
  // ':' never occurs inside a Shift_JIS pair, so the raw text can be split.
  const auto colon = item.find(':');
  if (colon == std::string_view::npos) return sjisToJis(item).bytes;
  std::size_t valueStart = colon + 1;
  if (valueStart < item.size() && item[valueStart] == ' ') ++valueStart;
  std::string out = sjisToJis(item.substr(0, valueStart)).bytes;
  out += encodeAddress(item.substr(valueStart));
  return out;
}

std::string envelopeAddress(std::string_view enc) {
  // The last '<' is used, so "=?...?= <addr>" gives "<addr>". Otherwise the result is the text
  // before the last '(' less its trailing blanks, so "addr (=?...?=)" gives "addr". With neither,
  // it is the whole text less trailing blanks.
  if (auto lt = enc.rfind('<'); lt != std::string_view::npos) return std::string(enc.substr(lt));
  auto end = enc.rfind('(');
  if (end == std::string_view::npos) end = enc.size();
  while (end > 0 && enc[end - 1] == ' ') --end;
  return std::string(enc.substr(0, end));
}

}  // namespace postwick

namespace postwick {
namespace {

std::size_t findNoCase(std::string_view s, std::string_view what, std::size_t from) {
  for (std::size_t i = from; i + what.size() <= s.size(); ++i)
    if (equalsNoCase(s.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

// Reads a decimal number at i (after blanks); false when there is none.
bool readNumber(std::string_view s, std::size_t& i, long& value) {
  while (i < s.size() && isBlank(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  const std::size_t start = i;
  // Digits read once v has reached 10^8 are ignored, so "1234567890" gives 123456789.
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v < 100000000) v = v * 10 + (s[i] - '0');
  if (i == start) return false;
  value = neg ? -v : v;
  return true;
}

// Reads a word up to the next blank (after blanks); false when there is none.
bool readWord(std::string_view s, std::size_t& i, std::string_view& word) {
  while (i < s.size() && isBlank(s[i])) ++i;
  const std::size_t start = i;
  while (i < s.size() && !isBlank(s[i])) ++i;
  word = s.substr(start, i - start);
  return !word.empty();
}

}  // namespace

std::string decodeHeader(std::string_view text) {
  static constexpr std::string_view kPrefix = "=?ISO-2022-JP?B?";
  std::string out;
  out.reserve(text.size());
  // Words that follow each other are converted as one text: a sender may
  // cut a JIS run between two words and go on in the next without
  // opening it again.
  std::string jis;
  JisToSjis conv;
  // The gathered JIS is converted and finished before any plain text is appended, which keeps
  // words and text in order.
  auto flush = [&] {
    conv.feed(jis, out);
    conv.finish(out);
    jis.clear();
  };
  std::size_t i = 0;
  // Example: "=?ISO-2022-JP?B?P?= =?ISO-2022-JP?B?Q?= x". Both payloads go into jis, and the
  // blanks after each word are skipped. Because the gap before the second word is then empty, the
  // two payloads are converted together, and x is copied after the final flush.
  for (;;) {
    const std::size_t at = findNoCase(text, kPrefix, i);
    if (at == std::string_view::npos) break;
    const std::size_t payload = at + kPrefix.size();
    const std::size_t close = text.find("?=", payload);
    // A word with no closing "?=" stops the search; it and everything after it are copied
    // unchanged.
    if (close == std::string_view::npos) break;
    if (at > i) {
      flush();
      out.append(text.substr(i, at - i));
    }
    jis += base64Decode(text.substr(payload, close - payload), kMaxWordBytes);
    i = close + 2;
    while (i < text.size() && isBlank(text[i])) ++i;
  }
  flush();
  out.append(text.substr(i));
  // An ESC left in the output, for example from JIS in plain text, sends the whole output through
  // jisToSjis.
  if (out.find('\x1b') != std::string::npos) return jisToSjis(out);
  return out;
}

std::string normaliseDate(std::string_view line) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Reading starts after the first comma, or after the first colon when there is none, so a line
  // without a weekday also reads.
  std::size_t i = line.find(',');
  if (i == std::string_view::npos) i = line.find(':');
  if (i == std::string_view::npos) return std::string(line);
  ++i;
  long day = 0, year = 0;
  std::string_view month, time;
  if (!readNumber(line, i, day) || !readWord(line, i, month) || !readNumber(line, i, year) || !readWord(line, i, time))
    return std::string(line);
  int monthNumber = 13;
  for (int m = 0; m < 12; ++m)
    if (month.size() >= 3 && equalsNoCase(month.substr(0, 3), kMonths[m])) {
      monthNumber = m + 1;
      break;
    }
  char head[64];
  // The year prints unpadded and month and day with at least two digits, so day 7 gives "07".
  // readNumber keeps each number to nine digits, which keeps the line within head.
  std::snprintf(head, sizeof head, "Date: %ld/%02d/%02ld ", year, monthNumber, day);
  return head + std::string(time);
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes undone; a "%" that starts none stays.
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One encoded-word at text[at], which starts with "=?": its charset, and
// its payload decoded; end is the offset after its "?=".
struct EncodedWord {
  std::string charset;
  std::string bytes;
  std::size_t end = 0;
};

// Reads "=?charset?E?payload?=". q1 is the '?' after the charset, which must be non-empty and hold
// no blanks, and E must be B or Q in either case. Example: "=?ISO-8859-1*en?Q?a_b?=" gives charset
// "iso-8859-1", bytes "a b", and end just past "?=". Anything else gives nullopt.
std::optional<EncodedWord> encodedWordAt(std::string_view text, std::size_t at) {
  const std::size_t q1 = text.find('?', at + 2);
  if (q1 == std::string_view::npos || q1 == at + 2 || q1 + 3 > text.size() || text[q1 + 2] != '?') return std::nullopt;
  const char enc = text[q1 + 1];
  if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q') return std::nullopt;
  const std::size_t payload = q1 + 3;
  const std::size_t close = text.find("?=", payload);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view charset = text.substr(at + 2, q1 - at - 2);
  if (charset.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  EncodedWord w;
  w.charset.assign(charset.substr(0, charset.find('*')));  // without an RFC 2231 language
  for (char& c : w.charset) c = asciiLower(c);
  const std::string_view data = text.substr(payload, close - payload);
  w.bytes = enc == 'B' || enc == 'b' ? base64Decode(data) : decodeQ(data);
  w.end = close + 2;
  return w;
}

}  // namespace

std::string decodeQ(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Example: "a_b=3Dc" gives "a b=c"; an '=' without two hex digits after it is copied as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string decodeHeaderUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The encoded-word that waits for a neighbour in the same charset.
  EncodedWord held;
  bool holding = false;
  auto flush = [&] {
    if (holding) out += toUtf8(held.bytes, held.charset);
    holding = false;
  };
  // Example: "=?utf-8?B?X?= =?utf-8?B?Y?=". X is held, the blank between is dropped, and Y's bytes
  // join X's, so a character split over the two words is decoded whole. A word in another charset
  // flushes the held one first. Plain text between words also flushes it and is then converted by
  // rawToUtf8.
  std::size_t i = 0;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find("=?", from);
    if (at == std::string_view::npos) break;
    auto word = encodedWordAt(text, at);
    if (!word) {
      // A "=?" that starts no encoded-word is skipped while i stays put, so it later goes out with
      // the plain text around it.
      from = at + 2;
      continue;
    }
    const std::string_view between = text.substr(i, at - i);
    const bool blanks = between.find_first_not_of(" \t") == std::string_view::npos;
    if (!(holding && blanks)) {
      flush();
      out += rawToUtf8(between);
    }
    if (holding && held.charset == word->charset) {
      held.bytes += word->bytes;
      held.end = word->end;
    } else {
      flush();
      held = std::move(*word);
      holding = true;
    }
    i = from = held.end;
  }
  flush();
  out += rawToUtf8(text.substr(i));
  return out;
}

std::optional<std::string> parameterUtf8(const Parameters& params, std::string_view name) {
  struct Piece {
    long number;
    bool extended;
    const std::string* value;
  };
  std::vector<Piece> pieces;
  const std::string* plain = nullptr;
  // An exact name is the plain value, and the first such value wins. "name*" alone is one extended
  // piece numbered -1. "name*N" and "name*N*" with 1 to 4 digits are numbered pieces, a trailing
  // '*' marking percent-encoding. Any other name is passed over.
  for (const auto& [n, v] : params) {
    if (equalsNoCase(n, name)) {
      if (!plain) plain = &v;
      continue;
    }
    if (n.size() <= name.size() || !startsWithNoCase(n, name) || n[name.size()] != '*') continue;
    std::string_view rest = std::string_view(n).substr(name.size() + 1);
    if (rest.empty()) {  // name*: one extended value
      pieces.push_back({-1, true, &v});
      continue;
    }
    const bool extended = rest.back() == '*';
    if (extended) rest.remove_suffix(1);
    if (rest.empty() || rest.size() > 4 || rest.find_first_not_of("0123456789") != std::string_view::npos) continue;
    pieces.push_back({std::stol(std::string(rest)), extended, &v});
  }
  if (pieces.empty()) {
    if (!plain) return std::nullopt;
    return decodeHeaderUtf8(*plain);
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.number < b.number; });
  std::string bytes, charset;
  bool first = true;
  for (const Piece& p : pieces) {
    std::string_view v = *p.value;
    if (p.extended) {
      // Only the first piece after sorting may carry charset'language'. Without two quotes the
      // charset stays empty and the whole value is percent-decoded. Example:
      // name*0*=us-ascii'en'a%20b and name*1=c give bytes "a bc" in us-ascii.
      if (first) {
        // charset'language'value
        const auto q1 = v.find('\'');
        const auto q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
        if (q2 != std::string_view::npos) {
          charset.assign(v.substr(0, q1));
          v.remove_prefix(q2 + 1);
        }
      }
      bytes += percentDecode(v);
    } else {
      bytes += v;
    }
    first = false;
  }
  return charset.empty() ? rawToUtf8(bytes) : toUtf8(bytes, charset);
}

}  // namespace postwick
