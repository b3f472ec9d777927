// Tokens of structured header values (RFC 822 atoms and specials, RFC 2045
// tokens and tspecials, quoted strings, domain literals, comments).
#pragma once

#include <string>
#include <string_view>

namespace postwick {

enum class TokenClass {
  Unterminated = -1,  // a quote, bracket or parenthesis that never closes
  Atom = 1,           // ended by an RFC 822 special
  Token = 2,          // ended by an RFC 2045 tspecial
  Quoted =
      3,  // "...", text without the quotes and escapes (a Shift_JIS pair whose second byte is a backslash is whole)
  DomainLiteral = 4,  // [...], text without the brackets and escapes
  Comment = 5,        // (...), nested
  Special822 = 6,     // one RFC 822 special character
  Special2045 = 7,    // one RFC 2045 tspecial character
  Control = 8,        // a control character
  End = 9,
};

struct HeaderToken {
  TokenClass cls = TokenClass::End;
  std::string text;
};

class Tokenizer {
 public:
  enum class Mode { Rfc822, Rfc2045 };

  Tokenizer(std::string_view text, Mode mode) : text_(text), mode_(mode) {}

  // The next token; leading spaces and tabs are skipped.
  HeaderToken next();
  // The next token that is not a comment.
  HeaderToken nextSkippingComments();

 private:
  HeaderToken delimited(char close, TokenClass cls, bool nests);
  HeaderToken scan(char close, TokenClass cls, bool nests, bool shiftJis);

  std::string_view text_;
  std::size_t pos_ = 0;
  Mode mode_;
};

bool isRfc822Special(char c);
bool isRfc2045Special(char c);

}  // namespace postwick
