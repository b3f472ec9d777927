// The C interface of the library. Every export catches everything: no
// exception leaves the library.
#include "postwick.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "relay.h"
#include "smtp.h"

namespace {

void copyOut(char* buffer, std::string_view text) {
  const std::size_t n = text.size() < POSTWICK_ERROR_SIZE ? text.size() : POSTWICK_ERROR_SIZE - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

PwkString makeString(std::string_view text) {
  if (text.size() > POSTWICK_RESULT_MAX) text = text.substr(0, POSTWICK_RESULT_MAX);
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

}  // namespace

extern "C" {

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
  if (!error) return 0;
  try {
    std::string text;
    const bool ok = postwick::sendMail({server, to, from, subject, body, attachments}, text);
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
    return makeString(text);
  } catch (const std::bad_alloc&) {
    return makeString("CStr out of space");
  } catch (...) {
    return makeString("Unexpected failure in the mail library");
  }
}

}  // extern "C"
