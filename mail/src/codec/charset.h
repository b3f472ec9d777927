// Text of any charset to UTF-8, whole or fed in pieces: iconv's charsets,
// ISO-2022-JP and Shift_JIS as Japanese mail writes them, and raw 8-bit
// text of no known charset, read as UTF-8 when it is valid UTF-8, else as
// code page 932.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace postwick {

// True when the bytes are well-formed UTF-8 (ASCII included).
bool isUtf8(std::string_view text);

// Well-formed UTF-8 taken from bytes fed in pieces: each ill-formed
// sequence (its longest start that could have become a character) becomes
// U+FFFD.
class Utf8Filter {
 public:
  void feed(std::string_view in, std::string& out);
  void finish(std::string& out);

 private:
  char held_[4] = {};
  int heldCount_ = 0;  // bytes of a character that the piece ended in
  int need_ = 0;       // its length in all
};

// Text in a charset to UTF-8, fed in pieces of any size. Bytes that are
// not text of the charset become U+FFFD; nothing is lost silently.
//   - "utf-8" (and "utf8"): checked, ill-formed bytes replaced;
//   - the Shift_JIS names ("shift_jis", "x-sjis", "cp932", "windows-31j",
//     "ms_kanji", ...): code page 932;
//   - "us-ascii" and the ISO-2022-JP names: JIS converted (ESC $ @ and
//     ESC ( I too), each byte beyond ASCII replaced;
//   - no charset, and charsets that iconv does not know: line by line, JIS
//     when the line holds an ESC, else UTF-8 when it is valid UTF-8, else
//     code page 932 (a line is judged by at most 64 KiB from its first
//     byte that is not ASCII);
//   - any other charset that iconv knows (a few aliases of mail, such as
//     "ks_c_5601-1987", are mapped to iconv's names).
class TextDecoder {
 public:
  explicit TextDecoder(std::string_view charset);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  void feed(std::string_view in, std::string& out);
  void finish(std::string& out);

  // How the charset is read (for tests): "utf-8", "cp932", "7bit", "guess"
  // or iconv's name.
  const std::string& kind() const { return kind_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string kind_;
};

// The whole text in a charset to UTF-8 (TextDecoder).
std::string toUtf8(std::string_view text, std::string_view charset);

// Raw 8-bit text of a header or a name: as it is when it is valid UTF-8,
// JIS converted when it holds an ESC, else code page 932 with its
// double-byte characters whole.
std::string rawToUtf8(std::string_view text);

}  // namespace postwick
