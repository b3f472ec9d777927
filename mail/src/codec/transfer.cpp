/*
 * Decodes quoted-printable and uuencode fed in pieces. QuotedPrintableDecoder keeps in state_ how
 * far into an "=" sequence the last piece ended, and in hex_ the first digit, so a sequence split
 * between pieces decodes as if whole. Its finish writes an unfinished "=" or "=X" out as text.
 * UudecodeDecoder gathers each line in line_ up to its line feed and decodes it whole in endLine;
 * its finish decodes a last line that has no line feed.
 */
#include "codec/transfer.h"

#include <algorithm>

namespace postwick {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void QuotedPrintableDecoder::feed(std::string_view in, std::string& out) {
  out.reserve(out.size() + in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    switch (state_) {
      case State::Plain: {
        // Copy up to the next "=" at once.
        const auto eq = in.find('=', i);
        const std::size_t stop = eq == std::string_view::npos ? in.size() : eq;
        out.append(in.data() + i, stop - i);
        i = stop;
        if (i < in.size()) {
          state_ = State::Equals;
          ++i;
        }
        break;
      }
      // "=\r\n" and "=\n" are soft breaks and give nothing; "=4" goes on to the second digit.
      case State::Equals:
        if (c == '\r') {
          state_ = State::SoftCr;
          ++i;
        } else if (c == '\n') {
          state_ = State::Plain;
          ++i;
        } else if (hexValue(c) >= 0) {
          hex_ = c;
          state_ = State::Hex;
          ++i;
        } else {
          // So "=G" comes out as "=G".
          out += '=';  // copied; c is read again as plain text
          state_ = State::Plain;
        }
        break;
      case State::Hex:
        // "=4" then "1", even across pieces, gives the byte 0x41 ('A'); lower-case digits are
        // accepted too.
        if (const int low = hexValue(c); low >= 0) {
          out += static_cast<char>(hexValue(hex_) * 16 + low);
          ++i;
        } else {
          // The byte that is not a digit is not consumed and is read again as plain text.
          out += '=';
          out += hex_;
        }
        state_ = State::Plain;
        break;
      case State::SoftCr:
        // The CR of a soft break is dropped even when no LF follows it.
        if (c == '\n') ++i;
        state_ = State::Plain;
        break;
    }
  }
}

void QuotedPrintableDecoder::finish(std::string& out) {
  // A piece that ended right after "=\r" leaves nothing to write.
  if (state_ == State::Equals) out += '=';
  if (state_ == State::Hex) {
    out += '=';
    out += hex_;
  }
  state_ = State::Plain;
}

void UudecodeDecoder::endLine(std::string& out) {
  std::size_t n = length_;
  length_ = 0;
  // A CR is trimmed only when the whole line fitted in line_.
  if (n > 0 && n <= kKeep && line_[n - 1] == '\r') --n;  // the CR of a CR LF
  if (n == 0) return;
  const std::string_view line(line_, std::min(n, kKeep));
  if (line.starts_with("begin ")) return;
  if (line == "end" || (line.starts_with("end") && line.find_first_not_of(" \t", 3) == std::string_view::npos)) return;
  // For 'M' (77): 45 bytes, so need = 1+(47/3)*4 = 61. A count of 0 (from ' ' or '`') gives
  // nothing.
  const std::size_t count = static_cast<unsigned char>(line[0] - 32) & 63;
  // Characters needed for count bytes: whole groups of four.
  const std::size_t need = 1 + (count + 2) / 3 * 4;
  if (n < need) return;  // ends early
  std::size_t produced = 0;
  for (std::size_t i = 1; produced < count; i += 4) {
    unsigned v[4];
    // need is at most 85 (count 63), within kKeep, so every group read lies inside line_.
    for (int k = 0; k < 4; ++k) v[k] = static_cast<unsigned char>(line[i + k] - 32) & 63;
    const unsigned char bytes[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                                    static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2)),
                                    static_cast<unsigned char>((v[2] << 6) | v[3])};
    // The extra bytes of the last group are dropped: count 4 reads two groups (need 9) and keeps 4
    // of their 6 bytes.
    for (int k = 0; k < 3 && produced < count; ++k, ++produced) out += static_cast<char>(bytes[k]);
  }
}

void UudecodeDecoder::feed(std::string_view in, std::string& out) {
  for (const char c : in) {
    if (c == '\n') {
      endLine(out);
      continue;
    }
    // length_ keeps counting past kKeep, so endLine sees how long the line really was.
    if (length_ < kKeep) line_[length_] = c;
    ++length_;
  }
}

void UudecodeDecoder::finish(std::string& out) {
  if (length_ > 0) endLine(out);
}

}  // namespace postwick
