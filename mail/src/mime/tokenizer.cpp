#include "mime/tokenizer.h"

namespace postwick {

bool isRfc822Special(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '.':
    case '[':
    case ']': return true;
    default: return false;
  }
}

bool isRfc2045Special(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=': return true;
    default: return false;
  }
}

namespace {
bool isControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}
}  // namespace

HeaderToken Tokenizer::delimited(char close, TokenClass cls, bool nests) {
  HeaderToken t{cls, {}};
  int depth = 1;
  ++pos_;  // the opening character
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c == '\\') {
      if (pos_ >= text_.size()) break;
      t.text += text_[pos_++];
      continue;
    }
    if (nests && c == '(') {
      ++depth;
    } else if (c == close && --depth == 0) {
      return t;
    }
    t.text += c;
  }
  t.cls = TokenClass::Unterminated;
  return t;
}

HeaderToken Tokenizer::next() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  if (pos_ >= text_.size()) return {TokenClass::End, {}};
  const char c = text_[pos_];
  if (c == '"') return delimited('"', TokenClass::Quoted, false);
  if (c == '[') return delimited(']', TokenClass::DomainLiteral, false);
  if (c == '(') return delimited(')', TokenClass::Comment, true);
  if (isControl(c)) {
    ++pos_;
    return {TokenClass::Control, std::string(1, c)};
  }
  const bool rfc822 = mode_ == Mode::Rfc822;
  auto special = rfc822 ? isRfc822Special : isRfc2045Special;
  if (special(c)) {
    ++pos_;
    return {rfc822 ? TokenClass::Special822 : TokenClass::Special2045, std::string(1, c)};
  }
  const std::size_t start = pos_;
  while (pos_ < text_.size()) {
    const char d = text_[pos_];
    if (d == ' ' || isControl(d) || special(d)) break;
    ++pos_;
  }
  return {rfc822 ? TokenClass::Atom : TokenClass::Token, std::string(text_.substr(start, pos_ - start))};
}

HeaderToken Tokenizer::nextSkippingComments() {
  for (;;) {
    HeaderToken t = next();
    if (t.cls != TokenClass::Comment) return t;
  }
}

}  // namespace postwick
