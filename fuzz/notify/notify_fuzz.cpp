// A template and an item table from any bytes: Substitute must end and
// agree with a plain scan that tries every closing apostrophe; a condition
// line must split into fields that join back into the line.
//
// Input: the first line is the template (also read as a condition line),
// every further line "name TAB value" is an item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vantor/core/item_table.h"
#include "vantor/notify/mail.h"

namespace {

std::string plainSubstitute(std::string_view text, const vantor::ItemTable& items) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\'') {
      int item = -1;
      std::size_t close = i;
      for (std::size_t j = i + 1; j < text.size() && item < 0; ++j)
        if (text[j] == '\'' && (item = items.find(text.substr(i + 1, j - i - 1))) >= 0) close = j;
      if (item >= 0) {
        out += items[item].value();
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t end = input.find('\n');
  const std::string_view text = input.substr(0, end);
  vantor::ItemTable items;
  int id = 0;
  while (end != std::string_view::npos && id < 64) {
    std::size_t next = input.find('\n', end + 1);
    std::string_view line = input.substr(end + 1, next == std::string_view::npos ? next : next - end - 1);
    std::size_t tab = line.find('\t');
    std::string record = std::to_string(++id) + "\t" + std::string(line.substr(0, tab)) + "\t式\t\t";
    if (tab != std::string_view::npos) record += std::string(line.substr(tab + 1));
    items.append(vantor::ItemRecord::parse(record));
    end = next;
  }
  if (vantor::substitute(text, items) != plainSubstitute(text, items)) std::abort();

  std::size_t commas = 0;
  for (char c : text) commas += c == ',';
  if (commas >= 4 && vantor::MailCondition::parse(text).line() != text) std::abort();
  return 0;
}
