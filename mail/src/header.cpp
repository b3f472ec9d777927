/*
 * Turns Shift_JIS header text into ISO-2022-JP with sjisToJis, and into base64 encoded words when
 * double-byte characters occur. jisChunks splits the JIS bytes so each chunk returns to the roman
 * escape before it ends, and a run cut off at a chunk's end is reopened in the next chunk. That
 * lets every encoded word decode on its own. Addresses encode only the phrase before '<' or the
 * text inside the first parentheses, and leave the mailbox as plain bytes.
 */
#include "header.h"

#include "base64.h"
#include "jis.h"

namespace postwick {
namespace {

const std::string_view kSubjectJoin = "\r\n ";
const std::string_view kAddressJoin = "\r\n  ";

bool startsAt(std::string_view s, std::size_t i, std::string_view what) { return s.substr(i, what.size()) == what; }

// Finds c outside double-byte runs and escape sequences; npos when absent.
std::size_t findPlain(std::string_view jis, char c, std::size_t from = 0) {
  // Inside a run, bytes come in pairs, so a pair byte that happens to equal c is stepped over and
  // not matched.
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
  // Double-byte text found in neither form is returned as unencoded JIS.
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
        // Eight bytes fit the three-byte escape, one pair and the closing escape; with less room,
        // the escape moves whole into the next chunk.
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
        // Five bytes hold the pair plus the three-byte escape that closes a chunk left inside a
        // run.
        if (room < 5) break;
        chunk.append(s.substr(i, 2));
        i += 2;
      } else {
        if (room < 1) break;
        chunk += s[i];
        i += 1;
      }
    }
    // A chunk cut off inside a run is closed with the roman escape here, and reopen makes the next
    // chunk start with the JIS escape.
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
  // One space after the colon stays with the field name, so the value given to encodeAddress
  // starts at its first character.
  if (valueStart < item.size() && item[valueStart] == ' ') ++valueStart;
  std::string out = sjisToJis(item.substr(0, valueStart)).bytes;
  out += encodeAddress(item.substr(valueStart));
  return out;
}

std::string envelopeAddress(std::string_view enc) {
  // "Name <a@b>" gives "<a@b>". "a@b (Name)" stops at the '(' and drops the space before it,
  // giving "a@b".
  if (auto lt = enc.rfind('<'); lt != std::string_view::npos) return std::string(enc.substr(lt));
  auto end = enc.rfind('(');
  if (end == std::string_view::npos) end = enc.size();
  while (end > 0 && enc[end - 1] == ' ') --end;
  return std::string(enc.substr(0, end));
}

}  // namespace postwick
