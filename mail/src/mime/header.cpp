#include "mime/header.h"

#include <cstdio>

#include "base/ascii.h"
#include "codec/base64.h"
#include "codec/jis.h"

namespace postwick {
namespace {

const std::string_view kSubjectJoin = "\r\n ";
const std::string_view kAddressJoin = "\r\n  ";

bool startsAt(std::string_view s, std::size_t i, std::string_view what) { return s.substr(i, what.size()) == what; }

// Finds c outside double-byte runs and escape sequences; npos when absent.
std::size_t findPlain(std::string_view jis, char c, std::size_t from = 0) {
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
  if (t.doubleBytes == 0) return std::move(t.bytes);
  return encodedWords(t.bytes, kSubjectJoin);
}

std::string encodeAddress(std::string_view sjis) { return encodeAddressJis(sjisToJis(sjis)); }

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
  auto flush = [&] {
    conv.feed(jis, out);
    conv.finish(out);
    jis.clear();
  };
  std::size_t i = 0;
  for (;;) {
    const std::size_t at = findNoCase(text, kPrefix, i);
    if (at == std::string_view::npos) break;
    const std::size_t payload = at + kPrefix.size();
    const std::size_t close = text.find("?=", payload);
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
  if (out.find('\x1b') != std::string::npos) return jisToSjis(out);
  return out;
}

std::string normaliseDate(std::string_view line) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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
  std::snprintf(head, sizeof head, "Date: %ld/%02d/%02ld ", year, monthNumber, day);
  return head + std::string(time);
}

}  // namespace postwick
