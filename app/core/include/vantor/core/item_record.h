#pragma once
// One measurement item: its fields by name, and their text form, the fields
// joined by single TABs (no quoting, no escaping). This is the one place that
// knows the field order; everything else asks for a field by its name.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Item kinds ("デバイス").
inline constexpr std::string_view kKindBoard = "PicNic";
inline constexpr std::string_view kKindScript = "式";
inline constexpr std::string_view kKindNumericInput = "数値入力";
inline constexpr std::string_view kKindWebText = "WebText";

// Fields of the text form, numbered from 0. Fields 5 to 8 are the kind
// parameters; what they mean depends on the kind (see the accessors).
enum ItemField : int {
  kFieldId = 0,
  kFieldName = 1,
  kFieldKind = 2,
  kFieldShortName = 3,
  kFieldValue = 4,
  kFieldParam1 = 5,
  kFieldParam2 = 6,
  kFieldParam3 = 7,
  kFieldParam4 = 8,
};
// Fields 0 to 4 are those of every kind, the ones the item grid shows.
inline constexpr int kCommonFields = 5;

// Field counts: a row added in the item editor (the ID and five empty
// fields); the least a loaded record and a board item have; a web item.
inline constexpr int kNewRowFields = 6;
inline constexpr int kLoadedRecordFields = 7;
inline constexpr int kBoardRecordFields = 7;
inline constexpr int kWebRecordFields = 9;

class ItemRecord {
 public:
  // The empty record (text ""), as element 0 of the table and a row whose
  // record was never written.
  ItemRecord() = default;

  // Splits the text at every TAB. Every field is kept, also those past the
  // named ones, so text(parse(t)) == t for every text t.
  static ItemRecord parse(std::string_view text);
  // The record of a row just added in the item editor: the ID and five empty fields.
  static ItemRecord newRow(int id);

  std::string text() const;
  void appendText(std::string& out) const;

  // True when the text form is empty.
  bool empty() const { return count_ == 0 || (count_ == 1 && common_[0].empty()); }
  // Fields in the text form (at least 1 once anything was set).
  int fieldCount() const { return count_; }
  // Appends empty fields up to `fields`.
  void padTo(int fields);

  // Field n; "" past the last field. Setting a field pads the record up to it.
  const std::string& field(int n) const;
  void setField(int n, std::string text);
  // The same, copying into the field's own storage (no allocation when the
  // new text fits where the old one was).
  void assignField(int n, std::string_view text);

  const std::string& id() const { return common_[kFieldId]; }
  const std::string& name() const { return common_[kFieldName]; }            // 項目
  const std::string& kind() const { return common_[kFieldKind]; }            // デバイス
  const std::string& shortName() const { return common_[kFieldShortName]; }  // 略名
  const std::string& value() const { return common_[kFieldValue]; }          // 値
  void setId(std::string t) { setField(kFieldId, std::move(t)); }
  void setName(std::string t) { setField(kFieldName, std::move(t)); }
  void setKind(std::string t) { setField(kFieldKind, std::move(t)); }
  void setShortName(std::string t) { setField(kFieldShortName, std::move(t)); }
  void setValue(std::string t) { setField(kFieldValue, std::move(t)); }

  // "PicNic": the board's IP address and the port text ("Port0 電圧(...)").
  const std::string& boardAddress() const { return field(kFieldParam1); }
  const std::string& port() const { return field(kFieldParam2); }
  void setBoardAddress(std::string t) { setField(kFieldParam1, std::move(t)); }
  void setPort(std::string t) { setField(kFieldParam2, std::move(t)); }
  // "式": the expression.
  const std::string& expression() const { return field(kFieldParam1); }
  void setExpression(std::string t) { setField(kFieldParam1, std::move(t)); }
  // "WebText": the page address, the keyword, and the characters to skip
  // after the keyword and to take, as the texts of the editor's boxes.
  const std::string& url() const { return field(kFieldParam1); }
  const std::string& keyword() const { return field(kFieldParam2); }
  const std::string& skip() const { return field(kFieldParam3); }
  const std::string& take() const { return field(kFieldParam4); }
  void setUrl(std::string t) { setField(kFieldParam1, std::move(t)); }
  void setKeyword(std::string t) { setField(kFieldParam2, std::move(t)); }
  void setSkip(std::string t) { setField(kFieldParam3, std::move(t)); }
  void setTake(std::string t) { setField(kFieldParam4, std::move(t)); }

  bool operator==(const ItemRecord& o) const = default;

 private:
  std::array<std::string, kCommonFields> common_;
  std::vector<std::string> params_;  // fields 5 and on: the kind parameters and any further fields
  int count_ = 0;
};

}  // namespace vantor
