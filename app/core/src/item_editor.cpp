/*
 * Drives the item editing panel: a grid of items (row 0 is the header, row r shows item
 * itemOf(r)), edit boxes, and one frame per device choice. Selecting a row marks it with "*" in
 * the marker column and stores its row number in tag_. The commit methods write the boxes back
 * only to that marked row, and markedRow gives 0 once the tag no longer points at a marked data
 * row. Frame 0 belongs to no device and frame i+1 to device choice i; order_ holds the stacking
 * front first, and visible_ says which frames show. Device and port changes store the record and
 * then run an acquisition cycle or evaluation.
 */
#include "vantor/core/item_editor.h"

#include <algorithm>

#include "vantor/base/fields.h"
#include "vantor/core/acquisition.h"
#include "vantor/core/item_table.h"
#include "vantor/core/options.h"
#include "vantor/core/ports.h"

namespace vantor {

namespace {

// The row a tag names; 0 for "" (the tag only ever holds a row number).
int tagRow(const std::string& tag) {
  int row = 0;
  for (char c : tag) {
    // Any non-digit gives row 0, and the size check stops before the next digit could overflow
    // int; "12" gives 12, "1a" gives 0.
    if (c < '0' || c > '9' || row > 100'000'000) return 0;
    row = row * 10 + (c - '0');
  }
  return row;
}

}  // namespace

int deviceChoiceIndex(std::string_view device) {
  for (std::size_t i = 0; i < kDeviceChoices.size(); ++i)
    if (kDeviceChoices[i] == device) return static_cast<int>(i);
  return -1;
}

ItemEditor::ItemEditor(const Context& context, Acquisition& acquisition)
    : c_(context), acquisition_(acquisition), grid_(context.items) {}

bool ItemEditor::isDataRow(int row) const { return row >= 1 && row < grid_.rows(); }

int ItemEditor::markedRow() const {
  const int row = tagRow(tag_);
  // A tag whose row no longer carries "*" counts as no row, so the commits below then do nothing.
  return isDataRow(row) && grid_.cell(row, ItemGrid::kColumnMarker) == "*" ? row : 0;
}

bool ItemEditor::frameVisible(int frame) const {
  return frame >= 0 && frame < kFrames && visible_[static_cast<std::size_t>(frame)];
}

int ItemEditor::shownFrame() const {
  // order_ lists frames front to back, so the first visible one is the frame the user sees.
  for (int f : order_)
    if (visible_[static_cast<std::size_t>(f)]) return f;
  return -1;
}

void ItemEditor::bringToFront(int frame) {
  auto at = std::find(order_.begin(), order_.end(), frame);
  // Rotating [begin, at+1) moves the frame to the front and keeps the others in order; order
  // 0,1,2,3 with frame 2 becomes 2,0,1,3.
  if (at != order_.end()) std::rotate(order_.begin(), at, at + 1);
}

void ItemEditor::setActive(bool active) {
  boxesActive_ = captionsEnabled_ = active;
  // Only frames 0 and 1 are shown or hidden here; frames opened by choosing another device stay
  // visible.
  visible_[0] = visible_[1] = active;
}

void ItemEditor::chooseDevice(int index) {
  // An index of -1 means no device and clears the box, while any other out-of-range index is
  // ignored.
  if (index < -1 || index >= static_cast<int>(kDeviceChoices.size())) return;
  boxes.device = index < 0 ? std::string() : std::string(kDeviceChoices[static_cast<std::size_t>(index)]);
  visible_[static_cast<std::size_t>(index + 1)] = true;
  bringToFront(index + 1);
}

void ItemEditor::showDevice(const std::string& device) {
  const int before = deviceChoiceIndex(boxes.device);
  boxes.device = device;
  const int now = deviceChoiceIndex(device);
  // The list's choice changed: the frames follow it, as when the user chooses.
  if (now != before) {
    visible_[static_cast<std::size_t>(now + 1)] = true;
    bringToFront(now + 1);
  }
}

void ItemEditor::selectRow(int row) {
  ItemTable& t = c_.items;
  if (row < 0 || row >= grid_.rows()) return;
  // A nonzero result means the table and the grid disagree and a warning was shown, so the
  // selection is refused.
  if (t.checkConsistency(c_.ui) != 0) return;
  deleteEnabled_ = true;
  currentRow_ = row;
  // Row 0 is the header: selecting it disables the boxes but leaves the earlier mark in place.
  if (row == 0) {
    setActive(false);
    return;
  }
  setActive(true);
  const ItemRecord r = t[ItemGrid::itemOf(row)];
  // The current device's frame comes to the front first, and showDevice below raises another frame
  // only when the item's kind gives a different choice.
  bringToFront(deviceChoiceIndex(boxes.device) + 1);

  boxes.name = r.name();
  if (!r.kind().empty() && r.kind() != boxes.device) showDevice(r.kind());
  else if (r.kind().empty()) showDevice("");
  boxes.shortName = r.shortName();
  boxes.value = r.value();
  boxes.expression = r.expression();
  if (r.kind() == kKindBoard) {
    boxes.port = r.port();
    // The board address box shows this item's board, so that leaving the
    // device list keeps it instead of writing another item's address.
    c_.options.picIp = r.boardAddress();
  } else if (r.kind() == kKindWebText) {
    // Likewise the web boxes show this item's page, keyword and counts.
    boxes.web = {r.url(), r.keyword(), r.skip(), r.take()};
  }

  // The earlier mark is cleared before the new one is set, so only one row carries "*"; an empty
  // tag means there is no mark to clear.
  const int previous = tagRow(tag_);
  if (!tag_.empty()) grid_.setCell(previous, ItemGrid::kColumnMarker, "");
  tag_ = std::to_string(row);
  grid_.setCell(row, ItemGrid::kColumnMarker, "*");
}

void ItemEditor::addRow(From from) {
  ItemTable& t = c_.items;
  // With an empty table the tag's row no longer exists, so no clearing is tried.
  if (!tag_.empty() && !t.empty()) grid_.setCell(tagRow(tag_), ItemGrid::kColumnMarker, "");
  const int id = t.newId();
  // append returns the item index, and the grid row is one more because row 0 is the header; the
  // third item (index 2) goes to row 3.
  const int row = t.append(ItemRecord::newRow(id)) + 1;
  currentRow_ = row;
  tag_ = std::to_string(row);
  setActive(true);
  grid_.setCell(row, ItemGrid::kColumnMarker, "*");
  boxes.name.clear();
  boxes.shortName.clear();
  boxes.value.clear();
  boxes.expression.clear();
  boxes.device.clear();
  // The no-device frame comes to the front because the new item has no kind yet.
  bringToFront(0);
  if (from == From::Button) deleteEnabled_ = true;
}

void ItemEditor::deleteRow(From from) {
  ItemTable& t = c_.items;
  const int row = markedRow();
  if (row == 0) return;
  // Erasing the last item returns the panel to its empty state, while the tag still names the
  // vanished row, which markedRow then rejects.
  if (t.size() == 1) {
    t.erase(ItemGrid::itemOf(row));
    // The header row stays; the tag keeps its text.
    boxesActive_ = captionsEnabled_ = false;
    boxes.name.clear();
    boxes.shortName.clear();
    showDevice("");
    currentRow_ = 0;
  } else {
    t.erase(ItemGrid::itemOf(row));
    tag_.clear();
    // The selection keeps the same row number, which now shows the next item, or the last row when
    // the deleted item was last.
    currentRow_ = std::min(row, grid_.rows() - 1);
  }
  if (from == From::Button) {
    if (t.empty()) deleteEnabled_ = false;
    boxes.value.clear();
    boxes.expression.clear();
  }
}

void ItemEditor::commitName() {
  const int row = markedRow();
  if (row == 0) return;
  // A TAB would split the record, a line end the settings file's line.
  boxes.name = blankFieldBreaks(boxes.name);
  c_.items.setField(ItemGrid::itemOf(row), kFieldName, boxes.name);
}

void ItemEditor::commitShortName() {
  const int row = markedRow();
  if (row == 0) return;
  boxes.shortName = blankFieldBreaks(boxes.shortName);
  c_.items.setField(ItemGrid::itemOf(row), kFieldShortName, boxes.shortName);
}

void ItemEditor::commitExpression() {
  const int row = markedRow();
  if (row == 0) return;
  boxes.expression = blankFieldBreaks(boxes.expression);
  c_.items.setField(ItemGrid::itemOf(row), kFieldParam1, boxes.expression);
  // The new expression is evaluated at once, and the value box shows its result.
  boxes.value = evaluate(row);
}

std::string ItemEditor::evaluate(int row) {
  ItemTable& t = c_.items;
  // A copy: the evaluation lets the event loop run, which may change the table.
  const int k = ItemGrid::itemOf(row);
  const ItemRecord item = t[k];
  std::string value = acquisition_.evaluateItem(item);
  // If the mark moved or another item now sits at index k, the result is returned but not stored;
  // comparing IDs catches a different item at the same index.
  if (markedRow() != row || t[k].id() != item.id()) return value;
  t.setValue(k, value);
  return t[k].value();
}

void ItemEditor::commitDevice() {
  const int row = markedRow();
  if (row == 0) return;
  ItemTable& t = c_.items;
  const int k = ItemGrid::itemOf(row);
  const std::string device = blankFieldBreaks(boxes.device);
  // A numeric input only changes the kind and takes its value from the tool box; no cycle runs.
  if (device == kKindNumericInput) {
    t.setField(k, kFieldKind, device);
    t.setValue(k, c_.toolBox.numericValue.text());
    boxes.value = t[k].value();
    return;
  }
  ItemRecord r = t[k];
  r.setKind(device);
  if (device == kKindBoard) {
    // Board and web records are padded to their longer field counts first, so the setters have
    // fields to write.
    r.padTo(kBoardRecordFields);
    r.setBoardAddress(blankFieldBreaks(c_.options.picIp));
    r.setPort(blankFieldBreaks(boxes.port));
  } else if (device == kKindScript) {
    r.setExpression(blankFieldBreaks(boxes.expression));
  } else if (device == kKindWebText) {
    r.padTo(kWebRecordFields);
    r.setUrl(blankFieldBreaks(boxes.web[0]));
    r.setKeyword(blankFieldBreaks(boxes.web[1]));
    r.setSkip(blankFieldBreaks(boxes.web[2]));
    r.setTake(blankFieldBreaks(boxes.web[3]));
  }
  // The whole record is stored in one write, so a rename and the change stamp happen once, and
  // then a cycle reads from the new source.
  t.set(k, std::move(r));
  acquisition_.runCycle();
}

void ItemEditor::choosePort(const std::string& port) {
  boxes.port = port;
  // An empty port only updates the box and stores nothing.
  if (port.empty()) return;
  const int row = markedRow();
  if (row == 0) return;
  ItemTable& t = c_.items;
  ItemRecord r = t[ItemGrid::itemOf(row)];
  r.setKind(blankFieldBreaks(boxes.device));
  r.padTo(kBoardRecordFields);
  r.setBoardAddress(blankFieldBreaks(c_.options.picIp));
  r.setPort(blankFieldBreaks(port));
  t.set(ItemGrid::itemOf(row), std::move(r));
  // Only this item is evaluated; no full cycle runs.
  evaluate(row);
}

void ItemEditor::update() {
  // A cycle that did not run to its end (a stop, or one already running)
  // leaves the counter as it was: no repeat then.
  do {
    if (!acquisition_.runCycle()) return;
  } while (c_.options.retryNoResponse == 1 && acquisition_.webCounter() == "1");
}

}  // namespace vantor
