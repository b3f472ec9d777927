#pragma once
// The sheet editor: the tools of the "ツール" menu and the mouse on the
// drawing sheet. A Line or Box takes two clicks with a rubber band between
// them, a Text one click; the new object is drawn at once and appended to
// the object store and the object list. The window shows the state kept
// here (rubber band Line1 / Shape1, text preview Label3, pointer label
// Label1) and forwards the mouse in surface coordinates (y downward).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vantor/sheet/code_line.h"
#include "vantor/sheet/tool_box_model.h"

namespace vantor {

class Canvas;
class ItemTable;
class ObjectList;
class ObjectStore;
class Sheet;
struct Options;
struct ViewState;
struct Views;

enum class Tool { None, Line, Box, Text, ValueIn };
enum class MouseButton { Left, Right, Other };

// A coordinate on the grid of 10: nearest multiple, halves to the even one
// (25 -> 20, 35 -> 40).
double snap10(double v);

// The object list's name for a new object: `name` with a number suffix
// when an entry already has it. The list is walked once from the top; the
// suffix starts empty and goes up by one whenever an entry equals name +
// suffix (Line, Line1 -> Line2; Line1, Line -> Line1).
std::string uniqueObjectName(const ObjectStore& store, std::string_view name);

// The code line of a Line or Box from a page's binding selectors and the
// four coordinate texts: number,kind,X1,Y1,X2,Y2,HEX[,F].
std::string shapeCodeLine(int number, ObjectKind kind, const std::array<std::string, 4>& bindings,
                          const std::array<std::string, 4>& coords, std::uint32_t colour, bool filled);

// Where the pointer label goes: 15 units right of and below the pointer, or
// left of / above it when the pointer is within 30 units of the sheet's
// right / bottom edge. Surface coordinates.
struct LabelPlace {
  double left = 0, top = 0;
};
LabelPlace pointerLabelPlace(double x, double y, double labelWidth, double labelHeight, double sheetWidth,
                             double sheetHeight);

class SheetEditor {
 public:
  // Label1's backgrounds: pointer position, and preview position with the Text tool.
  static constexpr std::uint32_t kPointerColour = 0xC0FFFF;
  static constexpr std::uint32_t kPreviewPositionColour = 0xFFC0C0;

  // What the editor reads and changes besides the sheet, the tool box and
  // the object list; everything outlives it.
  struct Context {
    const ItemTable& items;  // the values of Text objects and of the preview
    const Options& options;  // "マウスで描画する際は10単位とする", "ツールボックスを前面に表示"
    ViewState& view;         // the "ツール" menu's check marks, "ツールボックス", "マウス位置"
    const Views& views;      // the tool box shown; every window after a tool change
  };

  SheetEditor(const Context& context, Sheet& sheet, ToolBoxModel& toolBox, ObjectList& list);

  // --- "ツール" menu ---------------------------------------------------
  // A tool's menu entry: an unchecked tool becomes the only one checked and
  // its page is shown; a checked one is unchecked and page 0 shown. Either
  // way "ツールボックス" is checked and the tool box shown; the Line, Box and
  // Text tools also drop the list selection.
  void selectTool(Tool tool);
  void uncheckAllTools();
  Tool activeTool() const;

  // --- Mouse on the sheet (surface coordinates) ----------------------------
  // `canvas` is the sheet's surface: a finished object is drawn on it at once.
  void mouseDown(Canvas& canvas, MouseButton button, double x, double y);
  void mouseMove(Canvas& canvas, double x, double y, bool shift);
  // The pointer left the sheet: over the area around it (`surroundings`)
  // the preview hides too, elsewhere only the pointer label.
  void pointerLeft(bool surroundings);
  // "マウス位置" unchecked: the pointer label hides.
  void mousePositionSwitched();

  // --- "適用" --------------------------------------------------------------
  // Page 1 or 2 rewrites the selected object as a Line or Box from the
  // page (no fill marker), its list entry taking the page's name; page 3
  // rewrites it as a Text, keeping its object number and list entry. The
  // object is drawn at once. Nothing happens without a selection.
  void applyShape(Canvas& canvas, ObjectKind kind);
  void applyText(Canvas& canvas);

  // --- State shown by the window -------------------------------------------
  struct RubberLine {  // Line1
    bool visible = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    LineStyle style = LineStyle::Solid;
  };
  struct RubberRect {  // Shape1
    bool visible = false;
    double left = 0, top = 0, width = 0, height = 0;
    LineStyle style = LineStyle::Solid;
  };
  struct Preview {  // Label3
    bool visible = false;
    std::string text, fontName;
    double points = 0;
    std::uint32_t colour = 0;
    double left = 0, top = 0, width = 0, height = 0;
  };
  struct PointerLabel {  // Label1
    bool visible = false;
    std::string text;
    std::uint32_t background = kPointerColour;
    double x = 0, y = 0;  // the pointer it is placed beside (see pointerLabelPlace)
  };
  const RubberLine& line1() const { return line1_; }
  const RubberRect& shape1() const { return shape1_; }
  const Preview& label3() const { return label3_; }
  const PointerLabel& label1() const { return label1_; }
  // A Line or Box is being drawn (between its two clicks).
  bool drawing() const { return line1_.visible || shape1_.visible; }
  // The anchor of a Box: surface x and y of its first click.
  int anchorX() const { return anchorX_; }
  int anchorY() const { return anchorY_; }

  // Bumped whenever anything the window shows changed.
  std::uint64_t revision() const { return revision_; }

 private:
  bool snapping() const;
  void finishLine(Canvas& canvas);
  void finishBox(Canvas& canvas);
  void placeText(Canvas& canvas);
  void updatePreview(Canvas& canvas, double x, double sheetY, double surfaceY);
  int addObject(Canvas& canvas, const std::string& body, const std::string& name);
  std::string previewText() const;

  Context c_;
  Sheet& sheet_;
  ToolBoxModel& box_;
  ObjectList& list_;
  RubberLine line1_;
  RubberRect shape1_;
  Preview label3_;
  PointerLabel label1_;
  int anchorX_ = 0, anchorY_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace vantor
