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
// second byte is then read on its own).
class Cp932ToUtf8 {
 public:
  // Converts in; a lead byte at its end waits for the next piece.
  void feed(std::string_view in, std::string& out) {
    const std::size_t old = out.size();
    out.resize(old + maxOutput(in.size()));
    out.resize(old + feed(in, out.data() + old));
  }

  // Room that feed needs for size bytes of input.
  static std::size_t maxOutput(std::size_t size) { return 3 * size + 4; }

  // Converts in into out, which has room for maxOutput(in.size()) bytes;
  // returns the bytes written.
  std::size_t feed(std::string_view in, char* out) {
    const Table& t = table();
    char* o = out;
    std::size_t i = 0;
    const std::size_t n = in.size();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    if (held_ && n > 0) {
      const std::uint32_t u = t.pairs[static_cast<unsigned char>(held_) - 0x81][p[0]];
      o = put(u, o);
      i = u ? 1 : 0;
      held_ = 0;
    }
    while (i < n) {
      std::size_t j = i;
      while (j + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, p + j, 8);
        if (w & 0x8080808080808080ull) break;
        j += 8;
      }
      while (j < n && p[j] < 0x80) ++j;
      std::memcpy(o, p + i, j - i);
      o += j - i;
      i = j;
      // Characters beyond ASCII, one after another.
      while (i < n && p[i] >= 0x80) {
        const unsigned char c = p[i];
        if (isLead(c)) {
          if (i + 1 == n) {
            held_ = static_cast<char>(c);
            return static_cast<std::size_t>(o - out);
          }
          const std::uint32_t u = t.pairs[c - 0x81][p[i + 1]];
          o = put(u, o);
          i += u ? 2 : 1;  // a pair that makes no character: its second byte is read again
        } else {
          o = put(t.single[c - 0x80], o);
          ++i;
        }
      }
    }
    return static_cast<std::size_t>(o - out);
  }
  void finish(std::string& out) {
    if (held_) out += "\xEF\xBF\xBD";
    held_ = 0;
  }
  // The same into a buffer of at least 4 bytes; returns the bytes written.
  std::size_t finish(char* out) {
    if (!held_) return 0;
    held_ = 0;
    return static_cast<std::size_t>(put(0, out) - out);
  }

 private:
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

  char held_ = 0;
};

}  // namespace postwick
