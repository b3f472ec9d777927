// Code page 932 paths naming files on a UTF-8 file system: attachments to
// send, folders to save into, and names of received files.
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

// The text in UTF-8 whatever it holds: bytes that are not code page 932
// become U+FFFD.
std::string cp932ToUtf8Lossy(std::string_view cp932);

// How a caller's names and the names a message gives are written: code
// page 932 (named on the file system by their UTF-8 form), or UTF-8, the
// file system's own bytes.
enum class NameCode { Cp932, Utf8 };

// A folder that received files go into.
struct Folder {
  std::string fs;    // its path on the file system, ending with '/'
  std::string text;  // its path as the caller wrote it, ending with '/'
};

// The system temporary folder (TMPDIR, else /tmp).
Folder systemTempFolder();

// The folder a caller names: absent, or beginning with a space, means the
// system temporary folder. Otherwise the text must name an existing folder
// (by its UTF-8 form, else by its own bytes; in UTF-8 by its bytes);
// nothing when it does not.
std::optional<Folder> targetFolder(const char* text, NameCode code = NameCode::Cp932);

// The file a caller names (by its UTF-8 form, else by its own bytes; in
// UTF-8 by its bytes), when it exists and is not a folder.
std::optional<std::string> existingFile(const char* text, NameCode code = NameCode::Cp932);

// The name a received file may have, from a name a message gives: cut at a
// NUL, its last path component (after the last '/' or '\'), control
// characters as '_'. Empty when nothing usable remains: no name, only dots,
// or a name too long for the file system.
std::string safeFileName(std::string_view name, NameCode code = NameCode::Cp932);

// A new file made by createUniqueFile, open for writing.
struct NewFile {
  int fd = -1;
  std::string fsPath;    // where it is on the file system
  std::string textPath;  // its path in the caller's terms (folder text + name)
};

// Creates name in the folder without replacing anything: while an entry of
// that name exists, "%s(%d)%s" (name without extension, counter from 1,
// extension) is tried. Nothing when no file can be created.
std::optional<NewFile> createUniqueFile(const Folder& folder, std::string_view name, NameCode code = NameCode::Cp932);

}  // namespace postwick
