// Reading a stored MIME message: the tree of its entities, its header lines,
// the text of its first plain-text part and its other parts as files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/lines.h"
#include "files/pagedfile.h"
#include "files/paths.h"
#include "mime/header.h"

namespace postwick {

struct MimeEntity {
  std::string type = "text";
  std::string subtype = "plain";
  Parameters params;              // in header order
  Parameters disposition;         // of Content-Disposition
  std::string encoding = "7bit";  // lower case
  std::int64_t start = 0;         // first byte of its header
  std::int64_t bodyStart = 0;     // first byte after the empty line that ends its header
  std::int64_t end = 0;           // one past its last byte
  MimeEntity* parent = nullptr;
  std::vector<std::unique_ptr<MimeEntity>> children;

  // Value of a parameter, its name in any case; nullptr when absent.
  const std::string* param(std::string_view name) const;
  bool is(std::string_view type, std::string_view subtype = {}) const;
};

// Limits that keep a hostile message within bounds; beyond them the parse fails.
inline constexpr std::size_t kMaxHeaderLine = 64 * 1024;  // one header line, folds joined
inline constexpr int kMaxNesting = 64;                    // multiparts inside multiparts
inline constexpr std::size_t kMaxEntities = 10000;
inline constexpr std::size_t kMaxBoundary = 998;

// The tree of a file's entities; nullptr when the message is malformed or
// the file cannot be read. Lenient, as today's mail is read: MIME-Version
// is not checked, a Content-Type out of RFC 2045 syntax is read as mailers
// mean it (lenientContentType), a Content-Transfer-Encoding that is not one
// token is taken whole (so that it names no known encoding), and "uuencode",
// "uue" and "x-uue" are x-uuencode.
std::unique_ptr<MimeEntity> parseMime(PagedFile& file, bool lenient = false);

// The leaves of the tree in document order (a multipart without parts is
// not one).
std::vector<const MimeEntity*> mimeLeaves(const MimeEntity& root);

enum class MimeCommand { Head, GetNoFiles, Get };

// How the texts come back: in code page 932, with only the bodies in
// US-ASCII, ISO-2022-JP or ISO-8859-1 read; or in UTF-8, from any charset,
// with the names of RFC 2231 and of Content-Disposition.
enum class MimeText { Cp932, Utf8 };

struct MimeRequest {
  MimeCommand command = MimeCommand::Get;
  MimeText text = MimeText::Cp932;
};

// The command words of the UTF-8 mode.
inline constexpr std::string_view kHeadUtf8 = "HEADU";
inline constexpr std::string_view kGetNoFilesUtf8 = "GETNOFU";
inline constexpr std::string_view kGetUtf8 = "GETU";

// The command as BMIME takes it, upper case: "HEAD", "GETNOF", their UTF-8
// forms "HEADU", "GETNOFU", "GETU", and anything else Get.
MimeRequest mimeRequest(std::string_view upper);

// The top-level header lines as they are output: folds joined, the Date
// line normalised, encoded-words decoded (to code page 932, or to UTF-8).
// At most max lines.
std::vector<std::string> mimeHeaderLines(PagedFile& file, const MimeEntity& root, std::size_t max,
                                         MimeText text = MimeText::Cp932);

// The texts of a BMIME call; nullptr means absent.
struct MimeInput {
  const char* command = nullptr;
  const char* path = nullptr;
  const char* directory = nullptr;
  bool haveArray = true;  // the caller gave a string array
};

// Checks the input in BMIME's order; "" when it may go on, else the failure
// text. On success command, path (on the file system) and folder are filled
// in. In the UTF-8 mode the path and the folder are UTF-8, the file
// system's own bytes.
std::string checkMime(const MimeInput& in, MimeRequest& command, std::string& path, Folder& folder);

// Checks, then reads. Returns the count; text gets the failure text.
int readMail(const MimeInput& in, ResultLines& lines, std::string& text, LongLine* longBody = nullptr);

// Reads the message at path (a file system path). Attachments go into
// folder for Get. Returns the number of lines; error gets the failure text
// (also when some lines were made). The body is read in pieces: HEAD
// counts it, GET and GETNOF make it one text; with longBody the "Body: "
// line is handed over there (its line in lines is empty) instead of in
// lines, so that it is never held twice.
int readMime(MimeCommand command, const std::string& path, const Folder& folder, ResultLines& lines, std::string& error,
             MimeText text = MimeText::Cp932, LongLine* longBody = nullptr);

}  // namespace postwick
