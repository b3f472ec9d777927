// Decoders of the content transfer encodings that base64.h does not cover:
// quoted-printable and uuencode, both fed in pieces of any size.
#pragma once

#include <string>
#include <string_view>

namespace postwick {

// "=" and two hexadecimal digits give one byte; "=" at the end of a line (a
// soft line break) ends the line without its line end. Every other
// character, an "=" that is neither of these included, is copied.
class QuotedPrintableDecoder {
 public:
  void feed(std::string_view in, std::string& out);
  void finish(std::string& out);

 private:
  enum class State { Plain, Equals, Hex, SoftCr };
  State state_ = State::Plain;
  char hex_ = 0;  // the first digit after "="
};

// uuencoded lines: the first character of a line gives its byte count,
// (character - 32) modulo 64; each group of four characters gives three
// bytes. A line that ends before its count is reached gives nothing. Lines
// that begin with "begin " and lines that read "end", and empty lines, are
// skipped.
class UudecodeDecoder {
 public:
  void feed(std::string_view in, std::string& out);
  void finish(std::string& out);

 private:
  void endLine(std::string& out);

  static constexpr std::size_t kKeep = 96;  // enough characters for the longest line (63 bytes)
  char line_[kKeep] = {};
  std::size_t length_ = 0;  // characters of the current line seen (kept up to kKeep)
};

}  // namespace postwick
