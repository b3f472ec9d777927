// Header texts: MIME encoded-words over ISO-2022-JP both ways, envelope
// addresses, and the date line of a received message; received header
// texts and parameters of any charset in UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace postwick {

inline constexpr std::size_t kFirstChunk = 36;  // bytes of JIS text in the first encoded-word
inline constexpr std::size_t kLaterChunk = 42;  // ... and in every later one

// Cuts converted (ISO-2022-JP) text into chunks of at most 36, then 42 bytes,
// never splitting an escape sequence or a double-byte character. A chunk that
// ends inside a double-byte run is closed with ESC ( J and the next one
// reopens the run with ESC $ B.
std::vector<std::string> jisChunks(std::string_view jis);

// The chunks as "=?ISO-2022-JP?B?...?=" words joined by joiner.
std::string encodedWords(std::string_view jis, std::string_view joiner);

// Subject: unchanged when it has no Japanese, else all of it as encoded-words.
std::string encodeSubject(std::string_view sjis);

// From text, recipient entries and header line values: the name part becomes
// encoded-words, the address part stays as it is.
std::string encodeAddress(std::string_view sjis);

// Header line item ">Name: value": the value is encoded as an address.
std::string encodeHeaderItem(std::string_view sjis);

// The address for MAIL FROM / RCPT TO taken from an encoded text.
std::string envelopeAddress(std::string_view encoded);

// Longest decoded payload of one encoded-word.
inline constexpr std::size_t kMaxWordBytes = 511;

// A received header text in Shift_JIS: every "=?ISO-2022-JP?B?...?=" word
// (prefix in any case) becomes its decoded text, and the spaces and tabs
// after it are dropped. Words next to each other are converted together, so
// a JIS run that goes on from one word into the next is read whole. Other charsets, the Q encoding and a word without
// its closing "?=" stay as they are. JIS left in the result is converted.
std::string decodeHeader(std::string_view text);

// A received header text in UTF-8: every encoded-word of any charset that
// iconv knows, B or Q ("=?charset[*language]?B?...?="), decoded. Blanks
// between two encoded-words are dropped; words next to each other in the
// same charset are decoded together, so a character that one word cuts is
// whole. The text outside the words is read by rawToUtf8 (UTF-8 when it is
// valid UTF-8, JIS when it holds an ESC, else code page 932).
std::string decodeHeaderUtf8(std::string_view text);

// The "Q" encoding of an encoded-word: "_" is a space, "=" and two
// hexadecimal digits one byte, everything else itself.
std::string decodeQ(std::string_view text);

using Parameters = std::vector<std::pair<std::string, std::string>>;

// The value of a parameter (its name in any case) in UTF-8, as RFC 2231 and
// today's mail write it: "name*=charset'language'%XX..." and continuations
// "name*0", "name*1*", ... (joined in the order of their numbers, those
// with "*" percent-decoded, in the charset the first one names) win over a
// plain "name=value", whose encoded-words are decoded (decodeHeaderUtf8).
// Nothing when the parameter is absent.
std::optional<std::string> parameterUtf8(const Parameters& params, std::string_view name);

// "Date: Fri, 13 Dec 2024 09:08:07 +0900" becomes "Date: 2024/12/13 09:08:07":
// the text after the first comma (or after the colon when there is none)
// read as day, month name, year and time; the zone is dropped. A month
// name matches by its first three letters, in any case; one that matches
// none gives 13. A line that does not read so stays as it is.
std::string normaliseDate(std::string_view line);

}  // namespace postwick
