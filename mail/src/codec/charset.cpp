#include "codec/charset.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <optional>
#include <variant>

#include <iconv.h>

#include "codec/cp932.h"
#include "codec/jis.h"

namespace postwick {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence that a byte starts: 1 to 4, 0 for a byte
// that starts none.
int sequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Whether b may stand at place i (from 1) of a sequence that lead starts:
// no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool fits(unsigned char lead, int i, unsigned char b) {
  if (i == 1) {
    if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
    if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
    if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
    if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  }
  return b >= 0x80 && b <= 0xBF;
}

// Index of the first byte at or after i that is not ASCII.
std::size_t skipAscii(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

bool hasEscape(std::string_view s) { return s.find('\x1b') != std::string_view::npos; }

std::string lowerTrimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"')) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// An iconv conversion to UTF-8, fed in pieces: a character cut by the end
// of a piece waits for the next one; bytes that are not text of the charset
// become U+FFFD.
class IconvStream {
 public:
  // How the charset holds ASCII: as other bytes (UTF-16, ISO-2022-KR, ...),
  // or as itself among single bytes (ISO-8859, Windows).
  enum class Ascii { Other, SingleBytes };

  IconvStream() = default;
  IconvStream(const IconvStream&) = delete;
  IconvStream& operator=(const IconvStream&) = delete;

  // false when iconv does not know the charset.
  bool open(const std::string& charset, Ascii ascii) {
    cd_ = ::iconv_open("UTF-8", charset.c_str());
    ascii_ = ascii;
    return cd_ != reinterpret_cast<iconv_t>(-1);
  }
  ~IconvStream() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
  }

  void feed(std::string_view in, std::string& out) {
    if (!held_.empty()) {
      // Complete the character that the last piece cut, a byte at a time.
      while (!held_.empty() && !in.empty()) {
        held_ += in.front();
        in.remove_prefix(1);
        std::string h;
        h.swap(held_);
        convert(h, out);
      }
      if (!held_.empty()) return;
    }
    if (ascii_ == Ascii::Other) {
      convert(in, out);
      return;
    }
    // A charset whose ASCII bytes stand for themselves: runs of them
    // need no conversion.
    for (std::size_t i = 0; i < in.size();) {
      const std::size_t other = skipAscii(in, i);
      out.append(in.substr(i, other - i));
      if (other == in.size()) break;
      // The characters that follow up to the next ASCII one.
      std::size_t end = other;
      while (end < in.size() && static_cast<unsigned char>(in[end]) >= 0x80) ++end;
      convert(in.substr(other, end - other), out);
      if (!held_.empty()) {
        // The cut character goes on after this run.
        in.remove_prefix(end);
        feed(in, out);
        return;
      }
      i = end;
    }
  }

  void finish(std::string& out) {
    if (!held_.empty()) out += kReplacement;
    held_.clear();
    // The shift back to the initial state of a stateful charset.
    std::size_t room = 64;
    std::string tail(room, '\0');
    char* dst = tail.data();
    ::iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(tail.data(), static_cast<std::size_t>(dst - tail.data()));
  }

 private:
  void convert(std::string_view in, std::string& out) {
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
      const std::size_t old = out.size();
      const std::size_t room0 = left * 4 + 16;
      out.resize(old + room0);
      char* dst = out.data() + old;
      std::size_t room = room0;
      const std::size_t r = ::iconv(cd_, &src, &left, &dst, &room);
      out.resize(old + (room0 - room));
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) continue;
      if (errno == EINVAL) {  // the piece ends inside a character
        held_.assign(src, left);
        if (held_.size() > 8) {  // more than any character holds: not one
          out += kReplacement;
          held_.clear();
        }
        return;
      }
      out += kReplacement;  // EILSEQ: one byte that is no text
      ++src;
      --left;
    }
  }

  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  Ascii ascii_ = Ascii::Other;
  std::string held_;
};

// An iconv conversion whose output is checked: iconv's own decoders let
// some ill-formed bytes through (UTF-8 beyond U+10FFFF, for one).
struct CheckedIconv {
  IconvStream iconv;
  Utf8Filter filter;
  std::string between;
  void feed(std::string_view in, std::string& out) {
    between.clear();
    iconv.feed(in, between);
    filter.feed(between, out);
  }
  void finish(std::string& out) {
    between.clear();
    iconv.finish(between);
    filter.feed(between, out);
    filter.finish(out);
  }
};

// JIS to code page 932, then to UTF-8.
struct JisStream {
  JisToSjis jis{true};
  Cp932ToUtf8 cp932;
  std::string sjis;
  bool open() { return true; }
  void feed(std::string_view in, std::string& out) {
    sjis.clear();
    jis.feed(in, sjis);
    cp932.feed(sjis, out);
  }
  void finish(std::string& out) {
    sjis.clear();
    jis.finish(sjis);
    cp932.feed(sjis, out);
    cp932.finish(out);
  }
};

// Text labelled US-ASCII or ISO-2022-JP: JIS converted, and each byte
// beyond ASCII, which neither charset has, a U+FFFD.
class SevenBitStream {
 public:
  bool open() { return jis_.open(); }
  void feed(std::string_view in, std::string& out) {
    while (!in.empty()) {
      std::size_t k = 0;
      while (k < in.size() && static_cast<unsigned char>(in[k]) < 0x80) ++k;
      jis_.feed(in.substr(0, k), out);
      for (; k < in.size() && static_cast<unsigned char>(in[k]) >= 0x80; ++k) out += kReplacement;
      in.remove_prefix(k);
    }
  }
  void finish(std::string& out) { jis_.finish(out); }

 private:
  JisStream jis_;
};

// Text of no known charset, line by line.
class GuessStream {
 public:
  bool open() { return jis_.open(); }

  void feed(std::string_view in, std::string& out) {
    while (!in.empty()) {
      if (mode_ == Mode::Undecided && pending_.empty()) {
        // ASCII reads the same in every way: it goes out at once, and the
        // line is judged from its first other byte on.
        std::size_t k = 0;
        while (k < in.size() && static_cast<unsigned char>(in[k]) < 0x80 && in[k] != '\x1b') ++k;
        out.append(in.substr(0, k));
        in.remove_prefix(k);
        if (in.empty()) break;
      }
      const std::size_t nl = in.find('\n');
      const std::size_t take = nl == std::string_view::npos ? in.size() : nl + 1;
      const std::string_view part = in.substr(0, take);
      in.remove_prefix(take);
      const bool ends = nl != std::string_view::npos;
      if (mode_ == Mode::Undecided) {
        if (pending_.empty() && ends) {
          decide(part, true);
          run(part, out);
        } else {
          pending_.append(part);
          if (!ends && pending_.size() < kJudged) continue;
          decide(pending_, ends);
          run(pending_, out);
          pending_.clear();
        }
      } else {
        run(part, out);
      }
      if (ends) endLine(out);
    }
  }

  void finish(std::string& out) {
    if (mode_ == Mode::Undecided && !pending_.empty()) {
      decide(pending_, true);
      run(pending_, out);
      pending_.clear();
    }
    endLine(out);
  }

 private:
  enum class Mode { Undecided, Utf8, Jis, Cp932 };
  static constexpr std::size_t kJudged = 64 * 1024;

  void decide(std::string_view line, bool whole) {
    if (line.size() > kJudged) {
      line = line.substr(0, kJudged);
      whole = false;
    }
    if (hasEscape(line)) {
      mode_ = Mode::Jis;
      return;
    }
    // A piece of a longer line may end inside a character.
    std::size_t end = line.size();
    if (!whole) {
      std::size_t back = 0;
      while (back < 3 && back < end && (static_cast<unsigned char>(line[end - 1 - back]) & 0xC0) == 0x80) ++back;
      if (back < end && sequenceLength(static_cast<unsigned char>(line[end - 1 - back])) > 1) end -= back + 1;
    }
    mode_ = isUtf8(line.substr(0, end)) ? Mode::Utf8 : Mode::Cp932;
  }
  void run(std::string_view s, std::string& out) {
    switch (mode_) {
      case Mode::Utf8: utf8_.feed(s, out); break;
      case Mode::Jis: jis_.feed(s, out); break;
      default: cp932_.feed(s, out); break;
    }
  }
  void endLine(std::string& out) {
    switch (mode_) {
      case Mode::Utf8: utf8_.finish(out); break;
      case Mode::Jis: jis_.finish(out); break;
      case Mode::Cp932: cp932_.finish(out); break;
      case Mode::Undecided: break;
    }
    mode_ = Mode::Undecided;
  }

  Mode mode_ = Mode::Undecided;
  std::string pending_;
  Utf8Filter utf8_;
  JisStream jis_;
  Cp932ToUtf8 cp932_;
};

struct Alias {
  std::string_view name, iconv;
};
constexpr Alias kAliases[] = {
    {"ks_c_5601-1987", "CP949"},    {"ks_c_5601", "CP949"},
    {"ks_c_5601-1989", "CP949"},    {"x-mac-roman", "MACINTOSH"},
    {"iso-8859-8-i", "ISO-8859-8"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"unicode-1-1-utf-7", "UTF-7"}, {"x-gbk", "GBK"},
    {"x-euc-jp", "EUC-JP"},         {"latin1", "ISO-8859-1"},
};
constexpr std::string_view kShiftJis[] = {"shift_jis",   "shift-jis", "sjis",       "x-sjis",     "cp932",
                                          "windows-31j", "ms_kanji",  "csshiftjis", "x-ms-cp932", "ms932"};

bool isSevenBit(const std::string& name) {
  return name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968" || name.starts_with("iso-2022-jp") ||
         name == "csiso2022jp";
}

bool isGuessed(const std::string& name) {
  return name.empty() || name == "x-unknown" || name == "unknown-8bit" || name == "unknown" || name == "default" ||
         name == "x-user-defined";
}

}  // namespace

bool isUtf8(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t i = skipAscii(s, 0); i < n; i = skipAscii(s, i)) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int len = sequenceLength(c);
    if (len == 0 || i + static_cast<std::size_t>(len) > n) return false;
    for (int k = 1; k < len; ++k)
      if (!fits(c, k, static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]))) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

void Utf8Filter::feed(std::string_view in, std::string& out) {
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (heldCount_ > 0 && i < n) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (!fits(static_cast<unsigned char>(held_[0]), heldCount_, b)) {
      out += kReplacement;  // the byte is looked at again below
      heldCount_ = 0;
      break;
    }
    held_[heldCount_++] = in[i++];
    if (heldCount_ == need_) {
      out.append(held_, static_cast<std::size_t>(need_));
      heldCount_ = 0;
    }
  }
  if (heldCount_ > 0) return;
  std::size_t run = i;  // start of bytes that go out as they are
  while (i < n) {
    i = skipAscii(in, i);
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(in[i]);
    const int len = sequenceLength(c);
    int k = 1;
    if (len > 1)
      while (k < len && i + static_cast<std::size_t>(k) < n &&
             fits(c, k, static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)])))
        ++k;
    if (len > 1 && k == len) {
      i += static_cast<std::size_t>(len);
      continue;
    }
    out.append(in.substr(run, i - run));
    if (len > 1 && i + static_cast<std::size_t>(k) == n) {  // cut by the end of the piece
      std::memcpy(held_, in.data() + i, static_cast<std::size_t>(k));
      heldCount_ = k;
      need_ = len;
      return;
    }
    out += kReplacement;
    i += static_cast<std::size_t>(len == 0 ? 1 : k);
    run = i;
  }
  out.append(in.substr(run));
}

void Utf8Filter::finish(std::string& out) {
  if (heldCount_ > 0) out += kReplacement;
  heldCount_ = 0;
}

struct TextDecoder::Impl {
  std::variant<std::monostate, Utf8Filter, Cp932ToUtf8, CheckedIconv, SevenBitStream, GuessStream> stream;
};

TextDecoder::TextDecoder(std::string_view charset) : impl_(std::make_unique<Impl>()) {
  std::string name = lowerTrimmed(charset);
  if (const auto star = name.find('*'); star != std::string::npos) name.resize(star);  // RFC 2231 language
  for (const Alias& a : kAliases)
    if (name == a.name) name = a.iconv;
  for (std::string_view s : kShiftJis)
    if (name == s) name = "CP932";
  if (name == "CP932") {
    impl_->stream.emplace<Cp932ToUtf8>();
    kind_ = "cp932";
    return;
  }
  if (name == "utf-8" || name == "utf8") {
    impl_->stream.emplace<Utf8Filter>();
    kind_ = "utf-8";
    return;
  }
  if (isSevenBit(name)) {
    if (impl_->stream.emplace<SevenBitStream>().open()) {
      kind_ = "7bit";
      return;
    }
  } else if (!isGuessed(name)) {
    auto& s = impl_->stream.emplace<CheckedIconv>().iconv;
    const bool singleBytes = name.starts_with("iso-8859-") || name.starts_with("windows-125");
    if (s.open(name, singleBytes ? IconvStream::Ascii::SingleBytes : IconvStream::Ascii::Other)) {
      kind_ = name;
      return;
    }
  }
  auto& g = impl_->stream.emplace<GuessStream>();
  if (!g.open()) impl_->stream.emplace<Utf8Filter>();
  kind_ = "guess";
}

TextDecoder::~TextDecoder() = default;

void TextDecoder::feed(std::string_view in, std::string& out) {
  std::visit(
      [&](auto& s) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) s.feed(in, out);
      },
      impl_->stream);
}

void TextDecoder::finish(std::string& out) {
  std::visit(
      [&](auto& s) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) s.finish(out);
      },
      impl_->stream);
}

std::string toUtf8(std::string_view text, std::string_view charset) {
  TextDecoder d(charset);
  std::string out;
  out.reserve(text.size());
  d.feed(text, out);
  d.finish(out);
  return out;
}

std::string rawToUtf8(std::string_view text) {
  if (!hasEscape(text) && isUtf8(text)) return std::string(text);
  return toUtf8(text, "");
}

}  // namespace postwick
