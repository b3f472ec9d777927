/*
 * Holds one item as a list of TAB-separated text fields: the first kCommonFields sit in a fixed
 * array, any later ones in params_, and count_ says how many exist. parse and text convert to and
 * from the TAB-joined line. field returns a shared empty string past count_, and the setters first
 * pad the record up to the field they write.
 */
#include "vantor/core/item_record.h"

#include <algorithm>

namespace vantor {

namespace {
const std::string kNoField;
}

ItemRecord ItemRecord::parse(std::string_view text) {
  ItemRecord r;
  // Empty text gives a record with no fields at all.
  if (text.empty()) return r;
  // "a\tb\tc" has 2 tabs and so 3 fields, and only the fields past the common ones need room in
  // params_.
  const auto tabs = static_cast<int>(std::count(text.begin(), text.end(), '\t'));
  if (tabs >= kCommonFields) r.params_.reserve(static_cast<std::size_t>(tabs + 1 - kCommonFields));
  std::size_t pos = 0;
  for (;;) {
    std::size_t tab = text.find('\t', pos);
    std::string_view f = text.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
    if (r.count_ < kCommonFields) r.common_[static_cast<std::size_t>(r.count_)].assign(f);
    else r.params_.emplace_back(f);
    ++r.count_;
    // A trailing TAB still yields an empty last field, so "a\t" has two fields.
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
  // The reserve covers the fields' lengths plus one byte per field for the TABs, so appending does
  // not reallocate.
  out.reserve(size);
  appendText(out);
  return out;
}

void ItemRecord::padTo(int fields) {
  if (fields <= count_) return;
  // The record only grows: common fields already exist in the array, so only params_ is resized.
  if (fields > kCommonFields) params_.resize(static_cast<std::size_t>(fields - kCommonFields));
  count_ = fields;
}

const std::string& ItemRecord::field(int n) const {
  if (n < 0 || n >= count_) return kNoField;
  if (n < kCommonFields) return common_[static_cast<std::size_t>(n)];
  return params_[static_cast<std::size_t>(n - kCommonFields)];
}

void ItemRecord::assignField(int n, std::string_view text) {
  if (n < 0) return;
  padTo(n + 1);
  if (n < kCommonFields) common_[static_cast<std::size_t>(n)].assign(text);
  else params_[static_cast<std::size_t>(n - kCommonFields)].assign(text);
}

void ItemRecord::setField(int n, std::string text) {
  if (n < 0) return;
  padTo(n + 1);
  if (n < kCommonFields) common_[static_cast<std::size_t>(n)] = std::move(text);
  else params_[static_cast<std::size_t>(n - kCommonFields)] = std::move(text);
}

}  // namespace vantor
