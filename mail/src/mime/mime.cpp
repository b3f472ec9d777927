/*
 * Parses a stored message into a tree of MIME entities and hands out its text and parts. Parser
 * reads each entity's header, and for a multipart it splits the body at boundary lines into child
 * entities, recursing within nesting and entity limits. readMime then takes the first text/plain
 * leaf as the body and every other leaf as a file part. HEAD reports lengths, GET puts the body
 * into one result line and each part into a new file, and GETNOF leaves the files out. decodePart
 * streams each part through its transfer decoder and an optional converter, and readMail runs
 * checkMime before readMime.
 */
#include "mime/mime.h"

#include <algorithm>

#include <unistd.h>

#include "base/ascii.h"
#include "codec/base64.h"
#include "codec/charset.h"
#include "codec/jis.h"
#include "codec/transfer.h"
#include "files/fileio.h"
#include "files/tempfile.h"
#include "mime/header.h"
#include "mime/tokenizer.h"

namespace postwick {
namespace {

std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

void trimTrailingBlanks(std::string& s) {
  while (!s.empty() && isBlank(s.back())) s.pop_back();
}

// "Name : value" -> name without the blanks before the colon, and the value.
bool splitField(std::string_view line, std::string_view& name, std::string_view& value) {
  // The line splits at the first colon, and the value keeps its leading blanks; a line without a
  // colon is no field.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  name = line.substr(0, colon);
  while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
  value = line.substr(colon + 1);
  return true;
}

// MIME-Version: the tokens "1", "." and "0", comments aside.
bool parseVersion(std::string_view value) {
  // Only the tokens "1", "." and "0", in that order and with nothing after them, comments aside,
  // pass.
  Tokenizer t(value, Tokenizer::Mode::Rfc822);
  HeaderToken a = t.nextSkippingComments();
  HeaderToken dot = t.nextSkippingComments();
  HeaderToken b = t.nextSkippingComments();
  HeaderToken end = t.nextSkippingComments();
  return a.cls == TokenClass::Atom && a.text == "1" && dot.cls == TokenClass::Special822 && dot.text == "." &&
         b.cls == TokenClass::Atom && b.text == "0" && end.cls == TokenClass::End;
}

bool isSpecial(const HeaderToken& t, char c) {
  return t.cls == TokenClass::Special2045 && t.text.size() == 1 && t.text[0] == c;
}

struct ContentType {
  std::string type, subtype;
  std::vector<std::pair<std::string, std::string>> params;
};

// type "/" subtype, then any number of ";" name "=" value, the value a token
// or a quoted string. A ";" with nothing after it is let pass.
bool parseContentType(std::string_view value, ContentType& ct) {
  // Example: "text/plain; charset=x;" gives type text, subtype plain and one parameter.
  // "text/plain charset=x" fails, because only ';' or the end may follow the subtype. Names and
  // values keep their case.
  Tokenizer t(value, Tokenizer::Mode::Rfc2045);
  HeaderToken tok = t.nextSkippingComments();
  if (tok.cls != TokenClass::Token) return false;
  ct.type = std::move(tok.text);
  if (!isSpecial(t.nextSkippingComments(), '/')) return false;
  tok = t.nextSkippingComments();
  if (tok.cls != TokenClass::Token) return false;
  ct.subtype = std::move(tok.text);
  tok = t.nextSkippingComments();
  for (;;) {
    if (tok.cls == TokenClass::End) return true;
    if (!isSpecial(tok, ';')) return false;
    tok = t.nextSkippingComments();
    // Another ';' or the end goes back to the loop top, so ";;" and a trailing ';' pass.
    if (tok.cls == TokenClass::End || isSpecial(tok, ';')) continue;
    if (tok.cls != TokenClass::Token) return false;
    std::string name = std::move(tok.text);
    if (!isSpecial(t.nextSkippingComments(), '=')) return false;
    tok = t.nextSkippingComments();
    if (tok.cls != TokenClass::Token && tok.cls != TokenClass::Quoted) return false;
    ct.params.emplace_back(std::move(name), std::move(tok.text));
    tok = t.nextSkippingComments();
  }
}

// Content-Disposition, read for its parameters only and leniently: what
// reads as ";" name "=" value is kept, the rest passed over.
void parseDisposition(std::string_view value, Parameters& params) {
  // Tokens before the first ';', the disposition type among them, are skipped.
  Tokenizer t(value, Tokenizer::Mode::Rfc2045);
  for (HeaderToken tok = t.nextSkippingComments(); tok.cls != TokenClass::End;) {
    if (!isSpecial(tok, ';')) {
      tok = t.nextSkippingComments();
      continue;
    }
    HeaderToken name = t.nextSkippingComments();
    if (name.cls != TokenClass::Token) {
      // A ';' here starts the next parameter, so this token is kept rather than dropped.
      tok = std::move(name);
      continue;
    }
    tok = t.nextSkippingComments();
    if (!isSpecial(tok, '=')) continue;
    HeaderToken v = t.nextSkippingComments();
    if (v.cls == TokenClass::Token || v.cls == TokenClass::Quoted) {
      params.emplace_back(std::move(name.text), std::move(v.text));
      tok = t.nextSkippingComments();
    } else {
      tok = std::move(v);
    }
    // An Unterminated token here ends the scan, and the pairs found so far stay.
    if (tok.cls == TokenClass::Unterminated) break;
  }
}

// A Content-Type as mailers write it when it is not in RFC 2045 syntax:
// "type/subtype" (text/plain when it is not that), then parameters split
// at ";" outside quotes, "name=value" each, the value quoted or the text up
// to the next ";".
void lenientContentType(std::string_view value, ContentType& ct) {
  std::vector<std::string_view> fields;
  bool quoted = false;
  std::size_t start = 0;
  // The bound includes value.size(), so the last field always ends there. fields therefore holds
  // at least one entry, even for an empty value, and fields.front() below has an entry to read.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    // A backslash quotes the next character; one at the very end quotes
    // nothing, and the last field still ends there.
    if (i + 1 < value.size() && value[i] == '\\' && quoted) {
      ++i;
      continue;
    }
    if (i < value.size() && value[i] == '"') quoted = !quoted;
    if (i == value.size() || (value[i] == ';' && !quoted)) {
      fields.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  auto trim = [](std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
  };
  // Example: "text/html; name=\"a;b\"; charset = x" gives the fields "text/html", " name=\"a;b\""
  // and " charset = x". The quoted value is read by the tokenizer, and charset is x after
  // trimming.
  Tokenizer t(fields.front(), Tokenizer::Mode::Rfc2045);
  HeaderToken type = t.nextSkippingComments();
  const bool slash = isSpecial(t.nextSkippingComments(), '/');
  HeaderToken subtype = t.nextSkippingComments();
  if (type.cls == TokenClass::Token && slash && subtype.cls == TokenClass::Token) {
    ct.type = std::move(type.text);
    ct.subtype = std::move(subtype.text);
  } else {
    ct.type = "text";
    ct.subtype = "plain";
  }
  for (std::size_t k = 1; k < fields.size(); ++k) {
    const std::string_view f = fields[k];
    const auto eq = f.find('=');
    // A field without '=', or one with an empty name, is passed over.
    if (eq == std::string_view::npos) continue;
    const std::string_view name = trim(f.substr(0, eq));
    std::string_view v = trim(f.substr(eq + 1));
    if (name.empty()) continue;
    if (!v.empty() && v.front() == '"') {
      Tokenizer q(v, Tokenizer::Mode::Rfc2045);
      HeaderToken tok = q.next();
      ct.params.emplace_back(std::string(name), std::move(tok.text));
    } else {
      ct.params.emplace_back(std::string(name), std::string(v));
    }
  }
}

// Content-Transfer-Encoding: one token.
bool parseEncoding(std::string_view value, std::string& encoding) {
  Tokenizer t(value, Tokenizer::Mode::Rfc2045);
  HeaderToken tok = t.nextSkippingComments();
  // Exactly one token is accepted, and it is kept in lower case, so "Base64" becomes "base64".
  if (tok.cls != TokenClass::Token || t.nextSkippingComments().cls != TokenClass::End) return false;
  encoding = lowerCase(tok.text);
  return true;
}

// One Parser reads one message. entities_ counts entities over the whole tree, and header() resets
// dispositionSeen_ for each entity.
class Parser {
 public:
  Parser(PagedFile& f, bool lenient) : f_(f), lenient_(lenient) {}

  bool entity(MimeEntity& e, int depth) {
    // The count is raised before parsing, so the root counts too and kMaxEntities bounds every
    // entity read.
    if (++entities_ > kMaxEntities) return false;
    if (!header(e)) return false;
    if (!equalsNoCase(e.type, "multipart")) return true;
    return multipart(e, depth);
  }

 private:
  // Gives -1 past the end of the file or when no window can be read.
  int byteAt(std::int64_t off) {
    const std::string_view w = f_.window(off);
    return w.empty() ? -1 : static_cast<unsigned char>(w[0]);
  }

  // One header line, folds joined. The first Content-Type and
  // Content-Transfer-Encoding count; every one must be well formed.
  bool field(std::string& line, bool cut, MimeEntity& e, bool& typeSeen, bool& encodingSeen) {
    // cut means this logical line grew past kMaxHeaderLine. In strict mode a cut or malformed
    // MIME-Version, Content-Type or Content-Transfer-Encoding fails the whole parse; lenient mode
    // reads them through the fallbacks below. Other fields are ignored.
    trimTrailingBlanks(line);
    std::string_view name, value;
    if (!splitField(line, name, value)) return true;
    if (equalsNoCase(name, "Content-Disposition")) {
      if (!dispositionSeen_) parseDisposition(value, e.disposition);
      dispositionSeen_ = true;
      return true;
    }
    if (equalsNoCase(name, "MIME-Version")) return lenient_ || (!cut && parseVersion(value));
    if (equalsNoCase(name, "Content-Type")) {
      ContentType ct;
      if (cut || !parseContentType(value, ct)) {
        if (!lenient_) return false;
        // parseContentType may have filled some members before failing, so they are cleared first.
        ct = ContentType{};
        lenientContentType(value, ct);
      }
      if (!typeSeen) {
        e.type = std::move(ct.type);
        e.subtype = std::move(ct.subtype);
        e.params = std::move(ct.params);
        typeSeen = true;
      }
      return true;
    }
    if (equalsNoCase(name, "Content-Transfer-Encoding")) {
      std::string encoding;
      if (cut || !parseEncoding(value, encoding)) {
        if (!lenient_) return false;
        // The whole text names the encoding, or none that is known.
        while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
        encoding = lowerCase(value);
      }
      // The uuencode spellings map to one name only in lenient mode. Any encoding that transferOf
      // does not know is later copied as it is.
      if (lenient_ && (encoding == "uuencode" || encoding == "uue" || encoding == "x-uue")) encoding = "x-uuencode";
      if (!encodingSeen) {
        e.encoding = std::move(encoding);
        encodingSeen = true;
      }
      return true;
    }
    return true;
  }

  bool header(MimeEntity& e) {
    dispositionSeen_ = false;
    std::int64_t pos = e.start;
    // bodyStart starts at e.end, so an entity whose header runs to its end has an empty body.
    e.bodyStart = e.end;
    std::string logical;
    bool cut = false, have = false, typeSeen = false, encodingSeen = false;
    FileLine line;
    while (readFileLine(f_, pos, e.end, kMaxHeaderLine, line)) {
      pos = line.next;
      // A line that starts with a blank continues the previous field; with no field before it, it
      // is read as a field of its own.
      if (have && !line.text.empty() && isBlank(line.text[0])) {
        // A fold: CR LF becomes one space.
        if (!cut && logical.size() + 1 + line.text.size() <= kMaxHeaderLine) {
          logical += ' ';
          logical += line.text;
        } else {
          // Once a field is cut its later folds are dropped, and the field stays cut.
          cut = true;
        }
        cut = cut || line.cut;
        continue;
      }
      if (have && !field(logical, cut, e, typeSeen, encodingSeen)) return false;
      have = false;
      // Only a truly empty line, not one emptied by cutting, ends the header; the body starts just
      // after it.
      if (line.text.empty() && !line.cut) {
        e.bodyStart = pos;
        return f_.error() == PagedFile::kNoError;
      }
      logical = std::move(line.text);
      line.text.clear();
      cut = line.cut;
      have = true;
    }
    // A header that reaches e.end without an empty line still has its last field read.
    if (have && !field(logical, cut, e, typeSeen, encodingSeen)) return false;
    return f_.error() == PagedFile::kNoError;
  }

  bool child(MimeEntity& parent, std::int64_t start, std::int64_t end, int depth) {
    // The child spans [start, end) of the same file and is added only when it parses; any failure
    // fails the whole message.
    auto c = std::make_unique<MimeEntity>();
    c->start = start;
    c->end = end;
    c->parent = &parent;
    if (!entity(*c, depth + 1)) return false;
    parent.children.push_back(std::move(c));
    return true;
  }

  // Parts between "\r\n--" boundary lines (a LF alone also ends a line);
  // a delimiter followed by "--" closes the multipart.
  bool multipart(MimeEntity& e, int depth) {
    // kMaxNesting bounds the recursion, and a missing, empty or over-long boundary fails the
    // multipart.
    if (depth >= kMaxNesting) return false;
    const std::string* boundary = e.param("boundary");
    if (!boundary || boundary->empty() || boundary->size() > kMaxBoundary) return false;
    const std::string needle = "\n--" + *boundary;
    // The line end of the empty line may be the one before the first delimiter.
    std::int64_t pos = e.bodyStart;
    // Example with boundary "b": bodyStart lies just after the LF of the empty line, so the first
    // "--b" has no '\n' of its own. Stepping back onto that LF lets "\n--b" match it.
    if (pos > e.start && byteAt(pos - 1) == '\n') --pos;
    std::int64_t partStart = -1;
    for (;;) {
      const std::int64_t at = f_.find(needle, pos, e.end);
      // A multipart whose closing delimiter is never found fails, in lenient mode too.
      if (at < 0) return false;
      const std::int64_t after = at + static_cast<std::int64_t>(needle.size());
      // The needle followed by "--" is the closing delimiter, and both dashes must lie before
      // e.end.
      const bool close = after + 1 < e.end && byteAt(after) == '-' && byteAt(after + 1) == '-';
      std::int64_t lineEnd = -1;
      if (!close) {
        // Blanks may follow the boundary; anything else means a
        // longer boundary that only starts like this one.
        std::int64_t q = after;
        while (q < e.end && q - after < 1000 && isBlank(static_cast<char>(byteAt(q)))) ++q;
        // At most 1000 blanks are passed before the byte that must end the delimiter line.
        const int c = q < e.end ? byteAt(q) : -1;
        // LF, CR LF, or a CR or the end of the entity right at e.end end the line; a CR followed
        // by anything else does not.
        if (c == -1) lineEnd = e.end;
        else if (c == '\n') lineEnd = q + 1;
        else if (c == '\r' && (q + 1 >= e.end || byteAt(q + 1) == '\n')) lineEnd = std::min(q + 2, e.end);
        if (lineEnd < 0) {
          // Not a delimiter, for example "--bx" when the boundary is "b", so the search goes on
          // one byte further.
          pos = at + 1;
          continue;
        }
      }
      // Text before the first delimiter forms no part, because partStart stays -1 until one is
      // seen.
      if (partStart >= 0) {
        std::int64_t delimiterStart = at;
        // The CR of the CR LF before the delimiter belongs to the delimiter, not to the part.
        if (at - 1 >= partStart && byteAt(at - 1) == '\r') delimiterStart = at - 1;
        // std::max keeps a part from ending before it starts. Example: in "--b\r\n--b" the second
        // search starts at the LF ending the first line, so at is partStart - 1 and the child is
        // empty.
        if (!child(e, partStart, std::max(partStart, delimiterStart), depth)) return false;
      }
      if (close) return true;
      partStart = lineEnd;
      // Starting at the LF that ends the delimiter line lets a delimiter that follows at once
      // still match.
      pos = lineEnd - 1;
    }
  }

  PagedFile& f_;
  bool lenient_;
  std::size_t entities_ = 0;
  bool dispositionSeen_ = false;
};

// Collects leaves depth first, in the order they appear in the message. A multipart without
// children is no leaf, while a root that is not multipart is its own only leaf.
void collectLeaves(const MimeEntity& e, std::vector<const MimeEntity*>& out) {
  if (e.children.empty()) {
    if (!equalsNoCase(e.type, "multipart")) out.push_back(&e);
    return;
  }
  for (const auto& c : e.children) collectLeaves(*c, out);
}

enum class Transfer { Plain, Base64, QuotedPrintable, Uuencode };

// Any other value, including 7bit, 8bit and unknown names, is copied as it is.
Transfer transferOf(std::string_view encoding) {
  if (encoding == "base64") return Transfer::Base64;
  if (encoding == "quoted-printable") return Transfer::QuotedPrintable;
  if (encoding == "x-uuencode") return Transfer::Uuencode;
  return Transfer::Plain;
}

enum class Decoded { Ok, ReadFailed, SinkFailed };

// Feeds the part's content (after its header) through the decoder of its
// transfer encoding and, when jis is set, from JIS to Shift_JIS, or, with
// text, from its charset to UTF-8; sink takes the pieces and returns false
// to stop.
template <class Sink>
Decoded decodePart(PagedFile& f, const MimeEntity& e, bool jis, TextDecoder* text, Sink&& sink) {
  // Windows of the file from bodyStart are clipped at e.end. With a transfer encoding, each window
  // goes through one decoder whose state carries across windows, and finish flushes what it holds
  // at the end. A text decoder takes precedence over jis, and a sink returning false stops with
  // SinkFailed.
  const Transfer transfer = transferOf(e.encoding);
  Base64Decoder base64;
  QuotedPrintableDecoder qp;
  UudecodeDecoder uu;
  JisToSjis conv;
  std::string decoded, converted;
  auto emit = [&](std::string_view s) -> bool {
    if (s.empty()) return true;
    if (text) {
      converted.clear();
      text->feed(s, converted);
      return converted.empty() || sink(std::string_view(converted));
    }
    // Without an ESC, text in single-byte mode comes out unchanged.
    if (!jis || (conv.idle() && s.find('\x1b') == std::string_view::npos)) return sink(s);
    converted.clear();
    conv.feed(s, converted);
    return converted.empty() || sink(std::string_view(converted));
  };
  auto decodeInto = [&](std::string_view in, std::string& out) {
    switch (transfer) {
      case Transfer::Base64: base64.feed(in, out); break;
      case Transfer::QuotedPrintable: qp.feed(in, out); break;
      case Transfer::Uuencode: uu.feed(in, out); break;
      case Transfer::Plain: break;
    }
  };
  for (std::int64_t pos = e.bodyStart; pos < e.end;) {
    std::string_view w = f.window(pos);
    if (w.empty()) {
      if (f.error() != PagedFile::kNoError) return Decoded::ReadFailed;
      break;  // the file is shorter than when it was parsed
    }
    if (static_cast<std::int64_t>(w.size()) > e.end - pos) w = w.substr(0, static_cast<std::size_t>(e.end - pos));
    pos += static_cast<std::int64_t>(w.size());
    if (transfer == Transfer::Plain) {
      if (!emit(w)) return Decoded::SinkFailed;
      continue;
    }
    decoded.clear();
    decodeInto(w, decoded);
    if (!emit(decoded)) return Decoded::SinkFailed;
  }
  decoded.clear();
  switch (transfer) {
    case Transfer::Base64: base64.finish(decoded); break;
    case Transfer::QuotedPrintable: qp.finish(decoded); break;
    case Transfer::Uuencode: uu.finish(decoded); break;
    case Transfer::Plain: break;
  }
  if (!emit(decoded)) return Decoded::SinkFailed;
  // The converter is finished once, after the transfer decoder's last bytes have gone through it.
  if (text || jis) {
    converted.clear();
    if (text) text->finish(converted);
    else conv.finish(converted);
    if (!converted.empty() && !sink(std::string_view(converted))) return Decoded::SinkFailed;
  }
  return Decoded::Ok;
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kCannotOpenPart = "Could not open body part.";
constexpr std::string_view kCharset = "not us-ascii,iso-2022-jp,iso-8859-1";
constexpr std::string_view kCannotCreate = "file can't create";

}  // namespace

const std::string* MimeEntity::param(std::string_view name) const {
  for (const auto& [n, v] : params)
    if (equalsNoCase(n, name)) return &v;
  return nullptr;
}

bool MimeEntity::is(std::string_view t, std::string_view s) const {
  return equalsNoCase(type, t) && (s.empty() || equalsNoCase(subtype, s));
}

// The root spans the whole file; a parse failure or a read error gives nullptr.
std::unique_ptr<MimeEntity> parseMime(PagedFile& file, bool lenient) {
  auto root = std::make_unique<MimeEntity>();
  root->start = 0;
  root->end = file.size();
  Parser parser(file, lenient);
  if (!parser.entity(*root, 0) || file.error() != PagedFile::kNoError) return nullptr;
  return root;
}

std::vector<const MimeEntity*> mimeLeaves(const MimeEntity& root) {
  std::vector<const MimeEntity*> out;
  collectLeaves(root, out);
  return out;
}

// Reads only the top-level header, up to its first empty line. A line whose first byte is below
// '!' continues the field. Fields beyond max are still read but dropped, and Date lines are
// rewritten by normaliseDate before decoding.
std::vector<std::string> mimeHeaderLines(PagedFile& file, const MimeEntity& root, std::size_t max, MimeText text) {
  std::vector<std::string> out;
  auto emit = [&](std::string& line) {
    if (out.size() >= max) return;
    if (startsWithNoCase(line, "Date:")) line = normaliseDate(line);
    out.push_back(text == MimeText::Utf8 ? decodeHeaderUtf8(line) : decodeHeader(line));
  };
  std::string logical;
  bool have = false;
  FileLine line;
  for (std::int64_t pos = root.start; readFileLine(file, pos, root.end, kMaxHeaderLine, line);) {
    pos = line.next;
    if (line.text.empty() && !line.cut) break;
    if (have && static_cast<unsigned char>(line.text[0]) < '!') {
      // A continuation: its leading blanks become one space, so that
      // words on either side of a fold stay apart.
      std::size_t skip = 0;
      while (skip < line.text.size() && static_cast<unsigned char>(line.text[skip]) < '!') ++skip;
      if (logical.size() < kMaxHeaderLine) {
        logical += ' ';
        // Appends no more than keeps logical within kMaxHeaderLine, counting the space just added.
        logical.append(line.text, skip, kMaxHeaderLine - std::min(kMaxHeaderLine, logical.size()));
      }
      continue;
    }
    if (have) emit(logical);
    logical = std::move(line.text);
    line.text.clear();
    have = true;
  }
  if (have) emit(logical);
  return out;
}

// Only exact matches count; any other text, "GET" among them, gives Get in code page 932.
MimeRequest mimeRequest(std::string_view upper) {
  if (upper == "HEAD") return {MimeCommand::Head, MimeText::Cp932};
  if (upper == "GETNOF") return {MimeCommand::GetNoFiles, MimeText::Cp932};
  if (upper == kHeadUtf8) return {MimeCommand::Head, MimeText::Utf8};
  if (upper == kGetNoFilesUtf8) return {MimeCommand::GetNoFiles, MimeText::Utf8};
  if (upper == kGetUtf8) return {MimeCommand::Get, MimeText::Utf8};
  return {MimeCommand::Get, MimeText::Cp932};
}

// Returns the number of result lines, or 0 with error set. UTF-8 mode also parses leniently and
// names files in UTF-8.
int readMime(MimeCommand command, const std::string& path, const Folder& folder, ResultLines& lines, std::string& error,
             MimeText mode, LongLine* longBody) {
  lines.clear();
  error.clear();
  const bool utf8 = mode == MimeText::Utf8;
  const NameCode names = utf8 ? NameCode::Utf8 : NameCode::Cp932;
  PagedFile file;
  std::unique_ptr<MimeEntity> root;
  if (file.open(path)) root = parseMime(file, utf8);
  if (!root) {
    error = kParseError;
    return 0;
  }
  const auto leaves = mimeLeaves(*root);
  // The first text/plain leaf is the body, and every other leaf is a file part.
  const MimeEntity* body = nullptr;
  for (const MimeEntity* leaf : leaves)
    if (leaf->is("text", "plain")) {
      body = leaf;
      break;
    }
  // Checked before any file is made, so that a refused message leaves none.
  if (body && !utf8) {
    // In code page 932 mode an absent charset passes, as does any of the three named ones in any
    // case; UTF-8 mode checks none.
    if (const std::string* cs = body->param("charset");
        cs && !equalsNoCase(*cs, "us-ascii") && !equalsNoCase(*cs, "iso-2022-jp") && !equalsNoCase(*cs, "iso-8859-1")) {
      error = kCharset;
      return 0;
    }
  }
  // Drops the lines gathered so far and any body text already put in longBody, then returns 0.
  auto cannotRead = [&] {
    lines.clear();
    if (longBody) longBody->text.drain([](std::string_view) {});
    error = kCannotOpenPart;
    return 0;
  };

  for (auto& h : mimeHeaderLines(file, *root, kMaxResultLines, mode)) lines.emplace_back(std::move(h));
  if (file.error() != PagedFile::kNoError) return cannotRead();

  for (const MimeEntity* leaf : leaves) {
    // kMaxResultLines bounds header lines and parts together, so leaves past it are left out.
    if (lines.size() >= kMaxResultLines) break;
    if (leaf == body) {
      // The text goes by in pieces: HEAD only counts it, and GET keeps it
      // as one text of its final length.
      std::optional<TextDecoder> text;
      if (utf8) text.emplace(body->param("charset") ? std::string_view(*body->param("charset")) : std::string_view());
      static constexpr std::string_view kBodyPrefix = "Body: ";
      if (command == MimeCommand::Head) {
        // The length counts the "Body: " prefix too, so a 10-byte body gives Body-Length: 16.
        std::size_t length = kBodyPrefix.size();
        if (decodePart(file, *leaf, true, text ? &*text : nullptr, [&](std::string_view s) {
              length += s.size();
              return true;
            }) != Decoded::Ok)
          return cannotRead();
        lines.emplace_back("Body-Length: " + std::to_string(length));
        continue;
      }
      LongLine own;
      // With longBody the text stays there, and lines gets an empty entry whose index is
      // out.index; otherwise the text is moved into lines.
      LongLine& out = longBody ? *longBody : own;
      out.text.append(kBodyPrefix);
      if (decodePart(file, *leaf, true, text ? &*text : nullptr, [&](std::string_view s) {
            out.text.append(s);
            return true;
          }) != Decoded::Ok)
        return cannotRead();
      out.index = lines.size();
      lines.emplace_back(longBody ? std::string() : own.text.take());
      continue;
    }
    if (command == MimeCommand::GetNoFiles) continue;

    // A file part. JIS is converted only in text that is not encoded:
    // the bytes of any other part are kept as they are; in UTF-8 mode
    // every part's bytes are.
    const bool jis = !utf8 && leaf->is("text") && transferOf(leaf->encoding) == Transfer::Plain;
    std::string name;
    // In UTF-8 mode a disposition filename wins over the Content-Type name. In code page 932 mode
    // only name is used, decoded by decodeHeader.
    if (utf8) {
      auto given = parameterUtf8(leaf->disposition, "filename");
      if (!given) given = parameterUtf8(leaf->params, "name");
      if (given) name = safeFileName(*given, names);
    } else if (const std::string* n = leaf->param("name")) {
      name = safeFileName(decodeHeader(*n));
    }

    if (command == MimeCommand::Head) {
      if (name.empty()) {
        TempFile placeholder(folder.fs, "B21");  // removed again: HEAD leaves no file
        if (placeholder.fd() < 0) {
          error = kCannotCreate;
          // A creation failure stops at this part: the lines gathered so far are returned together
          // with the error.
          break;
        }
        name = baseName(placeholder.path());
      }
      long long count = 0;
      if (decodePart(file, *leaf, jis, nullptr, [&](std::string_view s) {
            count += static_cast<long long>(s.size());
            return true;
          }) != Decoded::Ok)
        return cannotRead();
      lines.emplace_back("File-Length: " + std::to_string(count) + " " + name);
      continue;
    }

    std::unique_ptr<TempFile> temp;
    std::optional<NewFile> named;
    int fd = -1;
    std::string fsPath, textPath;
    // A nameless part goes into a temporary file, and its text path is the folder's text form plus
    // the file's base name.
    if (name.empty()) {
      temp = std::make_unique<TempFile>(folder.fs, "B21");
      fd = temp->fd();
      fsPath = temp->path();
      textPath = folder.text + baseName(fsPath);
    } else if ((named = createUniqueFile(folder, name, names))) {
      fd = named->fd;
      fsPath = named->fsPath;
      textPath = named->textPath;
    }
    if (fd < 0) {
      error = kCannotCreate;
      break;
    }
    // Output is written in batches of 256 KiB. A failed write makes the sink return false, which
    // stops decodePart with SinkFailed.
    std::string buffer;
    bool writeFailed = false;
    const Decoded d = decodePart(file, *leaf, jis, nullptr, [&](std::string_view s) {
      buffer.append(s);
      if (buffer.size() >= 256 * 1024) {
        writeFailed = !writeAllFd(fd, buffer);
        buffer.clear();
      }
      return !writeFailed;
    });
    // The last, partial batch is written only when decoding finished.
    bool written = d == Decoded::Ok && writeAllFd(fd, buffer);
    // close comes first in the expression, so a named file's descriptor is closed even when
    // writing already failed; a failed close counts as a failed write.
    if (named) written = ::close(named->fd) == 0 && written;
    if (!written) {
      // A part file is whole or not there at all.
      ::unlink(fsPath.c_str());
      // A read error drops every line and reports the part as unreadable, while a write failure
      // keeps the lines and sets kCannotCreate.
      if (d == Decoded::ReadFailed) return cannotRead();
      error = kCannotCreate;
      break;
    }
    if (temp) temp->keep();
    lines.emplace_back("File: " + textPath);
  }
  return static_cast<int>(lines.size());
}

// Returns an empty string on success, else the error text, and sets command, path and folder only
// on success. The command is uppercased in ASCII, must be shorter than 64 bytes and must start
// with GET or HEAD.
std::string checkMime(const MimeInput& in, MimeRequest& command, std::string& path, Folder& folder) {
  if (!in.command || !*in.command) return "Invalid COMMAND field";
  if (!in.path || !*in.path) return "Invalid NAME field";
  if (!in.haveArray) return "Invalid RETARRAY field";
  std::string upper(in.command);
  if (upper.size() >= 64) return "Invalid COMMAND field";
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (!upper.starts_with("GET") && !upper.starts_with("HEAD")) return "Invalid COMMAND field";
  const MimeRequest request = mimeRequest(upper);
  const NameCode names = request.text == MimeText::Utf8 ? NameCode::Utf8 : NameCode::Cp932;
  auto file = existingFile(in.path, names);
  if (!file) return "File not exist";
  auto f = targetFolder(in.directory, names);
  if (!f) return "Path is not Directory";
  command = request;
  path = std::move(*file);
  folder = std::move(*f);
  return {};
}

int readMail(const MimeInput& in, ResultLines& lines, std::string& text, LongLine* longBody) {
  lines.clear();
  MimeRequest request;
  std::string path;
  Folder folder;
  text = checkMime(in, request, path, folder);
  // A request that fails the checks returns 0 with its message in text.
  if (!text.empty()) return 0;
  const int count = readMime(request.command, path, folder, lines, text, request.text, longBody);
  // A count of 0, whether from an error or an empty result, leaves lines empty.
  if (count == 0) lines.clear();
  return count;
}

}  // namespace postwick
