/*
 * Encodes bytes as base64 and decodes it back through Base64Decoder, which keeps up to four
 * collected values in group_ and count_ between calls to feed, so input may be cut anywhere.
 * finish must follow the last feed to flush a short group. Each character is mapped through
 * kDecode to a value from 0 to 63, the pad mark, or the skip mark.
 */
#include "codec/base64.h"

namespace postwick {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the encoding of size bytes to dst, which has room for it.
char* encodeInto(char* dst, const unsigned char* p, std::size_t size) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2];
    dst[0] = kAlphabet[v >> 18];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = kAlphabet[(v >> 6) & 63];
    dst[3] = kAlphabet[v & 63];
    dst += 4;
  }
  const std::size_t rest = size - i;
  if (rest) {
    unsigned v = unsigned(p[i]) << 16;
    if (rest == 2) v |= unsigned(p[i + 1]) << 8;
    dst[0] = kAlphabet[v >> 18];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    dst[3] = '=';
    dst += 4;
  }
  return dst;
}

std::size_t encodedSize(std::size_t size) { return (size + 2) / 3 * 4; }
}  // namespace

void base64Append(std::string& out, const void* data, std::size_t size) {
  const std::size_t old = out.size();
  out.resize(old + encodedSize(size));
  encodeInto(out.data() + old, static_cast<const unsigned char*>(data), size);
}

std::string base64(std::string_view data) {
  std::string out;
  base64Append(out, data.data(), data.size());
  return out;
}

void base64AppendLines(std::string& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  const std::size_t lines = (size + kBase64LineInput - 1) / kBase64LineInput;
  const std::size_t old = out.size();
  out.resize(old + encodedSize(size) + 2 * lines);
  char* dst = out.data() + old;
  for (std::size_t off = 0; off < size; off += kBase64LineInput) {
    const std::size_t n = size - off < kBase64LineInput ? size - off : kBase64LineInput;
    dst = encodeInto(dst, p + off, n);
    *dst++ = '\r';
    *dst++ = '\n';
  }
}

}  // namespace postwick

namespace postwick {
namespace {

// Table marks: kSkip for every byte outside the alphabet and "=", kPad for "="; both are at least
// 64, which the fast path tests for.
constexpr unsigned char kSkip = 0xFF;
constexpr unsigned char kPad = 64;

struct DecodeTable {
  unsigned char v[256];
  constexpr DecodeTable() : v() {
    for (auto& x : v) x = kSkip;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    v[static_cast<unsigned char>('=')] = kPad;
  }
};
constexpr DecodeTable kDecode;

// Bytes of one full group of four values (64 standing for "=").
void putGroup(const unsigned char g[4], std::string& out) {
  if (g[0] == kPad || g[1] == kPad) return;
  out += static_cast<char>((g[0] << 2) | (g[1] >> 4));
  if (g[2] == kPad) return;
  out += static_cast<char>(((g[1] & 15) << 4) | (g[2] >> 2));
  if (g[3] == kPad) return;
  out += static_cast<char>(((g[2] & 3) << 6) | g[3]);
}

}  // namespace

void Base64Decoder::feed(std::string_view in, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  // Room for three bytes per four input characters, plus one more group for values carried over
  // from an earlier call.
  out.reserve(out.size() + in.size() / 4 * 3 + 3);
  while (p < end) {
    // Whole groups of plain alphabet characters, the usual case.
    if (count_ == 0) {
      while (end - p >= 4) {
        const unsigned a = kDecode.v[p[0]], b = kDecode.v[p[1]], c = kDecode.v[p[2]], d = kDecode.v[p[3]];
        // A pad, skipped byte or line end among these four falls back to the value-by-value loop
        // below, which collects the group across it.
        if ((a | b | c | d) >= 64) break;
        const unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
        const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
        out.append(bytes, 3);
        p += 4;
      }
      // Past the fast path one value is taken at a time; once a group completes, count_ is back to
      // 0 and the fast path is tried again.
      if (p == end) break;
    }
    const unsigned char v = kDecode.v[*p++];
    if (v == kSkip) continue;
    group_[count_++] = v;
    if (count_ == 4) {
      putGroup(group_, out);
      count_ = 0;
    }
  }
}

void Base64Decoder::finish(std::string& out) {
  // A single leftover value holds fewer than eight bits, so it gives nothing and is dropped; two
  // values give one byte, three give two.
  if (count_ >= 2) {
    for (int i = count_; i < 4; ++i) group_[i] = kPad;
    putGroup(group_, out);
  }
  count_ = 0;
}

std::string base64Decode(std::string_view text, std::size_t limit) {
  std::string out;
  Base64Decoder d;
  d.feed(text, out);
  d.finish(out);
  // The limit cuts the decoded bytes, not the text: all of it is decoded first.
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace postwick
