// Shift_JIS text through the ISO-2022-JP converter and the encoded-word cutter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime/header.h"
#include "codec/jis.h"
#include "files/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const postwick::JisText t = postwick::sjisToJis(in);
  (void)postwick::encodeSubject(in);
  (void)postwick::encodeAddress(in);
  (void)postwick::jisChunks(in);  // not converted text: must still be cut safely
  // An attachment's name is the end of its path.
  if (!in.ends_with(postwick::attachmentName(in))) std::abort();
  (void)postwick::cp932ToUtf8(in);
  if (in.find('\x1b') != std::string_view::npos) return 0;  // the checks below read escapes

  // Seven-bit output, with every run opened and closed.
  bool inRun = false;
  for (std::size_t i = 0; i < t.bytes.size();) {
    const auto c = static_cast<unsigned char>(t.bytes[i]);
    if (c >= 0x80) std::abort();
    const std::string_view rest = std::string_view(t.bytes).substr(i);
    if (rest.starts_with(postwick::kEscJis)) {
      if (inRun) std::abort();
      inRun = true;
      i += 3;
    } else if (rest.starts_with(postwick::kEscRoman)) {
      if (!inRun) std::abort();
      inRun = false;
      i += 3;
    } else if (inRun) {
      if (rest.size() < 2 || c < 0x21 || c > 0x7E) std::abort();
      i += 2;
    } else {
      i += 1;
    }
  }
  if (inRun) std::abort();
  if ((t.doubleBytes == 0) != (t.bytes.find('\x1b') == std::string::npos)) std::abort();

  // Chunks keep their limits and give back the text when the cuts are undone.
  const auto chunks = postwick::jisChunks(t.bytes);
  std::string joined;
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const std::size_t limit = k == 0 ? postwick::kFirstChunk : postwick::kLaterChunk;
    if (chunks[k].empty() || chunks[k].size() > limit) std::abort();
    joined += chunks[k];
  }
  const std::string cut = std::string(postwick::kEscRoman) + std::string(postwick::kEscJis);
  for (std::size_t p; (p = joined.find(cut)) != std::string::npos;) joined.erase(p, cut.size());
  if (joined != t.bytes) std::abort();
  return 0;
}
