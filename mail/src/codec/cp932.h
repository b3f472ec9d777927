// Code page 932 to UTF-8, fed in pieces, by a table that iconv fills once
// per process. Header-only, so that the postwick command, which sees only
// the library's exports, converts the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <iconv.h>

namespace postwick {

// ASCII goes through as it is; a byte that starts no character, or a lead
// byte whose second byte makes no character with it, becomes U+FFFD (that
// second byte is then read on its own). With crlfToLf, the CR of each CR LF
// is dropped on the way (a CR or LF is never a second byte in code page 932).
class Cp932ToUtf8 {
 public:
  explicit Cp932ToUtf8(bool crlfToLf = false) : crlfToLf_(crlfToLf) {}

  // Converts in; a lead byte at its end waits for the next piece.
  void feed(std::string_view in, std::string& out) {
    const std::size_t old = out.size();
    out.resize(old + maxOutput(in.size()));
    out.resize(old + feed(in, out.data() + old));
  }

  // Room that feed needs for size bytes of input.
  static std::size_t maxOutput(std::size_t size) { return 3 * size + 16; }

  // Converts in into out, which has room for maxOutput(in.size()) bytes;
  // returns the bytes written.
  std::size_t feed(std::string_view in, char* out) { return crlfToLf_ ? run<true>(in, out) : run<false>(in, out); }

  void finish(std::string& out) {
    char tail[4];
    out.append(tail, finish(tail));
  }
  // The same into a buffer of at least 4 bytes; returns the bytes written:
  // U+FFFD for a lead byte without its second byte, or the last CR.
  std::size_t finish(char* out) {
    const char h = held_;
    held_ = 0;
    if (!h) return 0;
    if (h == '\r') {
      *out = '\r';
      return 1;
    }
    return static_cast<std::size_t>(put(0, out) - out);
  }

 private:
  template <bool DropCr>
  std::size_t run(std::string_view in, char* out) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
    const Table& t = table();
    char* o = out;
    std::size_t i = 0;
    const std::size_t n = in.size();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    if (n > 0 && held_) {
      if (held_ == '\r') {  // a CR that the last piece ended with
        if (p[0] != '\n') *o++ = '\r';
      } else {
        const std::uint32_t u = t.pairs[static_cast<unsigned char>(held_) - 0x81][p[0]];
        o = put(u, o);
        i = u ? 1 : 0;
      }
      held_ = 0;
    }
    while (i < n) {
      const unsigned char c = p[i];
      if (c < 0x80 && (!DropCr || c != '\r')) {
        // ASCII, eight bytes at a time: they are copied whole, and the
        // output goes on after the last of them that is plain ASCII.
        bool other = false;
        while (i + 8 <= n) {
          std::uint64_t w;
          std::memcpy(&w, p + i, 8);
          std::memcpy(o, &w, 8);
          std::uint64_t stop = w & kHigh;
          if (DropCr) {
            const std::uint64_t cr = w ^ (kOnes * '\r');
            stop |= (cr - kOnes) & ~cr & kHigh;  // a byte that is CR
          }
          if (stop) {
            const auto k = static_cast<std::size_t>(__builtin_ctzll(stop) >> 3);
            o += k;
            i += k;
            other = true;
            break;
          }
          o += 8;
          i += 8;
        }
        if (!other)
          while (i < n && p[i] < 0x80 && (!DropCr || p[i] != '\r')) *o++ = static_cast<char>(p[i++]);
        continue;
      }
      if (DropCr && c == '\r') {
        if (i + 1 == n) {
          held_ = '\r';
          break;
        }
        if (p[i + 1] != '\n') *o++ = '\r';
        ++i;
        continue;
      }
      if (isLead(c)) {
        if (i + 1 == n) {
          held_ = static_cast<char>(c);
          break;
        }
        const std::uint32_t u = t.pairs[c - 0x81][p[i + 1]];
        o = put(u, o);
        i += u ? 2 : 1;  // a pair that makes no character: its second byte is read again
      } else {
        o = put(t.single[c - 0x80], o);
        ++i;
      }
    }
    return static_cast<std::size_t>(o - out);
  }

  // A character's UTF-8 bytes in the low three bytes (in order), their
  // count in the high byte; 0 for no character.
  struct Table {
    std::uint32_t single[128];
    std::uint32_t pairs[124][256];  // lead 0x81-0xFC, any trail
  };
  static bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
  // Writes the character (U+FFFD for none) at o, and four bytes in all.
  static char* put(std::uint32_t u, char* o) {
    if (!u) u = 0x03BDBFEF;  // U+FFFD
    const char bytes[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), 0};
    std::memcpy(o, bytes, 4);
    return o + (u >> 24);
  }
  static std::uint32_t ofIconv(iconv_t cd, const char* bytes, std::size_t size) {
    char utf8[4] = {};
    char* src = const_cast<char*>(bytes);
    char* dst = utf8;
    std::size_t left = size, room = 3;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return 0;
    const auto length = static_cast<std::uint32_t>(3 - room);
    return static_cast<unsigned char>(utf8[0]) | static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[2])) << 16 | length << 24;
  }
  static const Table& table() {
    // Built once, by the first caller; later ones wait for it.
    static const std::unique_ptr<Table> t = [] {
      auto t = std::make_unique<Table>();
      const iconv_t cd = ::iconv_open("UTF-8", "CP932");
      if (cd == reinterpret_cast<iconv_t>(-1)) return t;  // every byte beyond ASCII a U+FFFD
      for (int c = 0x80; c <= 0xFF; ++c) {
        const char b = static_cast<char>(c);
        if (!isLead(static_cast<unsigned char>(c))) t->single[c - 0x80] = ofIconv(cd, &b, 1);
      }
      for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLead(static_cast<unsigned char>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
          const char p[2] = {static_cast<char>(lead), static_cast<char>(trail)};
          t->pairs[lead - 0x81][trail] = ofIconv(cd, p, 2);
        }
      }
      ::iconv_close(cd);
      return t;
    }();
    return *t;
  }

  bool crlfToLf_;
  char held_ = 0;  // a lead byte, or with crlfToLf a CR, that the last piece ended with
};

}  // namespace postwick
