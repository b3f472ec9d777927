/*
 * Turns an expression text into a flat Expression tree, using a one-token-lookahead lexer and
 * recursive descent with one function per precedence level. Each parse function appends nodes to
 * expr_->nodes and returns their index, so a child is always stored before its parent. Literal
 * values go into expr_->constants and call argument indices into expr_->args. Nesting is bounded
 * two ways: depth_ counts recursion through parentheses, signs, Not and call lists, while depths_
 * records each subtree's height. Both are capped by kMaxDepth. Every error is thrown as
 * ScriptError and turned into an error number by parseExpression.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "builtins.h"
#include "vantor/base/vbconv.h"
#include "vantor/script/expression.h"

namespace vantor::script {

namespace {

// Only ASCII letters are folded. Bytes of non-ASCII names are compared exactly as written.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = foldAscii(c);
  return out;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Identifier characters: ASCII letters, digits, "_" and every character
// outside ASCII (Japanese names), except the ideographic space.
bool isIdeographicSpace(std::string_view s, std::size_t p) { return s.substr(p, 3) == "\xE3\x80\x80"; }
// Any byte from 0x80 up starts or continues a name, so a UTF-8 sequence is read byte by byte. The
// ideographic space is not skipped by skipBlanks either, so it reaches the symbol check and is a
// syntax error.
bool isNameStart(std::string_view s, std::size_t p) {
  unsigned char c = static_cast<unsigned char>(s[p]);
  return isAsciiLetter(s[p]) || (c >= 0x80 && !isIdeographicSpace(s, p));
}
bool isNamePart(std::string_view s, std::size_t p) { return isNameStart(s, p) || isDigit(s[p]) || s[p] == '_'; }

// Folded names that cannot be used as variables. parseName tries literals, Not, Err, constants and
// built-ins first, so only the remaining words are rejected here.
const char* const kReserved[] = {
    "and",   "or",    "not",    "xor",     "eqv",     "imp",       "mod",      "is",       "true",
    "false", "empty", "null",   "nothing", "new",     "dim",       "redim",    "preserve", "if",
    "then",  "else",  "elseif", "end",     "for",     "each",      "in",       "to",       "step",
    "next",  "do",    "loop",   "while",   "wend",    "until",     "sub",      "function", "call",
    "set",   "let",   "get",    "const",   "private", "public",    "select",   "case",     "with",
    "exit",  "on",    "error",  "resume",  "option",  "class",     "property", "stop",     "erase",
    "rem",   "me",    "err",    "default", "goto",    "randomize", "execute",  "eval",     "executeglobal"};

bool isReserved(const std::string& folded) {
  for (const char* r : kReserved)
    if (folded == r) return true;
  return false;
}

struct Constant {
  const char* name;
  Value (*make)();
};
// Each lookup calls make for a new Value, which parseName stores as an ordinary constant node.
const Constant kConstants[] = {
    {"vbcr", [] { return Value::string("\r"); }},
    {"vblf", [] { return Value::string("\n"); }},
    {"vbcrlf", [] { return Value::string("\r\n"); }},
    {"vbnewline", [] { return Value::string("\r\n"); }},
    {"vbtab", [] { return Value::string("\t"); }},
    {"vbnullstring", [] { return Value::string(""); }},
    {"vbnullchar", [] { return Value::string(std::string(1, '\0')); }},
    {"vbbinarycompare", [] { return Value::integer(0); }},
    {"vbtextcompare", [] { return Value::integer(1); }},
    {"vbusesystemdayofweek", [] { return Value::integer(0); }},
    {"vbsunday", [] { return Value::integer(1); }},
    {"vbmonday", [] { return Value::integer(2); }},
    {"vbtuesday", [] { return Value::integer(3); }},
    {"vbwednesday", [] { return Value::integer(4); }},
    {"vbthursday", [] { return Value::integer(5); }},
    {"vbfriday", [] { return Value::integer(6); }},
    {"vbsaturday", [] { return Value::integer(7); }},
    {"vbtrue", [] { return Value::integer(-1); }},
    {"vbfalse", [] { return Value::integer(0); }},
    {"vbusedefault", [] { return Value::integer(-2); }},
};

const Constant* findConstant(const std::string& folded) {
  for (const auto& c : kConstants)
    if (folded == c.name) return &c;
  return nullptr;
}

enum class Tok { End, Number, String, Date, Name, Sym };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // name (as written) or symbol
  Value value;       // literal value
};

// Parsing keeps tok_ as the current unconsumed token. Every parse function starts on its first
// token and returns with tok_ on the first token it did not use.
class Parser {
 public:
  Parser(std::string_view src, NameTable& names) : src_(src), names_(names) {}

  // The first next() fills the lookahead. A token left after the whole expression, as in "1 2", is
  // a syntax error.
  std::shared_ptr<Expression> run() {
    expr_ = std::make_shared<Expression>();
    next();
    expr_->root = parseImp();
    if (tok_.kind != Tok::End) throw ScriptError{kErrSyntax};
    return expr_;
  }

 private:
  // ---- lexer ----
  void skipBlanks() {
    while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
  }

  void next() {
    skipBlanks();
    tok_ = Token{};
    if (pos_ >= src_.size()) return;
    char c = src_[pos_];
    // A dot starts a number only when a digit follows, so ".5" is a number and a lone "." stays a
    // symbol.
    if (isDigit(c) || (c == '.' && pos_ + 1 < src_.size() && isDigit(src_[pos_ + 1]))) return lexNumber();
    // "&" followed by h, o or an octal digit starts a radix number, so "&10" is octal 8. Any other
    // "&" is the concatenation symbol.
    if (c == '&' && pos_ + 1 < src_.size()) {
      char h = foldAscii(src_[pos_ + 1]);
      if (h == 'h') return lexRadix(16, pos_ + 2);
      if (h == 'o') return lexRadix(8, pos_ + 2);
      if (src_[pos_ + 1] >= '0' && src_[pos_ + 1] <= '7') return lexRadix(8, pos_ + 1);
    }
    if (c == '"') return lexString();
    if (c == '#') return lexDate();
    if (isNameStart(src_, pos_)) {
      std::size_t b = pos_;
      while (pos_ < src_.size() && isNamePart(src_, pos_)) ++pos_;
      tok_.kind = Tok::Name;
      tok_.text.assign(src_.substr(b, pos_ - b));
      return;
    }
    tok_.kind = Tok::Sym;
    // Two-character operators are tried before single characters, so "<=" is not read as "<" then
    // "=".
    if ((c == '<' || c == '>') && pos_ + 1 < src_.size()) {
      char d = src_[pos_ + 1];
      if (d == '=' || (c == '<' && d == '>')) {
        tok_.text.assign(src_.substr(pos_, 2));
        pos_ += 2;
        return;
      }
    }
    static const std::string_view kSymbols = "+-*/\\^&=<>(),.";
    if (kSymbols.find(c) == std::string_view::npos) throw ScriptError{kErrSyntax};
    tok_.text.assign(1, c);
    ++pos_;
  }

  // A dot or exponent makes the number non-whole. The exponent is taken only when digits follow,
  // so in "2e" the "e" is left as a separate name token.
  void lexNumber() {
    std::size_t b = pos_;
    bool whole = true;
    while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
    if (pos_ < src_.size() && src_[pos_] == '.') {
      whole = false;
      ++pos_;
      while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
    }
    if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
      std::size_t e = pos_ + 1;
      if (e < src_.size() && (src_[e] == '+' || src_[e] == '-')) ++e;
      if (e < src_.size() && isDigit(src_[e])) {
        whole = false;
        pos_ = e;
        while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
      }
    }
    tok_.kind = Tok::Number;
    tok_.value = numberValue(src_.substr(b, pos_ - b), whole);
    tok_.value.literal = true;
  }

 public:
  static Value numberValue(std::string_view digits, bool whole) {
    // Eighteen decimal digits always fit in long long, so this loop cannot overflow. Longer whole
    // numbers take the floating path.
    if (whole && digits.size() <= 18) {
      long long n = 0;
      for (char d : digits) n = n * 10 + (d - '0');
      return wholeNumber(n);
    }
    double x;
    if (auto exact = readNumber(digits, NumberForm::ExactDecimal)) {
      x = *exact;
    } else {
      std::string s(digits);
      // strtod is the fallback when readNumber gives no exact value. An infinite result such as
      // "1e400" is kErrOverflow.
      x = std::strtod(s.c_str(), nullptr);
    }
    if (!std::isfinite(x)) throw ScriptError{kErrOverflow};
    return Value::dbl(x);
  }

 private:
  // Digits are read until one is not valid in the base. Values above 32 bits are kErrOverflow, and
  // no digits at all is a syntax error.
  void lexRadix(int base, std::size_t p) {
    unsigned long long v = 0;
    std::size_t b = p;
    while (p < src_.size()) {
      char c = foldAscii(src_[p]);
      int d = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
      if (d >= base) break;
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      if (v > 0xFFFFFFFFull) throw ScriptError{kErrOverflow};
      ++p;
    }
    if (p == b) throw ScriptError{kErrSyntax};
    if (p < src_.size() && src_[p] == '&') ++p;  // explicit Long suffix
    // Up to 16 bits an Integer, otherwise a Long; both signed.
    bool small = base == 16 ? p - b <= 4 : v <= 0xFFFF;
    long long n;
    if (small && src_[p - 1] != '&') n = v > 0x7FFF ? static_cast<long long>(v) - 0x10000 : static_cast<long long>(v);
    else n = v > 0x7FFFFFFF ? static_cast<long long>(v) - 0x100000000ll : static_cast<long long>(v);
    tok_.kind = Tok::Number;
    tok_.value = (n >= -32768 && n <= 32767 && small) ? Value::integer(static_cast<std::int32_t>(n))
                                                      : Value::longValue(static_cast<std::int32_t>(n));
    tok_.value.literal = true;
    pos_ = p;
  }

  // A doubled quote is one quote character: the literal "a""b" holds a"b. A line break, or the end
  // of the text before the closing quote, is a syntax error.
  void lexString() {
    std::string s;
    ++pos_;
    for (;;) {
      if (pos_ >= src_.size()) throw ScriptError{kErrSyntax};
      char c = src_[pos_++];
      if (c == '\n' || c == '\r') throw ScriptError{kErrSyntax};
      if (c == '"') {
        if (pos_ < src_.size() && src_[pos_] == '"') {
          s += '"';
          ++pos_;
          continue;
        }
        break;
      }
      s += c;
    }
    tok_.kind = Tok::String;
    tok_.value = Value::string(std::move(s));
    tok_.value.literal = true;
  }

  // The text up to the next "#" is read as a date literal. With no closing "#", or text that is no
  // date, the result is a syntax error.
  void lexDate() {
    std::size_t end = src_.find('#', pos_ + 1);
    if (end == std::string_view::npos) throw ScriptError{kErrSyntax};
    double serial;
    if (!parseDateText(src_.substr(pos_ + 1, end - pos_ - 1), true, serial)) throw ScriptError{kErrSyntax};
    tok_.kind = Tok::Date;
    tok_.value = Value::date(serial);
    tok_.value.literal = true;
    pos_ = end + 1;
  }

  // ---- tree ----
  bool isSym(const char* s) const { return tok_.kind == Tok::Sym && tok_.text == s; }
  // Keywords are matched case-insensitively by folding the token text.
  bool isWord(const char* w) const { return tok_.kind == Tok::Name && fold(tok_.text) == w; }

  // Bounds C++ recursion for constructs that recurse directly. A chain such as 1+1+1 is handled by
  // a loop and does not raise depth_.
  void enter() {
    if (++depth_ > kMaxDepth) throw ScriptError{kErrTooComplex};
  }
  void leave() { --depth_; }

  // depths_ runs parallel to expr_->nodes and holds each subtree's height: a leaf is 1, 1+2 is 2
  // and 1+2+3 is 3. A node whose height would pass kMaxDepth is rejected, which bounds the
  // evaluator's recursion.
  std::int32_t add(Node n, int childDepth) {
    if (childDepth + 1 > kMaxDepth) throw ScriptError{kErrTooComplex};
    expr_->nodes.push_back(n);
    depths_.push_back(childDepth + 1);
    return static_cast<std::int32_t>(expr_->nodes.size() - 1);
  }
  int depthOf(std::int32_t i) const { return depths_[static_cast<std::size_t>(i)]; }
  std::int32_t unary(Op op, std::int32_t a) { return add(Node{op, 0, 0, a, -1}, depthOf(a)); }
  std::int32_t binary(Op op, std::int32_t a, std::int32_t b) {
    return add(Node{op, 0, 0, a, b}, std::max(depthOf(a), depthOf(b)));
  }
  std::int32_t constant(Value v) {
    expr_->constants.push_back(std::move(v));
    return add(Node{Op::Literal, 0, 0, static_cast<std::int32_t>(expr_->constants.size() - 1), -1}, 0);
  }

  // Imp < Eqv < Xor < Or < And < Not < comparison < & < + - < Mod < \\ < * / < ^ < unary sign
  std::int32_t parseImp() {
    // Each binary level loops, so its operators associate to the left: a Imp b Imp c is (a Imp b)
    // Imp c.
    std::int32_t l = parseEqv();
    while (isWord("imp")) next(), l = binary(Op::Imp, l, parseEqv());
    return l;
  }
  std::int32_t parseEqv() {
    std::int32_t l = parseXor();
    while (isWord("eqv")) next(), l = binary(Op::Eqv, l, parseXor());
    return l;
  }
  std::int32_t parseXor() {
    std::int32_t l = parseOr();
    while (isWord("xor")) next(), l = binary(Op::Xor, l, parseOr());
    return l;
  }
  std::int32_t parseOr() {
    std::int32_t l = parseAnd();
    while (isWord("or")) next(), l = binary(Op::Or, l, parseAnd());
    return l;
  }
  std::int32_t parseAnd() {
    std::int32_t l = parseNot();
    while (isWord("and")) next(), l = binary(Op::And, l, parseNot());
    return l;
  }
  // The operand of Not is a comparison, so Not a = b means Not (a = b).
  std::int32_t parseNot() {
    if (isWord("not")) {
      enter();
      next();
      std::int32_t r = unary(Op::Not, parseNot());
      leave();
      return r;
    }
    return parseCompare();
  }
  // Comparisons chain from the left: 1 < 2 < 3 compares the result of 1 < 2 (True, -1) with 3.
  std::int32_t parseCompare() {
    std::int32_t l = parseConcat();
    for (;;) {
      Op op;
      if (isSym("=")) op = Op::Eq;
      else if (isSym("<>")) op = Op::Ne;
      else if (isSym("<")) op = Op::Lt;
      else if (isSym(">")) op = Op::Gt;
      else if (isSym("<=")) op = Op::Le;
      else if (isSym(">=")) op = Op::Ge;
      else return l;
      next();
      l = binary(op, l, parseConcat());
    }
  }
  std::int32_t parseConcat() {
    std::int32_t l = parseAdd();
    while (isSym("&")) next(), l = binary(Op::Concat, l, parseAdd());
    return l;
  }
  std::int32_t parseAdd() {
    std::int32_t l = parseMod();
    for (;;) {
      if (isSym("+")) next(), l = binary(Op::Add, l, parseMod());
      else if (isSym("-")) next(), l = binary(Op::Sub, l, parseMod());
      else return l;
    }
  }
  std::int32_t parseMod() {
    std::int32_t l = parseIntDiv();
    while (isWord("mod")) next(), l = binary(Op::Mod, l, parseIntDiv());
    return l;
  }
  std::int32_t parseIntDiv() {
    std::int32_t l = parseMul();
    while (isSym("\\")) next(), l = binary(Op::IntDiv, l, parseMul());
    return l;
  }
  std::int32_t parseMul() {
    std::int32_t l = parsePow();
    for (;;) {
      if (isSym("*")) next(), l = binary(Op::Mul, l, parsePow());
      else if (isSym("/")) next(), l = binary(Op::Div, l, parsePow());
      else return l;
    }
  }
  // A sign binds tighter than "^" on either side: -3 ^ 2 is 9, 2 ^ -1 is 0.5.
  std::int32_t parsePow() {
    // "^" also associates to the left: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, which is 64.
    std::int32_t l = parseSigned();
    while (isSym("^")) next(), l = binary(Op::Pow, l, parseSigned());
    return l;
  }
  std::int32_t parseSigned() {
    if (isSym("-") || isSym("+")) {
      // A unary plus gets its own node so that the evaluator clears the literal flag of its
      // operand. Signs nest: --3 is Neg(Neg(3)).
      Op op = isSym("-") ? Op::Neg : Op::Plus;
      enter();
      next();
      std::int32_t r = unary(op, parseSigned());
      leave();
      return r;
    }
    return parsePrimary();
  }

  std::int32_t parsePrimary() {
    switch (tok_.kind) {
      case Tok::Number:
      case Tok::String:
      case Tok::Date: {
        std::int32_t r = constant(std::move(tok_.value));
        next();
        return r;
      }
      case Tok::Sym:
        // Parentheses add no node; they only count toward depth_.
        if (isSym("(")) {
          enter();
          next();
          std::int32_t r = parseImp();
          if (!isSym(")")) throw ScriptError{kErrSyntax};
          next();
          leave();
          return r;
        }
        throw ScriptError{kErrSyntax};
      case Tok::Name: return parseName();
      case Tok::End: break;
    }
    throw ScriptError{kErrSyntax};
  }

  std::int32_t parseName() {
    std::string folded = fold(tok_.text);
    // Reached from an operand position, Not takes a whole comparison: 1 + Not 0 = 1 parses as 1 +
    // Not (0 = 1).
    if (folded == "not") {  // "1 + Not 0": Not as an operand
      return parseNot();
    }
    if (folded == "true" || folded == "false") {
      std::int32_t r = constant(Value::boolean(folded == "true"));
      next();
      return r;
    }
    if (folded == "empty" || folded == "null") {
      std::int32_t r = constant(folded == "null" ? Value::null() : Value::empty());
      next();
      return r;
    }
    if (folded == "err") return parseErr();
    if (const Constant* c = findConstant(folded)) {
      std::int32_t r = constant(c->make());
      next();
      return r;
    }
    // A built-in is found by its name alone, so one called with no parentheses gets zero
    // arguments.
    if (const Builtin* f = findBuiltin(folded)) return parseCall(*f);
    if (isReserved(folded)) throw ScriptError{kErrSyntax};
    next();
    // A variable cannot be indexed or have members: "(" after it is kErrTypeMismatch and "." is
    // kErrObjectRequired.
    if (isSym("(")) throw ScriptError{kErrTypeMismatch};  // a variable is not an array
    if (isSym(".")) throw ScriptError{kErrObjectRequired};
    expr_->usesNames = true;
    // Variables are interned folded, so the node's id is shared by every spelling of the name.
    return add(Node{Op::Var, 0, 0, names_.intern(folded), -1}, 0);
  }

  std::int32_t parseErr() {
    next();
    // A bare Err is its Number. Err.member stores a member code in fn, and the evaluator returns 0
    // for codes 0 and 4 and empty text for the others.
    if (!isSym(".")) return add(Node{Op::Err, 0, 0, -1, -1}, 0);
    next();
    if (tok_.kind != Tok::Name) throw ScriptError{kErrSyntax};
    std::string m = fold(tok_.text);
    std::uint8_t member;
    if (m == "number") member = 0;
    else if (m == "description") member = 1;
    else if (m == "source") member = 2;
    else if (m == "helpfile") member = 3;
    else if (m == "helpcontext") member = 4;
    else throw ScriptError{kErrNoSuchMember};
    next();
    return add(Node{Op::ErrMember, member, 0, -1, -1}, 0);
  }

  std::int32_t parseCall(const Builtin& f) {
    next();
    std::vector<std::int32_t> argv;
    int d = 0;
    // Arguments are each a full expression separated by commas. The call's height is that of its
    // tallest argument plus one.
    if (isSym("(")) {
      enter();
      next();
      if (!isSym(")")) {
        for (;;) {
          std::int32_t a = parseImp();
          d = std::max(d, depthOf(a));
          argv.push_back(a);
          if (isSym(",")) {
            next();
            continue;
          }
          break;
        }
      }
      if (!isSym(")")) throw ScriptError{kErrSyntax};
      next();
      leave();
    }
    // The argument count is checked against the built-in's limits only after the list has been
    // parsed.
    if (static_cast<int>(argv.size()) < f.minArgs || static_cast<int>(argv.size()) > f.maxArgs)
      throw ScriptError{kErrArgumentCount};
    if (f.isVolatile) expr_->isVolatile = true;
    // The call's argument node indices sit next to each other in expr_->args, starting at the
    // index stored in a, with the count in the third field.
    Node n{Op::Call, static_cast<std::uint8_t>(f.fn), static_cast<std::uint16_t>(argv.size()),
           static_cast<std::int32_t>(expr_->args.size()), -1};
    expr_->args.insert(expr_->args.end(), argv.begin(), argv.end());
    return add(n, d);
  }

  std::string_view src_;
  NameTable& names_;
  std::size_t pos_ = 0;
  Token tok_;
  int depth_ = 0;
  std::shared_ptr<Expression> expr_;
  std::vector<int> depths_;
};

}  // namespace

// Keys are folded, so "X" and "x" share one id. Ids are given out in order, so each id is the
// name's index in names_.
int NameTable::intern(std::string_view name) {
  std::string key = fold(name);
  auto it = ids_.find(key);
  if (it != ids_.end()) return it->second;
  int id = static_cast<int>(names_.size());
  names_.push_back(key);
  ids_.emplace(std::move(key), id);
  return id;
}

// Looks a name up without adding it: -1 when the name is unknown.
int NameTable::find(std::string_view name) const {
  auto it = ids_.find(fold(name));
  return it == ids_.end() ? -1 : it->second;
}

ParseResult parseExpression(std::string_view text, NameTable& names) {
  ParseResult r;
  // Text over the size limit is rejected before any lexing.
  if (text.size() > kMaxExpressionBytes) {
    r.error = kErrTooComplex;
    return r;
  }
  // Names interned before a later syntax error stay in the table.
  try {
    Parser p(text, names);
    r.expression = p.run();
  } catch (const ScriptError& e) {
    r.error = e.number;
  }
  return r;
}

// Uses the lexer's name rules, then rejects reserved words, constants and built-in names.
bool isAssignableName(std::string_view name) {
  if (name.empty() || !isNameStart(name, 0)) return false;
  for (std::size_t p = 0; p < name.size(); ++p)
    if (!isNamePart(name, p)) return false;
  std::string f = fold(name);
  return !isReserved(f) && !findConstant(f) && !findBuiltin(f);
}

// Accepts only an optional "-", digits with an optional fraction and an exponent, with no blanks,
// "+" sign or radix prefix. ".5" and "5." pass, while "-", "." and "1e" fail.
bool plainNumberLiteral(std::string_view text, Value& out) {
  std::size_t p = 0;
  bool negative = false;
  if (p < text.size() && text[p] == '-') negative = true, ++p;
  std::size_t b = p, digits = 0;
  bool whole = true;
  while (p < text.size() && isDigit(text[p])) ++p, ++digits;
  if (p < text.size() && text[p] == '.') {
    whole = false;
    ++p;
    while (p < text.size() && isDigit(text[p])) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    whole = false;
    ++p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    std::size_t e = p;
    while (p < text.size() && isDigit(text[p])) ++p;
    if (p == e) return false;
  }
  if (p != text.size()) return false;
  try {
    Result v = Parser::numberValue(text.substr(b), whole);
    // The minus is applied after the digits are valued: "-32768" reads 32768 and then negates it.
    if (negative) v = negate(v.value);
    if (v.failed()) return false;
    out = std::move(v.value);
  } catch (const ScriptError&) {
    return false;
  }
  return true;
}

}  // namespace vantor::script
