#pragma once
// The tool box "ツールボックス" (Dialog) without its window: five stacked
// pages and what each control holds. The Qt window shows this state and
// hands every edit of the user to it; the editor and the object list read
// and fill the pages.
//
//   page 0  "ツールを選択してください"
//   page 1  Line: name, X1 Y1 X2 Y2 with a binding selector each, line style, colour, "適用"
//   page 2  Box: as page 1, plus "塗りつぶし"
//   page 3  Text: name, "文字"/"値", text or item, font name and size, colour, x, y, "適用"
//   page 4  value input: value box, spin, slider, "下限", "上限"
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantor/sheet/code_line.h"

namespace vantor {

class ItemTable;
class Ui;
struct ToolBoxFields;
struct Views;

enum class ToolPage : int { Empty = 0, Line = 1, Box = 2, Text = 3, Value = 4 };
inline constexpr int kToolPages = 5;

inline constexpr std::string_view kSelectToolText = "ツールを選択してください";

// The outline's line style while a Line or Box is drawn. Not stored in code lines.
enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot, Transparent, InsideSolid };
// What the style lists of pages 1 and 2 offer, in order.
inline constexpr std::array<std::string_view, 6> kLineStyleChoices = {"実線",     "鎖線",     "点線",
                                                                      "一点鎖線", "二点鎖線", "実線(縁取り)"};
// The style a list text names ("透明" too, which the lists do not offer);
// nullopt for any other text (the outline then keeps its style).
std::optional<LineStyle> lineStyleOf(std::string_view text);

// Pages 1 (Line) and 2 (Box).
struct ShapePage {
  std::string name;
  std::array<std::string, 4> coords;  // X1, Y1, X2, Y2 boxes
  // Binding selectors: kFixedChoice or the name of the item the coordinate follows.
  std::array<std::string, 4> bindings{std::string(kFixedChoice), std::string(kFixedChoice), std::string(kFixedChoice),
                                      std::string(kFixedChoice)};
  std::string style{kLineStyleChoices[0]};
  std::uint32_t colour = 0;  // the colour button's background
  bool fill = false;         // "塗りつぶし" (Box page only)
  bool applyEnabled = false;
  // The coordinate boxes take typing (white) while an object is selected;
  // otherwise they are locked and grey.
  bool editable = false;
};

// Page 3.
struct TextPage {
  std::string name = "Text";
  bool valueMode = false;  // "値" chosen; "文字" otherwise
  std::string text = "Text";
  std::string item;  // the item selector's text
  std::vector<std::string> items;
  std::string fontName;
  std::vector<std::string> fontNames;
  std::string fontSize;
  std::vector<std::string> fontSizes;
  std::uint32_t colour = 0;
  std::string x, y;  // position boxes (display only)
  bool applyEnabled = false;
};

// The size a font actually takes when `points` is asked for (the platform's
// answer; a scalable font takes every size).
using FontSizeProbe = std::function<double(std::string_view fontName, int points)>;

class ToolBoxModel {
 public:
  // What the tool box reads and changes; everything outlives it.
  struct Context {
    ItemTable& items;       // the binding choices; the "数値入力" items take page 4's value
    ToolBoxFields& fields;  // page 4's value and limits, as the settings file keeps them
    Ui& ui;                 // the colour chooser
    const Views& views;     // shown again after page 4's value changed
  };

  explicit ToolBoxModel(const Context& context);

  ToolPage page = ToolPage::Empty;
  ShapePage line, box;
  TextPage text;
  // Limits of the slider and of the spin control (page 4), whole numbers.
  int valueMin = 0, valueMax = 10000;

  // The window's first load: page 0, the limits applied, empty coordinate
  // boxes, the first line style, the default names "Line", "Box", "Text".
  void open();
  void showPage(ToolPage p);
  // Page 1 for Line, page 2 for Box.
  ShapePage& shapePage(ObjectKind kind) { return kind == ObjectKind::Box ? box : line; }

  // A binding selector got the focus: "固定" followed by every item's name
  // (its current text stays as it is).
  std::vector<std::string> bindingChoices() const;

  // Mode choice "文字": the text box shows "Text". "値": the item selector
  // is refilled with the item names and its second entry is chosen.
  void chooseLiteralMode();
  void chooseValueMode();

  // The font-name list: every installed face except the vertical-writing
  // ones ("@..."), `current` chosen when listed, else the first. An empty
  // size list becomes 6 .. 100 at size 10.
  void fillFontList(const std::vector<std::string>& installed, std::string_view current);
  bool fontListEmpty() const { return text.fontNames.empty(); }
  // A font chosen from the list: the sizes it can take from 6 to 100 points
  // become the size list, and the first size not below the previous one is chosen.
  void chooseFont(const std::string& name, const FontSizeProbe& probe);
  void chooseFontSize(const std::string& size) { text.fontSize = size; }
  double fontPoints() const;

  // Page 4. The value box changed: every "数値入力" item takes the text as
  // its value, the options window shows it and the sheet is redrawn.
  void setNumericValue(const std::string& value);
  // The slider moved: the value box shows its value.
  void sliderMoved(int value) { setNumericValue(std::to_string(value)); }
  // The spin control stepped by `delta` from the value box's number, kept
  // within the limits.
  void spin(int delta);
  // A limit box changed: a number sets the lower (or upper) limit of the
  // slider and the spin control; any other text changes nothing.
  void setLowerLimit(const std::string& text);
  void setUpperLimit(const std::string& text);
  // The limit boxes applied to the slider and spin control again.
  void applyLimits();
  // Where the slider stands for the value box's number.
  int sliderValue() const;
  const std::string& numericValue() const;
  const std::string& lowerLimit() const;
  const std::string& upperLimit() const;

  // A colour button's choice: the colour chooser opens at the button's
  // colour; cancelling keeps it. Page: Line, Box or Text.
  void chooseColour(ToolPage p);

  // Bumped by every change, so the window knows when to show the state again.
  std::uint64_t revision() const { return revision_; }
  void touch() { ++revision_; }

 private:
  Context c_;
  std::uint64_t revision_ = 0;
};

// Whole number of a limit or value text's number (its whole-text form):
// half to even, held within the range of an int; nullopt for no number.
std::optional<int> wholeNumber(const std::optional<double>& number);

}  // namespace vantor
