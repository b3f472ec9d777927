/*
 * Splits a structured header value into tokens, one per call, with pos_ as the cursor shared by
 * every method. next() skips spaces and tabs and dispatches on the first character: a quote,
 * bracket or parenthesis goes to delimited(), a control or special becomes a one-character token,
 * and anything else runs to the next space, control or special. The mode picks both the set of
 * specials and the class given to specials and runs. delimited() scans once with plain escapes
 * and, for text that has high bytes but is not UTF-8, scans again keeping Shift_JIS pairs whole.
 */
#include "mime/tokenizer.h"

#include "codec/charset.h"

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
  const std::size_t open = pos_;
  HeaderToken t = scan(close, cls, nests, false);
  // Raw Shift_JIS text: a backslash may be the second byte of a character
  // (表 is 0x95 0x5C) and is no escape then. Text that is not UTF-8 is read
  // again with such pairs kept whole.
  const std::string_view span = text_.substr(open, pos_ - open);
  bool high = false;
  for (char c : span) high = high || static_cast<unsigned char>(c) >= 0x80;
  // Only this case rescans; pure ASCII or valid UTF-8 keeps the first result, so the Shift_JIS
  // reading never changes UTF-8 text.
  if (high && !isUtf8(span)) {
    pos_ = open;
    t = scan(close, cls, nests, true);
  }
  return t;
}

HeaderToken Tokenizer::scan(char close, TokenClass cls, bool nests, bool shiftJis) {
  HeaderToken t{cls, {}};
  // Counts open parentheses when nesting: "(a (b) c)" reaches depth 2 at the inner "(", drops back
  // to 1 at its ")" and returns "a (b) c" at the last one.
  int depth = 1;
  ++pos_;  // the opening character
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    const auto u = static_cast<unsigned char>(c);
    // A lead byte followed by a valid trail byte is copied as a pair, so a trail byte of 0x5C is
    // never taken as a backslash escape.
    if (shiftJis && ((u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC)) && pos_ < text_.size()) {
      const auto trail = static_cast<unsigned char>(text_[pos_]);
      if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) {
        t.text += c;
        t.text += text_[pos_++];
        continue;
      }
    }
    if (c == '\\') {
      // A backslash as the last byte leaves the loop, so the token ends Unterminated.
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
  // The text read so far is kept, without the opening character.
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
  // A tab never gets here, as the leading loop skipped it; other controls stand alone.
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
    // Tab is a control, so it ends a run just as a space does.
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
