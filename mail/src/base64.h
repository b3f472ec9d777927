// Base64 with the standard alphabet and "=" padding.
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

}  // namespace postwick
