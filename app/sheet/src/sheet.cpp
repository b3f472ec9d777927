/*
 * Paints the sheet onto a canvas: an optional 50-unit grid, then each object from the store in
 * order, turning the store's upward sheet y into canvas y with h - y. Line and Box objects resolve
 * their coordinates through bound items; Text objects print literal text or an item's value in the
 * named font, or in a fallback font when that font is not installed. The font set is refreshed at
 * most once per drawing pass and the last font lookup is remembered. During a full redraw the
 * selected object is left out on alternate passes.
 */
#include "vantor/sheet/sheet.h"

#include "vantor/base/vbconv.h"
#include "vantor/core/item_table.h"
#include "vantor/core/options.h"

namespace vantor {

namespace {

constexpr double kGridStep = 50;
constexpr double kGridFontPoints = 10;

// A grid label: the number with a leading blank where a sign would go.
std::string gridLabel(double n) { return (n < 0 ? "" : " ") + doubleToText(n); }

}  // namespace

void Sheet::drawGrid(Canvas& canvas) {
  const double w = canvas.width();
  const double h = canvas.height();
  canvas.setFont("", kGridFontPoints);
  const double wRounded = roundHalfEven(w, 0);
  // Vertical lines run from x 0 to the rounded width, each labelled with its x along the bottom.
  for (double x = 0; x <= wRounded; x += kGridStep) {
    canvas.line(x, 0, x, h, kButtonShadow);
    std::string label = gridLabel(x);
    canvas.printText(x, h - canvas.textHeight(label), label, kButtonShadow);
  }
  // Horizontal lines start at the bottom and climb, so labels count sheet y upward: with h 400 the
  // line at canvas 400 is labelled 0 and the one at 350 is labelled 50. Each label sits just above
  // its line.
  for (double s = roundHalfEven(h, 0); s >= 0; s -= kGridStep) {
    canvas.line(0, s, w, s, kButtonShadow);
    std::string label = gridLabel(h - s);
    canvas.printText(0, s - canvas.textHeight(label), label, kButtonShadow);
  }
}

void Sheet::refreshFonts(const Canvas& canvas) {
  // Rebuilt only when the canvas or its font list revision differs from the last build.
  if (fontsValid_ && fontCanvas_ == &canvas && fontRevision_ == canvas.fontListRevision()) return;
  fonts_.clear();
  firstFont_.clear();
  auto list = canvas.installedFonts();
  firstFont_ = canvas.fallbackFont(list);
  // A family is there under its own name too, as the tool box lists it.
  for (auto& f : list) {
    fonts_.emplace(familyName(f));
    fonts_.insert(std::move(f));
  }
  fontCanvas_ = &canvas;
  fontRevision_ = canvas.fontListRevision();
  fontsValid_ = true;
  // The remembered chooseFont answer may belong to the old set, so it is invalidated.
  lastFontValid_ = false;
}

// Returns name when it is in the set, which holds each font and its family name, and otherwise the
// fallback font. The last name and its answer are kept, so repeated lookups of one font skip the
// set.
std::string_view Sheet::chooseFont(std::string_view name) {
  if (!lastFontValid_ || name != lastFontName_) {
    lastFontName_.assign(name);
    lastFontInstalled_ = fonts_.find(name) != fonts_.end();
    lastFontValid_ = true;
  }
  return lastFontInstalled_ ? name : std::string_view(firstFont_);
}

bool Sheet::drawObject(Canvas& canvas, int i, const ItemTable& items) {
  bool fontsChecked = false;
  // A local fontsChecked lets a single-object draw refresh the font set once.
  return draw(canvas, i, items, canvas.height(), fontsChecked);
}

// Returns false when the object cannot be drawn: it is not drawable, its coordinates do not
// resolve, or it is another kind. It returns true otherwise, even when a Text prints nothing.
bool Sheet::draw(Canvas& canvas, int i, const ItemTable& items, double h, bool& fontsChecked) {
  const ParsedCodeLine& p = objects.parsed(i);
  if (!p.drawable) return false;
  switch (p.kind) {
    case ObjectKind::Line:
    case ObjectKind::Box: {
      auto c = resolveCoordinates(p, items, objects.boundItems(i, items));
      if (!c) return false;
      const auto& v = *c;
      const CanvasColour colour(p.colour);
      if (p.kind == ObjectKind::Line) canvas.line(v[0], h - v[1], v[2], h - v[3], colour);
      else if (p.filled) canvas.filledRectangle(v[0], h - v[1], v[2], h - v[3], colour);
      else canvas.rectangle(v[0], h - v[1], v[2], h - v[3], colour);
      return true;
    }
    case ObjectKind::Text: {
      if (!fontsChecked) {
        refreshFonts(canvas);
        fontsChecked = true;
      }
      canvas.setFont(chooseFont(p.fontName), p.fontSize);
      std::string_view text;
      if (p.mode == "t") {
        text = p.text;
      } else {
        // The value of the first item of that name; nothing without one.
        const int item = p.mode == "i" ? objects.boundItems(i, items)[0] : -1;
        if (item < 0) return true;
        text = items[item].value();
      }
      if (!text.empty()) canvas.printText(p.x, h - p.y, text, CanvasColour(p.colour));
      return true;
    }
    case ObjectKind::Other: break;
  }
  return false;
}

void Sheet::redraw(Canvas& canvas, const ItemTable& items, bool grid, ValueTable* values) {
  canvas.clear();
  if (grid) drawGrid(canvas);
  // 0 never matches i, which starts at 1, so nothing is skipped without a selection.
  const int selectedIndex = objects.selected() >= 0 ? objects.selected() + 1 : 0;
  const double h = canvas.height();
  bool fontsChecked = false;
  for (int i = 1; i <= objects.upperBound(); ++i) {
    if (i == selectedIndex) {
      blink_ = !blink_;
      if (blink_) continue;  // left out this pass, drawn in the next
    }
    draw(canvas, i, items, h, fontsChecked);
  }
  // The value table is refreshed after the objects, only when one is passed.
  if (values) values->refreshByHeader(items);
}

void Sheet::redraw(Canvas& canvas, const ItemTable& items, const ViewState& view, ValueTable* values) {
  // The grid follows view.grid, and values are refreshed only when view.numbers is set.
  redraw(canvas, items, view.grid, view.numbers ? values : nullptr);
}

}  // namespace vantor
