#pragma once
// Text files as the program keeps them: code page 932 bytes, CR LF line ends.
// Readers also take bare LF. Every function reports failure through its
// result and never throws.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Whole file as raw bytes; nullopt when it cannot be opened or read. A file
// that holds more than `maxBytes` is not read into memory (a device such as
// /dev/zero never ends): nullopt, with `tooLarge` (if given) set.
std::optional<std::string> readBytes(const std::string& path, std::size_t maxBytes = SIZE_MAX,
                                     bool* tooLarge = nullptr);

// Lines of a code page 932 text, decoded to UTF-8. Lines end at CR LF or at a
// bare LF; a last line without a line end is still a line; no empty line is
// added for the final line end.
std::vector<std::string> splitLines(std::string_view utf8Text);
std::optional<std::vector<std::string>> readLines(const std::string& path);

// Appends one line (UTF-8, written as code page 932 + CR LF). The file is
// opened, written and closed within the call; created when missing. The
// line goes in whole or not at all: a write cut short (full disk, file size
// limit) is cut off again, so the next line never runs into a piece of this
// one. On failure `error` (if given) says why.
bool appendLine(const std::string& path, std::string_view utf8Line, std::string* error = nullptr);

// Replaces the file with exactly these bytes: written to a temporary file in
// the same folder, flushed to disk, then renamed over the target, so a crash
// or a full disk never leaves a half-written or lost file. On failure the old
// file is untouched and `error` (if given) says why.
bool writeBytesAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Joins UTF-8 lines, each followed by CR LF, and converts to code page 932.
std::string toCp932Lines(const std::vector<std::string>& lines);

bool fileExists(const std::string& path);

// The folder part of a path ("" for a bare name) and a path joined from a
// folder and a name without a doubled separator.
std::string folderOf(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace vantor
