/*
 * Turns pointer events on the sheet canvas into drawing objects and keeps the tool box pages and
 * on-screen helpers in step with them. A tool is chosen with selectTool. mouseMove then updates
 * the rubber band (line1_, shape1_), the text preview (label3_), the position label (label1_) and
 * the page's coordinate boxes. A left click either starts a shape or, through finishLine,
 * finishBox or placeText, builds a code line that addObject numbers, names, stores and draws. The
 * canvas counts y down from the top while code lines count it up from the bottom, so each crossing
 * between them goes through h - y, and changes that need a repaint bump revision_.
 */
#include "vantor/sheet/editor.h"

#include <cmath>

#include "vantor/base/vbconv.h"
#include "vantor/core/item_table.h"
#include "vantor/core/options.h"
#include "vantor/core/views.h"
#include "vantor/sheet/canvas.h"
#include "vantor/sheet/object_list.h"
#include "vantor/sheet/sheet.h"

namespace vantor {

namespace {

constexpr double kPreviewGap = 5;  // the preview's lower right corner is this far from the pointer
constexpr double kLabelGap = 15;   // the pointer label's distance from the pointer
constexpr double kLabelEdge = 30;  // nearer to an edge than this, the label goes to the other side
constexpr std::string_view kEmptyValue = "□□□";

std::string number(double v) { return singleToText(v); }

// Builds the part of a Line or Box code line after the object number: the kind (any kind but Box
// is written as Line), then four coordinate fields, then the colour in hex, and ",F" only for a
// filled Box. Each coordinate is "f#" plus the number when its binding is kFixedChoice, otherwise
// "a", the item name, "#" and the number. For example, a Line with every binding fixed and
// coordinates 10, 20, 30, 40 gives "Line,f#10,f#20,f#30,f#40," followed by the hex colour;
// coordinateBoxText and coordinateBinding read these fields back.
std::string shapeBody(ObjectKind kind, const std::array<std::string, 4>& bindings,
                      const std::array<std::string, 4>& coords, std::uint32_t colour, bool filled) {
  std::string s = kind == ObjectKind::Box ? "Box" : "Line";
  for (std::size_t k = 0; k < 4; ++k) {
    s += ',';
    if (bindings[k] == kFixedChoice) s += "f#";
    else s += "a" + bindings[k] + "#";
    s += coords[k];
  }
  s += ',';
  s += colourToHex(colour);
  if (filled && kind == ObjectKind::Box) s += ",F";
  return s;
}

}  // namespace

// Rounds to the nearest multiple of 10 by rounding v/10 to a whole number and scaling back, e.g.
// 23 gives 20 and 27 gives 30.
double snap10(double v) { return roundHalfEven(v / 10, 0) * 10; }

// Appends a number to name when the store already has that name, in a single pass over the entries
// in store order. The suffix starts empty, and each time an entry equals name plus the current
// suffix, the suffix becomes itself read as a number plus one. The result is name plus the final
// suffix; the pass never restarts, so the outcome depends on the order of the entries.
std::string uniqueObjectName(const ObjectStore& store, std::string_view name) {
  std::string suffix;
  for (int p = 0; p < store.size(); ++p) {
    const std::string& entry = store.name(p);
    // Equal length plus a matching prefix and tail means the entry is exactly name followed by
    // suffix, tested without building that string.
    if (entry.size() == name.size() + suffix.size() && entry.compare(0, name.size(), name) == 0 &&
        entry.compare(name.size(), std::string::npos, suffix) == 0)
      suffix = std::to_string(static_cast<long long>(readNumber(suffix, NumberForm::Leading).value_or(0)) + 1);
  }
  return std::string(name) + suffix;
}

std::string shapeCodeLine(int number, ObjectKind kind, const std::array<std::string, 4>& bindings,
                          const std::array<std::string, 4>& coords, std::uint32_t colour, bool filled) {
  return std::to_string(number) + "," + shapeBody(kind, bindings, coords, colour, filled);
}

// Puts the pointer label kLabelGap right of and below the pointer, switching to the left of or
// above it when the pointer is nearer than kLabelEdge to sheetWidth or sheetHeight. E.g.
// sheetWidth 400, x 380 and a label 50 wide: 400 - 380 = 20 < 30, so left = 380 - 15 - 50 = 315.
LabelPlace pointerLabelPlace(double x, double y, double labelWidth, double labelHeight, double sheetWidth,
                             double sheetHeight) {
  LabelPlace p;
  p.left = sheetWidth - x < kLabelEdge ? x - kLabelGap - labelWidth : x + kLabelGap;
  p.top = sheetHeight - y < kLabelEdge ? y - kLabelGap - labelHeight : y + kLabelGap;
  return p;
}

SheetEditor::SheetEditor(const Context& context, Sheet& sheet, ToolBoxModel& toolBox, ObjectList& list)
    : c_(context), sheet_(sheet), box_(toolBox), list_(list) {}

bool SheetEditor::snapping() const { return c_.options.snapTo10 == 1; }

// --- Tools -------------------------------------------------------------------

Tool SheetEditor::activeTool() const {
  // The flags are read in a fixed order, so if several are set, Line wins over Box, Box over Text
  // and Text over ValueIn.
  const ViewState& v = c_.view;
  if (v.lineTool) return Tool::Line;
  if (v.boxTool) return Tool::Box;
  if (v.textTool) return Tool::Text;
  if (v.valueIn) return Tool::ValueIn;
  return Tool::None;
}

void SheetEditor::uncheckAllTools() {
  ViewState& v = c_.view;
  v.lineTool = v.boxTool = v.textTool = v.valueIn = false;
}

// Toggles a tool: choosing the checked tool unchecks it and shows the empty page, while choosing
// another unchecks every tool flag, shows that tool's page and checks it, so at most one flag is
// left set. Either way the tool box is shown. Every tool but ValueIn drops the object selection,
// since mouseMove only fills the preview and live coordinates while nothing is selected.
void SheetEditor::selectTool(Tool tool) {
  ViewState& v = c_.view;
  bool* mark = nullptr;
  ToolPage page = ToolPage::Empty;
  switch (tool) {
    case Tool::Line: mark = &v.lineTool, page = ToolPage::Line; break;
    case Tool::Box: mark = &v.boxTool, page = ToolPage::Box; break;
    case Tool::Text: mark = &v.textTool, page = ToolPage::Text; break;
    case Tool::ValueIn: mark = &v.valueIn, page = ToolPage::Value; break;
    // None returns before mark is read, so mark is non-null below.
    case Tool::None: return;
  }
  if (*mark) {
    *mark = false;
    box_.showPage(ToolPage::Empty);
  } else {
    uncheckAllTools();
    box_.showPage(page);
    *mark = true;
  }
  v.toolBox = true;
  c_.views.toolBox->showToolBox(c_.options.toolBoxOnTop == 1);
  if (tool != Tool::ValueIn) list_.deselect();
  ++revision_;
  showState(c_.views);
}

// --- Mouse -------------------------------------------------------------------

void SheetEditor::mouseDown(Canvas& canvas, MouseButton button, double x, double y) {
  const double h = canvas.height();
  if (button == MouseButton::Right) {
    // Cancels a drawing in progress; nothing is stored.
    if (line1_.visible || shape1_.visible) ++revision_;
    line1_.visible = shape1_.visible = false;
    return;
  }
  if (button != MouseButton::Left) return;
  // Sheet y counts up from the bottom of the canvas; h - y turns the canvas y, which counts down
  // from the top, into it.
  const double sheetY = h - y;
  switch (activeTool()) {
    case Tool::Line:
      // The first left click starts the rubber band with both ends at the pointer; the next left
      // click stores the line.
      if (!line1_.visible) {
        // With snapping the sheet y is snapped and turned back, so the point lies on a multiple of
        // 10 counted from the bottom; e.g. h 405 and y 102 give sheetY 303, which snaps to 300, so
        // y1 = 105.
        if (snapping()) {
          line1_.x1 = line1_.x2 = snap10(x);
          line1_.y1 = line1_.y2 = h - snap10(sheetY);
        } else {
          line1_.x1 = line1_.x2 = x;
          line1_.y1 = line1_.y2 = y;
        }
        // A style that lineStyleOf does not recognise leaves the previous style in place.
        if (auto s = lineStyleOf(box_.line.style)) line1_.style = *s;
        line1_.visible = true;
        ++revision_;
      } else {
        finishLine(canvas);
      }
      break;
    case Tool::Box:
      if (!shape1_.visible) {
        shape1_.left = x;
        shape1_.top = y;
        shape1_.width = shape1_.height = 0;
        if (auto s = lineStyleOf(box_.box.style)) shape1_.style = *s;
        shape1_.visible = true;
        // The anchor is only rounded to whole units, not snapped; mouseMove measures the box from
        // it.
        anchorX_ = static_cast<int>(roundHalfEven(x, 0));
        anchorY_ = static_cast<int>(roundHalfEven(y, 0));
        ++revision_;
      } else {
        finishBox(canvas);
      }
      break;
    case Tool::Text: placeText(canvas); break;
    case Tool::ValueIn:
    case Tool::None: break;
  }
}

// Stores the rubber band as a Line with both ends turned back into sheet y, using the Line page's
// bindings, colour and name; a Line is never filled.
void SheetEditor::finishLine(Canvas& canvas) {
  const double h = canvas.height();
  const ShapePage& page = box_.line;
  const std::array<std::string, 4> coords = {number(line1_.x1), number(h - line1_.y1), number(line1_.x2),
                                             number(h - line1_.y2)};
  line1_.visible = false;
  addObject(canvas, shapeBody(ObjectKind::Line, page.bindings, coords, page.colour, false), page.name);
}

void SheetEditor::finishBox(Canvas& canvas) {
  // The numbers are what the page's coordinate boxes show now.
  const ShapePage& page = box_.box;
  // The rubber band is only hidden; its own size is not read.
  shape1_.visible = false;
  addObject(canvas, shapeBody(ObjectKind::Box, page.bindings, page.coords, page.colour, page.fill), page.name);
}

// Stores a Text object at the preview's last position, with its top turned into sheet y. The
// fields are Text, font points, font name, decimal colour, x, y, then "t" and the literal text or
// "i" and an item name; applyText and fillTextPage use the same order.
void SheetEditor::placeText(Canvas& canvas) {
  const double h = canvas.height();
  const TextPage& page = box_.text;
  label3_.visible = false;
  const bool literal = !page.valueMode;
  std::string body = "Text," + number(box_.fontPoints()) + "," + page.fontName + "," + colourToDecimal(page.colour) +
                     "," + number(label3_.left) + "," + number(h - label3_.top) + "," + (literal ? "t" : "i") + "," +
                     (literal ? page.text : page.item);
  addObject(canvas, body, page.name);
}

// Numbers the object with the store's smallest free number, passes the name through
// uniqueObjectName and appends the entry. drawObject takes the 1-based code line index, hence
// position + 1, while the return value is the 0-based position.
int SheetEditor::addObject(Canvas& canvas, const std::string& body, const std::string& name) {
  ObjectStore& store = sheet_.objects;
  const int n = store.newNumber();
  const int position = store.append(uniqueObjectName(store, name), std::to_string(n) + "," + body);
  sheet_.drawObject(canvas, position + 1, c_.items);
  ++revision_;
  return position;
}

std::string SheetEditor::previewText() const {
  const TextPage& page = box_.text;
  // Literal mode shows the page text; value mode shows the named item's current value, nothing
  // when no item has that name, and kEmptyValue when the value is empty.
  if (!page.valueMode) return page.text;
  const int item = c_.items.find(page.item);
  if (item < 0) return {};
  const std::string& value = c_.items[item].value();
  return value.empty() ? std::string(kEmptyValue) : value;
}

// Fills label3_ from the Text page and places it so its lower right corner is kPreviewGap left of
// and above the pointer. With snapping, the left side and the top (counted in sheet y) are
// snapped: e.g. h 400, x 200, sheetY 100 and a label 43 by 17 give left = snap10(152) = 150 and
// top = 400 - snap10(122) = 280. Without snapping, top is surfaceY - 17 - 5.
void SheetEditor::updatePreview(Canvas& canvas, double x, double sheetY, double surfaceY) {
  const double h = canvas.height();
  const TextPage& page = box_.text;
  label3_.text = previewText();
  label3_.fontName = page.fontName;
  label3_.points = box_.fontPoints();
  label3_.colour = page.colour;
  // The font is set before measuring, so width and height are those of the preview's own font and
  // size.
  canvas.setFont(label3_.fontName, label3_.points);
  // The preview covers whole units, as a label on the sheet does.
  label3_.width = std::ceil(canvas.textWidth(label3_.text));
  label3_.height = std::ceil(canvas.textHeight(label3_.text));
  if (snapping()) {
    label3_.left = snap10(x - label3_.width - kPreviewGap);
    label3_.top = h - snap10(label3_.height + sheetY + kPreviewGap);
  } else {
    label3_.left = x - label3_.width - kPreviewGap;
    label3_.top = surfaceY - label3_.height - kPreviewGap;
  }
  label3_.visible = true;
}

void SheetEditor::mouseMove(Canvas& canvas, double x, double y, bool shift) {
  const double h = canvas.height();
  double sheetY = h - y;
  // The three forms are snapped separately, so y is a multiple of 10 counted from the top while
  // sheetY is one counted from the bottom.
  if (snapping()) {
    x = snap10(x);
    sheetY = snap10(sheetY);
    y = snap10(y);
  }
  const Tool tool = activeTool();
  const bool selection = sheet_.objects.selected() >= 0;

  // The text about to be placed.
  if (tool == Tool::Text) {
    // The tool box font list is filled from the canvas's installed fonts when it is still empty.
    if (box_.fontListEmpty()) box_.fillFontList(canvas.installedFonts(), {});
    // A selected Text keeps its own position in the page, so no preview is shown then.
    if (!selection) updatePreview(canvas, x, sheetY, y);
    else label3_.visible = false;
  } else {
    label3_.visible = false;
  }

  // Rubber band of a Line: with Shift it keeps to the axis the pointer is
  // further along from the first point.
  if (tool == Tool::Line && line1_.visible) {
    if (shift) {
      // E.g. first point (100, 100) and pointer (130, 180): 80 >= 30, so the line stays vertical
      // at x 100 and ends at y 180; a tie also goes vertical.
      if (std::abs(y - line1_.y1) >= std::abs(x - line1_.x1)) {
        line1_.x2 = line1_.x1;
        line1_.y2 = y;
      } else {
        line1_.x2 = x;
        line1_.y2 = line1_.y1;
      }
    } else {
      line1_.x2 = x;
      line1_.y2 = h - sheetY;
    }
    if (auto s = lineStyleOf(box_.line.style)) line1_.style = *s;
  }

  // Rubber band of a Box: from the anchor to the pointer.
  if (tool == Tool::Box && shape1_.visible) {
    // min and abs let the box be dragged in any direction from the anchor; e.g. anchor (100, 100)
    // and pointer (60, 130) give left 60, width 40, top 100, height 30.
    shape1_.left = std::min<double>(anchorX_, x);
    shape1_.width = std::abs(anchorX_ - x);
    shape1_.top = std::min<double>(anchorY_, y);
    shape1_.height = std::abs(anchorY_ - y);
    if (auto s = lineStyleOf(box_.box.style)) shape1_.style = *s;
  }

  // The preview's position in the Text page (a selected Text shows its own).
  if (tool == Tool::Text && !selection) {
    box_.text.x = number(label3_.left);
    box_.text.y = number(h - label3_.top);
  }

  // Pointer position.
  if (c_.view.mousePosition) {
    label1_.visible = true;
    if (tool == Tool::Text) {
      // With the Text tool the label shows the preview's top left corner in sheet coordinates
      // instead of the pointer.
      label1_.text = number(label3_.left) + "," + number(h - label3_.top);
      label1_.background = kPreviewPositionColour;
    } else {
      label1_.text = number(x) + "," + number(sheetY);
      label1_.background = kPointerColour;
    }
    label1_.x = x;
    label1_.y = y;
  } else {
    label1_.visible = false;
  }

  // Live coordinates.
  if (!selection && (tool == Tool::Line || tool == Tool::Box)) {
    ShapePage& page = tool == Tool::Line ? box_.line : box_.box;
    const bool drawingThis = tool == Tool::Line ? line1_.visible : shape1_.visible;
    if (!drawingThis) {
      page.coords = {number(x), number(sheetY), "", ""};
    } else {
      page.coords[2] = number(x);
      page.coords[3] = number(sheetY);
    }
  }
  // The tool box is touched and the revision bumped on every move, whatever changed.
  box_.touch();
  ++revision_;
}

// Hides the position label, and the preview as well when surroundings is set; it returns without a
// revision bump when nothing it would hide is shown.
void SheetEditor::pointerLeft(bool surroundings) {
  if (!label1_.visible && !(surroundings && label3_.visible)) return;
  label1_.visible = false;
  if (surroundings) label3_.visible = false;
  ++revision_;
}

void SheetEditor::mousePositionSwitched() {
  // Only turning the option off acts here; turning it on waits for the next mouseMove to show the
  // label.
  if (!c_.view.mousePosition && label1_.visible) {
    label1_.visible = false;
    ++revision_;
  }
}

// --- Apply ---------------------------------------------------------------------

void SheetEditor::applyShape(Canvas& canvas, ObjectKind kind) {
  ObjectStore& store = sheet_.objects;
  const int p = store.selected();
  // Without a selection, or for a kind other than Line or Box, nothing changes. Otherwise the
  // selected object's code line is rebuilt from that kind's page, the name is stored as the page
  // reads (not through uniqueObjectName), and the object is redrawn.
  if (p < 0 || (kind != ObjectKind::Line && kind != ObjectKind::Box)) return;
  const ShapePage& page = box_.shapePage(kind);
  store.setCodeLine(p + 1, shapeCodeLine(p + 1, kind, page.bindings, page.coords, page.colour, false));
  store.setName(p, page.name);
  sheet_.drawObject(canvas, p + 1, c_.items);
  ++revision_;
}

void SheetEditor::applyText(Canvas& canvas) {
  ObjectStore& store = sheet_.objects;
  const int p = store.selected();
  if (p < 0) return;
  const TextPage& page = box_.text;
  const std::string& old = store.codeLine(p + 1);
  // The old object number is everything before the first comma, or the whole line when there is
  // none.
  const std::string objectNumber = old.substr(0, old.find(','));
  // The object stays where it is: its position boxes hold its own x and y.
  const bool literal = !page.valueMode;
  // Unlike placeText, the font size, x and y are taken as the page's boxes read, so values typed
  // there are stored unchanged.
  std::string code = objectNumber + ",Text," + page.fontSize + "," + page.fontName + "," +
                     colourToDecimal(page.colour) + "," + page.x + "," + page.y + "," + (literal ? "t" : "i") + "," +
                     (literal ? page.text : page.item);
  store.setCodeLine(p + 1, std::move(code));
  label3_.visible = false;
  sheet_.drawObject(canvas, p + 1, c_.items);
  ++revision_;
}

}  // namespace vantor
