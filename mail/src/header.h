// Header texts: MIME encoded-words over ISO-2022-JP, and envelope addresses.
#pragma once

#include <string>
#include <string_view>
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

}  // namespace postwick
