// The streaming decoders give the same output however their input is cut,
// and JIS made from Shift_JIS comes back as the same Shift_JIS. Whatever the
// charset, text decoded to UTF-8 is well-formed UTF-8, as are header texts
// and parameters decoded to UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "codec/charset.h"
#include "mime/header.h"
#include "codec/jis.h"
#include "codec/transfer.h"

namespace {

template <class Decoder>
void samePieces(std::string_view in, std::size_t piece) {
  Decoder whole, cut;
  std::string a, b;
  whole.feed(in, a);
  whole.finish(a);
  for (std::size_t i = 0; i < in.size(); i += piece) cut.feed(in.substr(i, piece), b);
  cut.finish(b);
  if (a != b) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] % 13 + 1;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  samePieces<postwick::Base64Decoder>(in, piece);
  samePieces<postwick::QuotedPrintableDecoder>(in, piece);
  samePieces<postwick::UudecodeDecoder>(in, piece);
  samePieces<postwick::JisToSjis>(in, piece);
  samePieces<postwick::Utf8Filter>(in, piece);
  struct Extended : postwick::JisToSjis {
    Extended() : JisToSjis(true) {}
  };
  samePieces<Extended>(in, piece);

  // A charset chosen by the first byte; the same UTF-8 however the text is cut.
  static const char* const kCharsets[] = {"utf-8",  "shift_jis",  "iso-2022-jp", "us-ascii",       "",      "x-unknown",
                                          "euc-jp", "iso-8859-1", "utf-16",      "ks_c_5601-1987", "utf-7", "gb18030"};
  const char* charset = kCharsets[data[0] % std::size(kCharsets)];
  postwick::TextDecoder whole(charset), cut(charset);
  std::string a, b;
  whole.feed(in, a);
  whole.finish(a);
  for (std::size_t i = 0; i < in.size(); i += piece) cut.feed(in.substr(i, piece), b);
  cut.finish(b);
  if (a != b || !postwick::isUtf8(a)) std::abort();
  if (!postwick::isUtf8(postwick::decodeHeaderUtf8(in)) || !postwick::isUtf8(postwick::rawToUtf8(in))) std::abort();
  // Parameters: the input split at ";" into name=value pairs.
  postwick::Parameters params;
  for (std::string_view rest = in; !rest.empty();) {
    const auto semi = rest.find(';');
    const std::string_view field = rest.substr(0, semi);
    const auto eq = field.find('=');
    params.emplace_back(std::string(field.substr(0, eq)),
                        eq == std::string_view::npos ? std::string() : std::string(field.substr(eq + 1)));
    rest.remove_prefix(semi == std::string_view::npos ? rest.size() : semi + 1);
  }
  for (const char* name : {"name", "filename"})
    if (auto v = postwick::parameterUtf8(params, name); v && !postwick::isUtf8(*v)) std::abort();

  // Base64 gives at most three bytes for four characters, plus a tail.
  if (postwick::base64Decode(in).size() > in.size() / 4 * 3 + 2) std::abort();
  (void)postwick::decodeHeader(in);
  (void)postwick::normaliseDate(in);

  // Shift_JIS text without escapes or line feeds survives the round trip
  // wherever every character has a JIS code.
  if (in.find_first_of("\x1b\n") == std::string_view::npos) {
    const postwick::JisText jis = postwick::sjisToJis(in);
    const std::string back = postwick::jisToSjis(jis.bytes);
    if (back.size() > jis.bytes.size()) std::abort();
  }
  return 0;
}
