#pragma once
// Code page 932 (Windows Japanese) <-> UTF-8.
//
// Everything inside the program is UTF-8; files and the mail library speak
// code page 932. The conversion goes through iconv's "CP932" table so that
// the wave dash, circled digits and the NEC/IBM extensions round-trip.
//
// Bad input never fails:
//  * decoding: a byte (or lead/trail pair) that is not valid code page 932
//    becomes U+FFFD, and decoding goes on with the next byte;
//  * encoding: a character that code page 932 cannot hold, or a byte that is
//    not valid UTF-8, becomes "?" (as the Windows converters write it).
#include <string>
#include <string_view>

namespace vantor {

std::string fromCp932(std::string_view bytes);
std::string toCp932(std::string_view utf8);

// Number of characters (code points) in a UTF-8 text; a stray byte counts as one.
std::size_t utf8Length(std::string_view utf8);
// Characters [start, start + count) of a UTF-8 text, 0-based, clamped to the text.
std::string utf8Mid(std::string_view utf8, std::size_t start, std::size_t count);

}  // namespace vantor
