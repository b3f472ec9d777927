// The C interface of the library. Every export catches everything: no
// exception leaves the library.
#include "postwick.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/lines.h"
#include "files/paths.h"
#include "mime/mime.h"
#include "pop3/pop3.h"
#include "smtp/relay.h"
#include "smtp/smtp.h"

namespace {

using postwick::startsWithNoCase;

// Copies at most POSTWICK_ERROR_SIZE - 1 bytes and always adds a NUL, so the buffer must hold
// POSTWICK_ERROR_SIZE bytes.
void copyOut(char* buffer, std::string_view text) {
  const std::size_t n = text.size() < POSTWICK_ERROR_SIZE ? text.size() : POSTWICK_ERROR_SIZE - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// A byte-length string of text, cut to max bytes; nullptr when out of memory.
PwkString makeString(std::string_view text, std::size_t max = POSTWICK_RESULT_MAX) {
  if (text.size() > max) text = text.substr(0, max);
  // The length must fit the 32-bit prefix that PwkStringLength reads.
  if (text.size() > UINT32_MAX - sizeof(std::uint32_t) - 1) return nullptr;
  // One block holds a 32-bit length, the bytes and a NUL. The caller gets a pointer past the
  // length, which PwkFreeString steps back over.
  auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + text.size() + 1));
  if (!block) return nullptr;
  const auto length = static_cast<std::uint32_t>(text.size());
  std::memcpy(block, &length, sizeof length);
  char* s = block + sizeof length;
  std::memcpy(s, text.data(), text.size());
  s[text.size()] = '\0';
  return s;
}

const char* deref(const char* const* p) { return p ? *p : nullptr; }

constexpr std::string_view kOutOfMemory = "CStr out of space";
constexpr std::string_view kUnexpected = "Unexpected failure in the mail library";

// Only nulls the pointers; strings already in the array are not freed, so BFreeArray must come
// first when it held any.
void clearArray(PwkStringArray* a) {
  if (!a) return;
  a->count = 0;
  for (auto& line : a->lines) line = nullptr;
}

// A byte-length string of size bytes made of the long text's pieces, each
// freed once it is copied; nullptr when out of memory.
PwkString makeString(postwick::LongText& text) {
  const std::size_t size = text.size();
  if (size > UINT32_MAX - sizeof(std::uint32_t) - 1) return nullptr;
  auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + size + 1));
  if (!block) return nullptr;
  const auto length = static_cast<std::uint32_t>(size);
  std::memcpy(block, &length, sizeof length);
  char* s = block + sizeof length;
  std::size_t at = 0;
  // Pieces are written end to end, so they must add up to size bytes.
  text.drain([&](std::string_view piece) {
    std::memcpy(s + at, piece.data(), piece.size());
    at += piece.size();
  });
  s[size] = '\0';
  return s;
}

// Puts count lines into the array, the long line (when there is one) in
// its place; throws std::bad_alloc (with the array empty again) when a
// line cannot be allocated.
int fillArray(PwkStringArray* a, const postwick::ResultLines& lines, int count,
              postwick::LongLine* longLine = nullptr) {
  // Emptied first, so a count of 0 or less leaves an empty array.
  clearArray(a);
  if (count <= 0) return 0;
  // Lines beyond the array's POSTWICK_MAX_LINES slots are dropped.
  const std::size_t n = std::min({lines.size(), static_cast<std::size_t>(count), std::size_t{POSTWICK_MAX_LINES}});
  for (std::size_t i = 0; i < n; ++i) {
    // A null line stays null but still counts in a->count.
    if (!lines[i]) continue;
    a->lines[i] = longLine && longLine->index == i ? makeString(longLine->text) : makeString(*lines[i], SIZE_MAX);
    if (!a->lines[i]) {
      // Lines made before the failure are freed before the array is cleared.
      for (std::size_t k = 0; k < i; ++k) PwkFreeString(a->lines[k]);
      clearArray(a);
      throw std::bad_alloc();
    }
  }
  a->count = static_cast<std::int32_t>(n);
  return static_cast<int>(n);
}

PwkVariant* stringVariant(std::string_view cp932) {
  // calloc leaves elements null and count 0, so PwkFreeVariant frees only the text.
  auto* v = static_cast<PwkVariant*>(std::calloc(1, sizeof(PwkVariant)));
  if (!v) return nullptr;
  v->type = PWK_VARIANT_STRING;
  try {
    v->text = makeString(postwick::cp932ToUtf8Lossy(cp932), SIZE_MAX);
  } catch (...) {
    v->text = nullptr;
  }
  // Both a failed conversion and a lack of memory end here as nullptr.
  if (!v->text) {
    std::free(v);
    return nullptr;
  }
  return v;
}

// An array of the lines in UTF-8 (no line: an empty text); "Can't Create
// Safearray" when it cannot be made.
PwkVariant* arrayVariant(const std::vector<std::string_view>& lines) {
  auto* v = static_cast<PwkVariant*>(std::calloc(1, sizeof(PwkVariant)));
  if (v) {
    v->type = PWK_VARIANT_ARRAY;
    // At least one element is allocated, so an empty list still has non-null elements.
    v->elements = static_cast<PwkString*>(std::calloc(lines.size() ? lines.size() : 1, sizeof(PwkString)));
    bool ok = v->elements != nullptr;
    for (std::size_t i = 0; ok && i < lines.size(); ++i) {
      try {
        v->elements[i] = makeString(postwick::cp932ToUtf8Lossy(lines[i]), SIZE_MAX);
      } catch (...) {
        v->elements[i] = nullptr;
      }
      ok = v->elements[i] != nullptr;
      // count follows each element made, so PwkFreeVariant on failure frees exactly those.
      v->count = static_cast<std::int32_t>(i + 1);
    }
    if (ok) {
      v->count = static_cast<std::int32_t>(lines.size());
      return v;
    }
    PwkFreeVariant(v);
  }
  // This fallback can itself be nullptr.
  return stringVariant("Can't Create Safearray");
}

std::string_view lineOf(const PwkStringArray& a, int i) {
  const PwkString s = a.lines[i];
  // A null line reads as empty text.
  return s ? std::string_view(s, PwkStringLength(s)) : std::string_view();
}

bool containsNoCase(std::string_view s, std::string_view what) {
  // Tries what at each start position, case-insensitively.
  for (std::size_t i = 0; i + what.size() <= s.size(); ++i)
    if (startsWithNoCase(s.substr(i), what)) return true;
  return false;
}

// The lines that a ReadMail field selection takes, in its order.
std::vector<std::string_view> selectLines(const PwkStringArray& a, std::string_view fields) {
  std::vector<std::string_view> all;
  for (int i = 0; i < a.count; ++i) all.push_back(lineOf(a, i));
  // No selection gives every line, in order.
  if (fields.empty()) return all;
  std::vector<std::string_view> out;
  // Only the first 64 bytes of the selection are read.
  fields = fields.substr(0, 64);
  for (std::size_t start = 0;;) {
    const auto colon = fields.find(':', start);
    if (colon == std::string_view::npos) break;
    // Each name keeps its colon, and leading blanks and commas are dropped: "From:, Subject:"
    // gives "From:" and "Subject:".
    std::string_view name = fields.substr(start, colon + 1 - start);
    while (!name.empty() && (name[0] == ' ' || name[0] == '\t' || name[0] == ',')) name.remove_prefix(1);
    start = colon + 1;
    // A bare ":" names nothing.
    if (name.size() <= 1) continue;
    // Lines are matched by case-insensitive prefix and come in the order of the names.
    for (auto line : all)
      if (startsWithNoCase(line, name)) out.push_back(line);
  }
  // Then the first body line and every file line are added, whatever the selection.
  for (auto line : all)
    if (startsWithNoCase(line, "body:")) {
      out.push_back(line);
      break;
    }
  for (auto line : all)
    if (startsWithNoCase(line, "file:")) out.push_back(line);
  return out;
}

}  // namespace

extern "C" {

// Reads the 32-bit length that makeString stored before the bytes.
unsigned int PwkStringLength(const char* s) {
  if (!s) return 0;
  std::uint32_t length;
  std::memcpy(&length, s - sizeof length, sizeof length);
  return length;
}

void PwkFreeString(PwkString s) {
  if (s) std::free(s - sizeof(std::uint32_t));
}

int BSendMail(const char* server, const char* to, const char* from, const char* subject, const char* body,
              const char* attachments, char* error) {
  // Without an error buffer nothing is sent and 0 is returned.
  if (!error) return 0;
  try {
    std::string text;
    const bool ok = postwick::sendMail({server, to, from, subject, body, attachments}, text);
    // The text is copied on success too.
    copyOut(error, text);
    return ok ? 1 : 0;
  } catch (const std::bad_alloc&) {
    copyOut(error, "CStr out of space");
  } catch (...) {
    copyOut(error, "Unexpected failure in the mail library");
  }
  return 0;
}

PwkString SendMail(const char* const* server, const char* const* to, const char* const* from,
                   const char* const* subject, const char* const* body, const char* const* attachments) {
  char error[POSTWICK_ERROR_SIZE];
  // Success becomes an empty string. makeString may still return nullptr.
  if (BSendMail(deref(server), deref(to), deref(from), deref(subject), deref(body), deref(attachments), error))
    error[0] = '\0';
  return makeString(error);
}

PwkString SendMailEx(const char* const* firstLine, const char* const* server, const char* const* to,
                     const char* const* from, const char* const* subject, const char* const* body,
                     const char* const* attachments) {
  try {
    const std::string text = postwick::relayMail(
        {deref(firstLine), {deref(server), deref(to), deref(from), deref(subject), deref(body), deref(attachments)}});
    // Cut to POSTWICK_RESULT_MAX by makeString's default.
    return makeString(text);
  } catch (const std::bad_alloc&) {
    return makeString("CStr out of space");
  } catch (...) {
    return makeString("Unexpected failure in the mail library");
  }
}

int BPOP3(const char* server, const char* user, const char* password, const char* command, const char* directory,
          PwkStringArray* result, char* error) {
  if (!error) return 0;
  // Emptied before anything can fail, so on every failure result holds no lines.
  clearArray(result);
  try {
    postwick::ResultLines lines;
    std::string text;
    // result != nullptr tells receiveMail whether lines are wanted.
    const int count =
        postwick::receiveMail({server, user, password, command, directory, result != nullptr}, lines, text);
    copyOut(error, text);
    return fillArray(result, lines, count);
  } catch (const std::bad_alloc&) {
    copyOut(error, kOutOfMemory);
  } catch (...) {
    copyOut(error, kUnexpected);
  }
  return 0;
}

int BMIME(const char* command, const char* path, const char* directory, PwkStringArray* result, char* error) {
  if (!error) return 0;
  clearArray(result);
  try {
    postwick::ResultLines lines;
    postwick::LongLine body;
    std::string text;
    // body receives the line that fillArray builds from a LongText instead of from lines.
    const int count = postwick::readMail({command, path, directory, result != nullptr}, lines, text, &body);
    copyOut(error, text);
    return fillArray(result, lines, count, &body);
  } catch (const std::bad_alloc&) {
    copyOut(error, kOutOfMemory);
  } catch (...) {
    copyOut(error, kUnexpected);
  }
  return 0;
}

int BFreeArray(PwkStringArray* array) {
  if (!array) return 0;
  const int count = array->count;
  // A count outside 0..POSTWICK_MAX_LINES frees nothing and is returned as it is; count itself is
  // never reset.
  if (count < 0 || count > POSTWICK_MAX_LINES) return count;
  for (int i = 0; i < count; ++i) {
    PwkFreeString(array->lines[i]);
    array->lines[i] = nullptr;
  }
  return count;
}

void PwkFreeVariant(PwkVariant* v) {
  if (!v) return;
  PwkFreeString(v->text);
  if (v->elements) {
    for (std::int32_t i = 0; i < v->count; ++i) PwkFreeString(v->elements[i]);
    std::free(v->elements);
  }
  std::free(v);
}

PwkVariant* RcvMail(const char* const* server, const char* const* user, const char* const* password,
                    const char* const* command, const char* const* directory) {
  // Needs no setup: BPOP3 clears it before anything else.
  PwkStringArray array;
  char error[POSTWICK_ERROR_SIZE];
  const int count = BPOP3(deref(server), deref(user), deref(password), deref(command), deref(directory), &array, error);
  if (count <= 0) return stringVariant(error);
  std::vector<std::string_view> lines;
  PwkVariant* v;
  try {
    // The views point into array's strings, so the variant is built before BFreeArray.
    for (int i = 0; i < array.count; ++i) lines.push_back(lineOf(array, i));
    v = arrayVariant(lines);
  } catch (...) {
    v = stringVariant("Can't Create Safearray");
  }
  BFreeArray(&array);
  return v;
}

PwkVariant* ReadMail(const char* const* path, const char* const* fields, const char* const* directory) {
  const char* file = deref(path);
  if (!postwick::existingFile(file)) return stringVariant("invalid file name");
  const char* dir = deref(directory);
  // An empty directory counts as none.
  if (dir && !*dir) dir = nullptr;
  const char* selection = deref(fields);
  const std::string_view wanted = selection ? selection : "";
  // "nofile:" anywhere in the selection, in any case, makes BMIME run "getnof" instead of "get".
  const char* command = containsNoCase(wanted, "nofile:") ? "getnof" : "get";
  PwkStringArray array;
  char error[POSTWICK_ERROR_SIZE];
  const int count = BMIME(command, file, dir, &array, error);
  if (count <= 0) return stringVariant(error);
  PwkVariant* v;
  try {
    // selectLines returns views into array, which is freed only after the variant is built.
    v = arrayVariant(selectLines(array, wanted));
  } catch (...) {
    v = stringVariant("Can't Create Safearray");
  }
  BFreeArray(&array);
  return v;
}

}  // extern "C"
