#include "vantor/core/item_record.h"

namespace vantor {

namespace {
const std::string kNoField;
}

ItemRecord ItemRecord::parse(std::string_view text) {
  ItemRecord r;
  if (text.empty()) return r;
  std::size_t pos = 0;
  for (;;) {
    std::size_t tab = text.find('\t', pos);
    std::string_view f = text.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
    if (r.count_ < kNamedFields) r.named_[static_cast<std::size_t>(r.count_)].assign(f);
    else r.more_.emplace_back(f);
    ++r.count_;
    if (tab == std::string_view::npos) return r;
    pos = tab + 1;
  }
}

ItemRecord ItemRecord::newRow(int id) {
  ItemRecord r;
  r.setId(std::to_string(id));
  r.padTo(kNewRowFields);
  return r;
}

void ItemRecord::appendText(std::string& out) const {
  for (int i = 0; i < count_; ++i) {
    if (i) out += '\t';
    out += field(i);
  }
}

std::string ItemRecord::text() const {
  std::string out;
  std::size_t size = static_cast<std::size_t>(count_);
  for (int i = 0; i < count_; ++i) size += field(i).size();
  out.reserve(size);
  appendText(out);
  return out;
}

void ItemRecord::padTo(int fields) {
  if (fields <= count_) return;
  if (fields > kNamedFields) more_.resize(static_cast<std::size_t>(fields - kNamedFields));
  count_ = fields;
}

const std::string& ItemRecord::field(int n) const {
  if (n < 0 || n >= count_) return kNoField;
  if (n < kNamedFields) return named_[static_cast<std::size_t>(n)];
  return more_[static_cast<std::size_t>(n - kNamedFields)];
}

void ItemRecord::setField(int n, std::string text) {
  if (n < 0) return;
  padTo(n + 1);
  if (n < kNamedFields) named_[static_cast<std::size_t>(n)] = std::move(text);
  else more_[static_cast<std::size_t>(n - kNamedFields)] = std::move(text);
}

}  // namespace vantor
