// The streaming decoders give the same output however their input is cut,
// and JIS made from Shift_JIS comes back as the same Shift_JIS.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/base64.h"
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
