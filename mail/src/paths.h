// Attachment paths: code page 932 text naming files on a UTF-8 file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace postwick {

// The text in UTF-8, or nothing when it is not valid code page 932 (or the
// system has no converter for it). Plain ASCII comes back as it is.
std::optional<std::string> cp932ToUtf8(std::string_view cp932);

// The file that an attachment path names: the path's characters in UTF-8
// when such an entry exists, else the path's own bytes when they name an
// entry (a name stored in code page 932 bytes, or a caller that passed UTF-8),
// else nothing.
std::optional<std::string> findAttachment(std::string_view cp932Path);

// The file's name in a path: the text after the last backslash, or else after
// the last slash. Both are looked for as characters, never as the second byte
// of a double-byte character (as in 表, 0x95 0x5C).
std::string_view attachmentName(std::string_view cp932Path);

}  // namespace postwick
