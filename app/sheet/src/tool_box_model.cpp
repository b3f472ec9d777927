/*
 * Holds the state behind a tool box with line, box and text pages: shape coordinates and line
 * styles, colours, text that is either literal or taken from an item, a font name and size, and a
 * numeric input value with its limits. open() resets every page, and each setter stores its input
 * and then calls touch(). The numeric value and limits live in the context's shared fields, so
 * setting the value also writes it into every numeric-input item and refreshes the options and
 * main views. valueMin and valueMax cache whole numbers read from the limit fields, and spin() and
 * sliderValue() clamp against them in either order.
 */
#include "vantor/sheet/tool_box_model.h"

#include <climits>
#include <cmath>
#include <unordered_set>

#include "vantor/base/vbconv.h"
#include "vantor/core/item_record.h"
#include "vantor/core/item_table.h"
#include "vantor/core/options.h"
#include "vantor/core/ports.h"
#include "vantor/core/settings_table.h"
#include "vantor/core/views.h"
#include "vantor/sheet/canvas.h"

namespace vantor {

namespace {

// Font sizes run from 6 to 100 inclusive, one entry per whole point.
constexpr int kFirstFontSize = 6;
constexpr int kLastFontSize = 100;
constexpr std::string_view kDefaultFontSize = "10";

}  // namespace

// Maps a line-style name as listed in the choices to its LineStyle; any other text, the empty one
// included, gives nothing.
std::optional<LineStyle> lineStyleOf(std::string_view text) {
  if (text == "実線") return LineStyle::Solid;
  if (text == "鎖線") return LineStyle::Dash;
  if (text == "点線") return LineStyle::Dot;
  if (text == "一点鎖線") return LineStyle::DashDot;
  if (text == "二点鎖線") return LineStyle::DashDotDot;
  if (text == "透明") return LineStyle::Transparent;
  if (text == "実線(縁取り)") return LineStyle::InsideSolid;
  return std::nullopt;
}

// Rounds with roundHalfEven to no decimals, then clamps into the int range, so 1e12 gives INT_MAX;
// an absent or NaN number gives nothing, which callers take as leaving a limit unchanged.
std::optional<int> wholeNumber(const std::optional<double>& n) {
  if (!n || std::isnan(*n)) return std::nullopt;
  const double r = roundHalfEven(*n, 0);
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(r);
}

// Every field is set through open(), so a new model matches a reopened one.
ToolBoxModel::ToolBoxModel(const Context& context) : c_(context) { open(); }

void ToolBoxModel::open() {
  page = ToolPage::Empty;
  // Reads the current limit fields so the cached range is right before any spin or slider read.
  applyLimits();
  for (ShapePage* p : {&line, &box}) {
    for (auto& c : p->coords) c.clear();
    p->style = std::string(kLineStyleChoices[0]);
  }
  line.name = "Line";
  box.name = "Box";
  text.name = "Text";
  touch();
}

void ToolBoxModel::showPage(ToolPage p) {
  // Showing the page already shown changes nothing and does not touch().
  if (page == p) return;
  page = p;
  touch();
}

std::vector<std::string> ToolBoxModel::bindingChoices() const {
  const ItemTable& items = c_.items;
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(items.size()) + 1);
  // The fixed entry always comes first, so item k lands at index k + 1.
  out.emplace_back(kFixedChoice);
  for (const ItemRecord& item : items) out.push_back(item.name());
  return out;
}

void ToolBoxModel::chooseLiteralMode() {
  text.valueMode = false;
  text.text = "Text";
  touch();
}

void ToolBoxModel::chooseValueMode() {
  text.valueMode = true;
  text.items.clear();
  const ItemTable& items = c_.items;
  // Rebuilt from the item table on each call, keeping its order and any repeated names.
  for (const ItemRecord& item : items) text.items.push_back(item.name());
  // The second entry; with a single item, that one.
  if (text.items.size() >= 2) text.item = text.items[1];
  else if (!text.items.empty()) text.item = text.items[0];
  touch();
}

void ToolBoxModel::fillFontList(const std::vector<std::string>& installed, std::string_view current) {
  // Each family once, without the foundries the platform names.
  text.fontNames.clear();
  std::unordered_set<std::string_view> listed;
  for (const auto& f : installed) {
    // Names that begin with '@' are left out; an empty name is not.
    if (!f.empty() && f[0] == '@') continue;
    const std::string_view name = familyName(f);
    // insert().second is true only the first time a family is seen, so the list keeps first-seen
    // order without repeats.
    if (listed.insert(name).second) text.fontNames.emplace_back(name);
  }
  text.fontName.clear();
  // The current family is kept when listed; otherwise the first listed one, and with an empty list
  // the name stays empty.
  if (listed.contains(familyName(current))) text.fontName = familyName(current);
  if (text.fontName.empty() && !text.fontNames.empty()) text.fontName = text.fontNames.front();
  // The size list is built only when empty, so one already built by chooseFont is not replaced,
  // and the size then starts at the default.
  if (text.fontSizes.empty()) {
    for (int s = kFirstFontSize; s <= kLastFontSize; ++s) text.fontSizes.push_back(std::to_string(s));
    text.fontSize = std::string(kDefaultFontSize);
  }
  touch();
}

void ToolBoxModel::chooseFont(const std::string& name, const FontSizeProbe& probe) {
  text.fontName = name;
  // An unreadable size counts as 0, so the first listed size is chosen below.
  const double previous = readNumber(text.fontSize, NumberForm::Leading).value_or(0);
  text.fontSizes.clear();
  double last = -1;
  for (int s = kFirstFontSize; s <= kLastFontSize; ++s) {
    const double actual = probe ? probe(name, s) : s;
    // A probed size is kept only above s - 1 and unlike the last one kept: a probe that answers 5
    // for size 6 drops it, and repeated answers appear once.
    if (actual > s - 1 && actual != last) {
      text.fontSizes.push_back(singleToText(actual));
      last = actual;
    }
  }
  // Takes the first size not below the previous one, so 11 among 10 and 12 gives 12; when every
  // size is smaller, the old text stays.
  for (const auto& s : text.fontSizes) {
    if (readNumber(s, NumberForm::Leading).value_or(0) >= previous) {
      text.fontSize = s;
      break;
    }
  }
  touch();
}

double ToolBoxModel::fontPoints() const { return readNumber(text.fontSize, NumberForm::Leading).value_or(0); }

const std::string& ToolBoxModel::numericValue() const { return c_.fields.numericValue; }
const std::string& ToolBoxModel::lowerLimit() const { return c_.fields.numericLower; }
const std::string& ToolBoxModel::upperLimit() const { return c_.fields.numericUpper; }

void ToolBoxModel::setNumericValue(const std::string& value) {
  c_.fields.numericValue = value;
  ItemTable& items = c_.items;
  for (int k = 0; k < items.size(); ++k)
    if (items[k].kind() == kKindNumericInput) items.setValue(k, value);
  touch();
  c_.views.options->refresh();
  c_.views.main->redraw();
}

void ToolBoxModel::spin(int delta) {
  // Reversed limits still give a range: min 10 and max 0 clamp to 0 through 10.
  const int lo = std::min(valueMin, valueMax), hi = std::max(valueMin, valueMax);
  // Rounds the current value and then steps: 4.6 with delta 1 in 0 through 5 gives 6, clamped to
  // 5.
  double v = roundHalfEven(c_.fields.numericValue.leading(), 0) + delta;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  setNumericValue(std::to_string(static_cast<int>(v)));
}

void ToolBoxModel::setLowerLimit(const std::string& t) {
  c_.fields.numericLower = t;
  // The text is stored even when it holds no whole number; then valueMin keeps its old value.
  if (auto n = wholeNumber(c_.fields.numericLower.whole())) valueMin = *n;
  touch();
}

void ToolBoxModel::setUpperLimit(const std::string& t) {
  c_.fields.numericUpper = t;
  if (auto n = wholeNumber(c_.fields.numericUpper.whole())) valueMax = *n;
  touch();
}

void ToolBoxModel::applyLimits() {
  const int oldMin = valueMin, oldMax = valueMax;
  if (auto n = wholeNumber(c_.fields.numericLower.whole())) valueMin = *n;
  if (auto n = wholeNumber(c_.fields.numericUpper.whole())) valueMax = *n;
  // Only a changed limit causes a touch().
  if (oldMin != valueMin || oldMax != valueMax) touch();
}

int ToolBoxModel::sliderValue() const {
  const int lo = std::min(valueMin, valueMax), hi = std::max(valueMin, valueMax);
  double v = roundHalfEven(c_.fields.numericValue.leading(), 0);
  if (v < lo) return lo;
  if (v > hi) return hi;
  return static_cast<int>(v);
}

void ToolBoxModel::chooseColour(ToolPage p) {
  // Pages other than line, box and text have no colour, and the call does nothing for them.
  std::uint32_t* colour = p == ToolPage::Line   ? &line.colour
                          : p == ToolPage::Box  ? &box.colour
                          : p == ToolPage::Text ? &text.colour
                                                : nullptr;
  if (!colour) return;
  // A cancelled dialog gives no value and leaves the colour and the model untouched.
  if (auto chosen = c_.ui.chooseColour(*colour)) {
    *colour = *chosen;
    touch();
  }
}

}  // namespace vantor
