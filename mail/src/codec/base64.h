// Base64 with the standard alphabet and "=" padding: encoding, and a
// decoder that is fed in pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace postwick {

// Appends the encoding of data to out.
void base64Append(std::string& out, const void* data, std::size_t size);

std::string base64(std::string_view data);

// Bytes of input per attachment line, and the line's length without CR LF.
inline constexpr std::size_t kBase64LineInput = 51;
inline constexpr std::size_t kBase64LineChars = 68;

// Appends data as base64 lines of 51 input bytes (68 characters), each ended
// by CR LF. A final partial line is padded and ended the same way.
void base64AppendLines(std::string& out, const void* data, std::size_t size);

// Decodes base64 fed in pieces of any size. Characters that are neither in
// the alphabet nor "=" are skipped, so line ends and garbage cost nothing.
// Four collected characters give three bytes, fewer when "=" stands third
// or fourth; a group with "=" first or second gives nothing.
class Base64Decoder {
 public:
  void feed(std::string_view in, std::string& out);
  // An unpadded last group of two or three characters gives its one or
  // two bytes, as if it were padded.
  void finish(std::string& out);

 private:
  unsigned char group_[4] = {};
  int count_ = 0;
};

// The whole text decoded, at most limit bytes.
std::string base64Decode(std::string_view text, std::size_t limit = std::string::npos);

}  // namespace postwick
