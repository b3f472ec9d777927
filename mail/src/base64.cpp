/*
 * Encodes bytes as base64 into a string: each entry point first grows the output by the exact
 * encoded size, then encodeInto writes groups of four characters straight into that room, so
 * nothing is appended character by character.
 */
#include "base64.h"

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
    // One leftover byte gives two characters and two "=", two leftover bytes give three characters
    // and one "=".
    dst[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    dst[3] = '=';
    dst += 4;
  }
  return dst;
}

// Every started group of three bytes takes four characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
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
  // Room for each line's CR LF too: 100 bytes make 2 lines (51 and 49 bytes), 68 + 68 characters
  // plus 4, so 140.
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
