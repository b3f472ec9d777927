// The sheet editor, the object list and the tool box as models, without a
// display: naming, snapping, code-line building, the mouse, apply and delete.
#include <gtest/gtest.h>

#include <climits>

#include "app_fixture.h"
#include "vantor/base/vbconv.h"
#include "recording_canvas.h"
#include "vantor/core/app.h"
#include "vantor/core/item_grid.h"
#include "vantor/core/run.h"
#include "vantor/sheet/editor.h"
#include "vantor/sheet/object_list.h"
#include "vantor/sheet/sheet.h"
#include "vantor/sheet/tool_box_model.h"

using namespace vantor;
using vantor::test::CanvasCall;
using vantor::test::RecordingCanvas;

namespace {

// Records what the code under test asks of its timer instead of running one, so tests can read
// whether it was started or stopped and with which interval, such as the 500 ms blink that
// selecting an object starts.
struct FakeTimer : Timer {
  bool running = false;
  std::int64_t interval = 0;
  void start(std::int64_t ms) override {
    running = true;
    interval = ms;
  }
  void stop() override { running = false; }
};

// A 500 x 500 sheet with its editor; text is 8 units a byte wide and 12 high.
struct Editor : test::AppFixture {
  // C++ builds these members in the order they are declared, so the tool box must come before the
  // object list and the editor, and the list before the editor, because each later member is
  // handed the earlier ones.
  Sheet sheet;
  FakeTimer timer;
  ToolBoxModel box{{app.items, app.toolBox, app.ui(), app.views()}};
  ObjectList list{app.views(), sheet, box, timer};
  SheetEditor editor{{app.items, app.options, app.view, app.views()}, sheet, box, list};
  RecordingCanvas canvas{500, 500};
  // A reference into the sheet, so every object the editor stores or the list deletes shows up
  // here at once.
  ObjectStore& store = sheet.objects;

  // The item number is one past the current count, so the first item added is 1; the record is
  // tab-separated with an empty fourth field between the kind and the value.
  void addItem(const std::string& name, const std::string& kind, const std::string& value) {
    const int id = app.items.size() + 1;
    app.items.append(ItemRecord::parse(std::to_string(id) + "\t" + name + "\t" + kind + "\t\t" + value));
  }
  // Pointer at sheet (x, y): surface y = 500 - y.
  void move(double x, double y, bool shift = false) { editor.mouseMove(canvas, x, 500 - y, shift); }
  // The pointer is moved first so the editor has the current position, snapping and previews
  // before the button press arrives, as a real mouse would give it.
  void click(double x, double y, MouseButton b = MouseButton::Left) {
    move(x, y);
    editor.mouseDown(canvas, b, x, 500 - y);
  }
  // Object names in list order, position 0 first, while store.codeLine() counts from 1.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int p = 0; p < store.size(); ++p) out.push_back(store.name(p));
    return out;
  }
};

}  // namespace

// ------------------------------------------------------------ pure rules

TEST(EditorRules, SnapToTenHalvesToEven) {
  // Exact halves go to the even multiple of ten (25 to 20, 35 to 40, 45 to 40, -25 to -20);
  // anything else goes to the nearer one (-26 to -30, 499 to 500).
  const std::pair<double, double> cases[] = {{23, 20}, {47, 50}, {25, 20},   {35, 40},   {45, 40},
                                             {55, 60}, {0, 0},   {-25, -20}, {-26, -30}, {499, 500}};
  for (auto [in, want] : cases) EXPECT_EQ(snap10(in), want) << in;
}

// For {"Line1", "Line"}, entry 0 does not match "Line", entry 1 does, so the candidate becomes
// "Line1"; the walk does not go back to entry 0, so the clash is not seen.
TEST(EditorRules, NamesWalkTheListOnce) {
  struct Case {
    std::vector<std::string> entries;
    const char* name;
    const char* want;
  } cases[] = {
      {{}, "Line", "Line"},
      {{"Box"}, "Line", "Line"},
      {{"Line"}, "Line", "Line1"},
      {{"Line", "Line1"}, "Line", "Line2"},
      // The walk is not restarted: an earlier entry with a later suffix is missed.
      {{"Line1", "Line"}, "Line", "Line1"},
      {{"Line2", "Line", "Line1"}, "Line", "Line2"},
      {{"Line", "Box", "Line1", "Line2"}, "Line", "Line3"},
      {{"Line10"}, "Line1", "Line1"},
      {{"Line1"}, "Line1", "Line11"},
  };
  // Each case gets a fresh store; the code line is the same for every entry, so only the names
  // matter here.
  for (const auto& c : cases) {
    ObjectStore store;
    for (const auto& e : c.entries) store.append(e, "1,Line,f#0,f#0,f#1,f#1,0");
    EXPECT_EQ(uniqueObjectName(store, c.name), c.want) << c.name << " after " << c.entries.size();
  }
}

// A code line is number, kind, four coordinate fields and the colour in upper-case hex without
// leading zeros. A fixed coordinate is "f#" plus the box text, and a bound one is "a", the item
// name, "#" and the box text. Only a filled Box adds ",F".
TEST(EditorRules, ShapeCodeLines) {
  const std::string fixed = "固定";
  struct Case {
    ObjectKind kind;
    std::array<std::string, 4> bindings, coords;
    std::uint32_t colour;
    bool filled;
    const char* want;
  } cases[] = {
      {ObjectKind::Line,
       {fixed, fixed, fixed, fixed},
       {"100", "50", "300", "50"},
       0xFF,
       false,
       "3,Line,f#100,f#50,f#300,f#50,FF"},
      {ObjectKind::Box,
       {fixed, fixed, fixed, fixed},
       {"0", "0", "40", "120"},
       0xFF0000,
       true,
       "3,Box,f#0,f#0,f#40,f#120,FF0000,F"},
      // A Line has no fill marker.
      {ObjectKind::Line, {fixed, fixed, fixed, fixed}, {"1", "2", "3", "4"}, 0, true, "3,Line,f#1,f#2,f#3,f#4,0"},
      {ObjectKind::Box,
       {"Port0", fixed, fixed, "温度"},
       {"10", "0", "40", "-5"},
       0x80FF,
       false,
       "3,Box,aPort0#10,f#0,f#40,a温度#-5,80FF"},
      // Boxes that hold no number go in as they are.
      {ObjectKind::Box, {fixed, fixed, fixed, fixed}, {"", "x", "1", "2"}, 0, false, "3,Box,f#,f#x,f#1,f#2,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(shapeCodeLine(3, c.kind, c.bindings, c.coords, c.colour, c.filled), c.want);
}

// The label sits 15 right of and 15 below the pointer. Closer than 30 to the right edge, left = x
// - width - 15, so 480 - 40 - 15 = 425; closer than 30 to the bottom, top = y - height - 15, so
// 471 - 20 - 15 = 436. At exactly 30 the label does not flip.
TEST(EditorRules, PointerLabelFlipsNearTheRightAndBottomEdges) {
  struct Case {
    double x, y;
    double left, top;
  } cases[] = {
      {100, 100, 115, 115},  // right of and below the pointer
      {480, 100, 425, 115},  // within 30 of the right edge: left of it (width 40)
      {100, 471, 115, 436},  // within 30 of the bottom: above it (height 20)
      {470, 470, 485, 485},  // exactly 30 away: no flip
      {490, 490, 435, 455},
  };
  for (const auto& c : cases) {
    LabelPlace p = pointerLabelPlace(c.x, c.y, 40, 20, 500, 500);
    EXPECT_EQ(p.left, c.left) << c.x << "," << c.y;
    EXPECT_EQ(p.top, c.top) << c.x << "," << c.y;
  }
}

// "f#" gives the binding 固定 and the number after "#"; "a" gives the text up to "#" as the binding.
// A field with neither prefix, empty ones included, is taken whole as the box text with binding
// 固定.
TEST(EditorRules, CoordinateBoxesAndBindingsOfASelectedObject) {
  struct Case {
    const char* field;
    const char* box;
    const char* binding;
  } cases[] = {
      {"f#120", "120", "固定"}, {"f#-7.5", "-7.5", "固定"}, {"aバー#0", "0", "バー"}, {"aPort0#10", "10", "Port0"},
      {"35", "35", "固定"},  // a plain number as it stands
      {"", "", "固定"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(coordinateBoxText(c.field), c.box) << c.field;
    EXPECT_EQ(coordinateBinding(c.field), c.binding) << c.field;
  }
}

// ------------------------------------------------------------ tools

TEST_F(Editor, ToolSelectionSwitchesPagesAndChecksTheToolBox) {
  // A selected object is there first, so the test can show that picking a drawing tool drops the
  // selection and that 値入力 keeps it.
  store.append("Line", "1,Line,f#0,f#0,f#10,f#10,0");
  list.select(0);
  app.view.toolBox = false;

  // Picking a tool while the tool box is hidden shows it once and ticks both its menu mark and the
  // tool's mark.
  editor.selectTool(Tool::Box);
  EXPECT_EQ(box.page, ToolPage::Box);
  EXPECT_TRUE(app.view.boxTool);
  EXPECT_TRUE(app.view.toolBox);
  EXPECT_EQ(views.count("showToolBox"), 1);
  EXPECT_EQ(store.selected(), -1);
  EXPECT_TRUE(timer.running);  // picking a tool does not stop the blink

  editor.selectTool(Tool::Line);
  EXPECT_EQ(box.page, ToolPage::Line);
  EXPECT_TRUE(app.view.lineTool);
  EXPECT_FALSE(app.view.boxTool);
  EXPECT_EQ(editor.activeTool(), Tool::Line);

  // The checked tool again: unchecked, page 0, the tool box still shown.
  editor.selectTool(Tool::Line);
  // Picking the checked tool again is a toggle: no tool is active and the empty page shows, but
  // the tool box stays open.
  EXPECT_EQ(box.page, ToolPage::Empty);
  EXPECT_EQ(editor.activeTool(), Tool::None);
  EXPECT_TRUE(app.view.toolBox);

  // 値入力 keeps the list selection.
  list.select(0);
  editor.selectTool(Tool::ValueIn);
  EXPECT_EQ(box.page, ToolPage::Value);
  EXPECT_EQ(store.selected(), 0);
}

// ------------------------------------------------------------ drawing

TEST_F(Editor, TwoClickLineSnapsAndIsDrawnAtOnce) {
  // With snapping on, the first click at (23, 47) snaps to (20, 50), and the rubber band starts at
  // surface y 500 - 50 = 450.
  app.options.snapTo10 = 1;
  box.line.colour = 0xFF;
  editor.selectTool(Tool::Line);
  click(23, 47);
  ASSERT_TRUE(editor.line1().visible);
  EXPECT_EQ(editor.line1().x1, 20);
  EXPECT_EQ(editor.line1().y1, 450);  // sheet y 50
  // Live coordinates while drawing.
  move(298, 104);
  // The page shows the snapped start and the snapped pointer while the line is being drawn: 298 to
  // 300 and 104 to 100.
  EXPECT_EQ(box.line.coords, (std::array<std::string, 4>{"20", "50", "300", "100"}));
  canvas.calls.clear();
  // The second press completes the line. It is stored as object 1 with colour FF and drawn once on
  // the canvas at once, in surface coordinates (300, 400), without waiting for a full redraw.
  editor.mouseDown(canvas, MouseButton::Left, 298, 500 - 104);
  EXPECT_FALSE(editor.line1().visible);
  ASSERT_EQ(store.size(), 1);
  EXPECT_EQ(store.codeLine(1), "1,Line,f#20,f#50,f#300,f#100,FF");
  EXPECT_EQ(store.name(0), "Line");
  auto lines = canvas.only(CanvasCall::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].x1, 20);
  EXPECT_EQ(lines[0].y1, 450);
  EXPECT_EQ(lines[0].x2, 300);
  EXPECT_EQ(lines[0].y2, 400);

  // Before the first click the page shows the pointer in X1, Y1 only.
  move(61, 64);
  // Between lines, before any start point, only X1 and Y1 follow the snapped pointer (61, 64 to
  // 60, 60); X2 and Y2 are empty.
  EXPECT_EQ(box.line.coords, (std::array<std::string, 4>{"60", "60", "", ""}));
  // A second line gets the next number and a suffixed name.
  click(60, 60);
  click(100, 60);
  EXPECT_EQ(store.codeLine(2), "2,Line,f#60,f#60,f#100,f#60,FF");
  // The second line takes number 2, and because "Line" is already listed it is named "Line1".
  EXPECT_EQ(names(), (std::vector<std::string>{"Line", "Line1"}));
}

// Snapping is off in this fixture, so the ends are exact. The start is (100, 100). For (200, 50)
// dx = 100 and dy = 50, so the line is horizontal and ends at (200, 100). For (50, 150) dx = dy =
// 50, and the tie gives the vertical end (100, 150).
TEST_F(Editor, ShiftKeepsTheLineOnTheAxisThePointerIsFurtherAlong) {
  struct Case {
    double x, y;
    double endX, endY;  // sheet coordinates
  } cases[] = {
      {300, 150, 300, 100},  // further along x: horizontal
      {150, 300, 100, 300},  // further along y: vertical
      {200, 50, 200, 100},
      {50, 150, 100, 150},  // a tie keeps it vertical
  };
  editor.selectTool(Tool::Line);
  for (const auto& c : cases) {
    click(100, 100);
    move(c.x, c.y, true);
    EXPECT_EQ(editor.line1().x2, c.endX) << c.x << "," << c.y;
    EXPECT_EQ(500 - editor.line1().y2, c.endY) << c.x << "," << c.y;
    // Each case completes its line, so the next case starts a new one at (100, 100), and the
    // stored fields must carry the constrained end, not the pointer.
    editor.mouseDown(canvas, MouseButton::Left, c.x, 500 - c.y);
    const std::string want = "f#100,f#100,f#" + singleToText(c.endX) + ",f#" + singleToText(c.endY);
    EXPECT_NE(store.codeLine(store.size()).find(want), std::string::npos) << store.codeLine(store.size());
  }
  // Without Shift the end follows the pointer.
  click(100, 100);
  move(300, 150);
  EXPECT_EQ(editor.line1().x2, 300);
  EXPECT_EQ(500 - editor.line1().y2, 150);
}

TEST_F(Editor, RubberBandStylesFollowTheStyleLists) {
  struct Case {
    const char* style;
    LineStyle want;
  } cases[] = {{"鎖線", LineStyle::Dash},        {"点線", LineStyle::Dot},
               {"一点鎖線", LineStyle::DashDot}, {"二点鎖線", LineStyle::DashDotDot},
               {"透明", LineStyle::Transparent}, {"実線(縁取り)", LineStyle::InsideSolid},
               {"wavy", LineStyle::InsideSolid},  // no match: the style stays
               {"実線", LineStyle::Solid}};
  // A line is started once; each move then reads the page's style text again and sets the rubber
  // band from it.
  editor.selectTool(Tool::Line);
  click(10, 10);
  for (const auto& c : cases) {
    box.line.style = c.style;
    move(50, 50);
    EXPECT_EQ(editor.line1().style, c.want) << c.style;
  }
  // The right press cancels the unfinished line, so the box tool starts without it.
  editor.mouseDown(canvas, MouseButton::Right, 0, 0);
  editor.selectTool(Tool::Box);
  box.box.style = "点線";
  click(10, 10);
  move(40, 30);
  EXPECT_EQ(editor.shape1().style, LineStyle::Dot);
}

// The anchor keeps the raw click (61, surface 451), but the pointer end is snapped (103, 118 to
// 100, 120). So the preview spans left 61, width 100 - 61 = 39, top 500 - 120 = 380 and height 451
// - 380 = 71, while the stored code uses the snapped corners 60, 50, 100, 120.
TEST_F(Editor, BoxSpansTheAnchorAndEndsInFWhenFilled) {
  app.options.snapTo10 = 1;
  editor.selectTool(Tool::Box);
  box.box.fill = true;
  box.box.colour = 0xFF0000;
  click(61, 49);
  ASSERT_TRUE(editor.shape1().visible);
  EXPECT_EQ(editor.anchorX(), 61);  // the anchor is where the click was
  EXPECT_EQ(editor.anchorY(), 451);
  move(103, 118);
  EXPECT_EQ(editor.shape1().left, 61);
  EXPECT_EQ(editor.shape1().width, 39);  // to the snapped pointer at 100
  EXPECT_EQ(editor.shape1().top, 380);
  EXPECT_EQ(editor.shape1().height, 71);
  canvas.calls.clear();
  editor.mouseDown(canvas, MouseButton::Left, 103, 500 - 118);
  EXPECT_FALSE(editor.shape1().visible);
  EXPECT_EQ(store.codeLine(1), "1,Box,f#60,f#50,f#100,f#120,FF0000,F");
  EXPECT_EQ(canvas.only(CanvasCall::Fill).size(), 1u);

  // Unfilled, with a bound corner from the page's selector.
  addItem("バー", "式", "30");
  // Corner Y2 is bound to the item, so its field is written as "aバー#" plus the coordinate, here 0
  // from the click at sheet y 0.
  box.box.fill = false;
  box.box.bindings[3] = "バー";
  click(200, 300);
  click(400, 0);
  EXPECT_EQ(store.codeLine(2), "2,Box,f#200,f#300,f#400,aバー#0,FF0000");
  EXPECT_EQ(names(), (std::vector<std::string>{"Box", "Box1"}));
}

// The loop ends with a right click so the next tool does not inherit the drawing started by
// click(50, 50).
TEST_F(Editor, RightClickCancelsWithoutStoring) {
  for (Tool tool : {Tool::Box, Tool::Line}) {
    editor.selectTool(tool);
    click(10, 10);
    ASSERT_TRUE(editor.drawing());
    move(100, 100);
    click(100, 100, MouseButton::Right);
    EXPECT_FALSE(editor.drawing());
    EXPECT_EQ(store.size(), 0);
    // The next left click starts afresh.
    click(50, 50);
    EXPECT_TRUE(editor.drawing());
    EXPECT_EQ(store.size(), 0);
    click(0, 0, MouseButton::Right);
  }
}

// "AB" is 2 bytes, so the preview is 16 wide and 12 high and sits to the left of and above the
// pointer, with a gap of 5: left 100 - 16 - 5 = 79, surface top 400 - 12 - 5 = 383, which is sheet
// y 500 - 383 = 117.
TEST_F(Editor, TextPreviewAndOneClickText) {
  editor.selectTool(Tool::Text);
  box.text.text = "AB";  // 16 x 12
  box.text.colour = 255;
  move(100, 100);
  // First use fills the font list (first font chosen) and the sizes at 10.
  EXPECT_EQ(box.text.fontNames, (std::vector<std::string>{"Sans", "ＭＳ ゴシック"}));
  EXPECT_EQ(box.text.fontName, "Sans");
  EXPECT_EQ(box.text.fontSizes.size(), 95u);
  EXPECT_EQ(box.text.fontSize, "10");
  const auto& p = editor.label3();
  ASSERT_TRUE(p.visible);
  EXPECT_EQ(p.text, "AB");
  EXPECT_EQ(p.left, 100 - 16 - 5);
  EXPECT_EQ(p.top, 400 - 12 - 5);
  EXPECT_EQ(box.text.x, "79");
  EXPECT_EQ(box.text.y, "117");
  canvas.calls.clear();
  // One click stores the text as a Text object with size, font, colour, sheet x and y, "t" and the
  // text, and prints it once at the preview's place.
  editor.mouseDown(canvas, MouseButton::Left, 100, 400);
  EXPECT_FALSE(editor.label3().visible);
  EXPECT_EQ(store.codeLine(1), "1,Text,10,Sans,255,79,117,t,AB");
  EXPECT_EQ(store.name(0), "Text");
  auto printed = canvas.only(CanvasCall::Print);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].x1, 79);
  EXPECT_EQ(printed[0].y1, 383);

  // With snap: left = snap(x - w - 5), top = H - snap(h + y + 5).
  app.options.snapTo10 = 1;
  // The pointer snaps to (120, 200): left = snap(120 - 16 - 5 = 99) = 100 and top = 500 - snap(12
  // + 200 + 5 = 217) = 500 - 220 = 280.
  move(124, 203);
  EXPECT_EQ(editor.label3().left, 100);  // snap(120 - 21)
  EXPECT_EQ(editor.label3().top, 280);   // 500 - snap(12 + 200 + 5)
}

// Item B has an empty value and Z is no item, so together with A they give the three previews the
// cases check.
TEST_F(Editor, ValueModePreviewShowsTheItemsValue) {
  addItem("A", "式", "1.5");
  addItem("B", "式", "");
  editor.selectTool(Tool::Text);
  // Value mode fills the item list from the items in order and picks the second one, which is B
  // here.
  box.chooseValueMode();
  EXPECT_EQ(box.text.items, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(box.text.item, "B");  // the second entry
  struct Case {
    const char* item;
    const char* shown;
  } cases[] = {{"A", "1.5"}, {"B", "□□□"}, {"Z", ""}};
  // An item with an empty value previews as □□□, and a name that matches no item previews as
  // nothing.
  for (const auto& c : cases) {
    box.text.item = c.item;
    move(200, 200);
    EXPECT_EQ(editor.label3().text, c.shown) << c.item;
  }
  box.text.item = "A";
  click(200, 200);
  // In value mode the stored object ends in "i" and the item name instead of "t" and a text.
  EXPECT_NE(store.codeLine(1).find(",i,A"), std::string::npos) << store.codeLine(1);

  // A selected object hides the preview.
  list.select(0);
  move(250, 250);
  EXPECT_FALSE(editor.label3().visible);
}

// Label 1 stays hidden until the mouse-position switch is on; it then shows the snapped pointer
// position on a C0FFFF background.
TEST_F(Editor, PointerLabelShowsThePositionOrThePreviewsPosition) {
  app.options.snapTo10 = 1;
  move(100, 100);
  EXPECT_FALSE(editor.label1().visible);
  app.view.mousePosition = true;
  move(123, 47);
  EXPECT_TRUE(editor.label1().visible);
  EXPECT_EQ(editor.label1().text, "120,50");
  EXPECT_EQ(editor.label1().background, 0xC0FFFFu);
  EXPECT_EQ(editor.label1().x, 120);
  EXPECT_EQ(editor.label1().y, 450);

  editor.selectTool(Tool::Text);
  box.text.text = "AB";
  move(200, 200);
  // With a text preview shown, label 1 changes to an FFC0C0 background and shows the preview's
  // sheet position from the page instead of the pointer.
  EXPECT_EQ(editor.label1().background, 0xFFC0C0u);
  EXPECT_EQ(editor.label1().text, box.text.x + "," + box.text.y);

  // Leaving the sheet with false hides only the position label; with true it also hides the text
  // preview.
  editor.pointerLeft(false);
  EXPECT_FALSE(editor.label1().visible);
  EXPECT_TRUE(editor.label3().visible);
  editor.pointerLeft(true);
  EXPECT_FALSE(editor.label3().visible);

  move(200, 200);
  app.view.mousePosition = false;
  // Turning the switch off is not enough by itself: the editor has to be told, and then it hides
  // the label.
  editor.mousePositionSwitched();
  EXPECT_FALSE(editor.label1().visible);
}

// ------------------------------------------------------------ object list

TEST_F(Editor, SelectingFillsThePageAndStartsTheBlink) {
  // The editor reads the four objects only through their code lines; one line of each kind is
  // stored, and the last Text is in value mode.
  addItem("バー", "式", "10");
  store.append("Line", "1,Line,f#120,f#50,f#300,f#50,FF");
  store.append("Bar", "2,Box,f#60,f#50,f#120,aバー#0,FF-F");
  store.append("Label", "3,Text,12,IPAGothic,255,40,490,t,電圧 [V]");
  store.append("Value", "4,Text,14,Sans,16711680,60,40,i,バー");

  list.select(0);
  // Selecting starts the blink at 500 ms and loads the object's page with its fields unlocked and
  // Apply on.
  EXPECT_TRUE(timer.running);
  EXPECT_EQ(timer.interval, 500);
  EXPECT_EQ(box.page, ToolPage::Line);
  EXPECT_EQ(box.line.name, "Line");
  EXPECT_EQ(box.line.coords, (std::array<std::string, 4>{"120", "50", "300", "50"}));
  EXPECT_TRUE(box.line.editable);
  EXPECT_TRUE(box.line.applyEnabled);
  EXPECT_EQ(box.line.colour, 0xFFu);

  list.select(1);
  EXPECT_EQ(box.page, ToolPage::Box);
  // The bound Y2 field "aバー#0" shows 0 in its box and バー in its selector; the colour field "FF-F"
  // still reads as 0xFF.
  EXPECT_EQ(box.box.coords, (std::array<std::string, 4>{"60", "50", "120", "0"}));
  EXPECT_EQ(box.box.bindings[3], "バー");
  EXPECT_EQ(box.box.bindings[0], "固定");
  EXPECT_EQ(box.box.colour, 0xFFu);

  list.select(2);
  EXPECT_EQ(box.page, ToolPage::Text);
  EXPECT_EQ(box.text.fontName, "IPAGothic");
  EXPECT_EQ(box.text.fontSize, "12");
  EXPECT_EQ(box.text.colour, 255u);
  EXPECT_EQ(box.text.x, "40");
  EXPECT_EQ(box.text.y, "490");
  EXPECT_FALSE(box.text.valueMode);
  EXPECT_EQ(box.text.text, "電圧 [V]");

  list.select(3);
  EXPECT_TRUE(box.text.valueMode);
  EXPECT_EQ(box.text.item, "バー");
  EXPECT_EQ(store.selected(), 3);

  // Clearing: no selection, locked boxes, no apply, no blink.
  list.clearSelection();
  EXPECT_EQ(store.selected(), -1);
  EXPECT_FALSE(box.line.editable);
  EXPECT_FALSE(box.box.editable);
  EXPECT_FALSE(box.line.applyEnabled);
  EXPECT_FALSE(box.text.applyEnabled);
  EXPECT_FALSE(timer.running);
}

TEST_F(Editor, DeleteMovesTheLaterObjectsUp) {
  store.append("A", "1,Line,f#0,f#0,f#1,f#1,0");
  store.append("B", "2,Line,f#0,f#0,f#2,f#2,0");
  store.append("C", "3,Line,f#0,f#0,f#3,f#3,0");
  // Deleting with no selection leaves the store alone and asks for no redraw.
  list.deleteSelected();  // nothing selected: nothing happens
  EXPECT_EQ(store.size(), 3);
  EXPECT_EQ(views.count("redraw"), 0);
  list.select(1);
  list.deleteSelected();
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
  // The later object moves up one place but keeps its own number 3 in its code line.
  EXPECT_EQ(store.codeLine(2), "3,Line,f#0,f#0,f#3,f#3,0");
  EXPECT_EQ(store.selected(), -1);
  EXPECT_EQ(views.count("redraw"), 1);
  // The next new object takes the number set free.
  editor.selectTool(Tool::Line);
  // Two clicks with the line tool store a third object, which takes number 2, the one the deleted
  // object set free.
  click(0, 0);
  click(5, 5);
  EXPECT_EQ(store.codeLine(3).substr(0, 2), "2,");
}

// ------------------------------------------------------------ apply

TEST_F(Editor, ApplyRewritesTheSelectedObject) {
  // Object numbers 1, 7 and 9 do not match the positions 1, 2 and 3, which shows which pages
  // renumber on apply.
  addItem("Port0", "PicNic", "3");
  store.append("first", "1,Line,f#0,f#0,f#1,f#1,0");
  store.append("box", "7,Box,f#0,f#0,f#10,f#10,FF,F");
  store.append("text", "9,Text,12,Sans,0,40,490,t,old");

  // Nothing selected: apply changes nothing.
  editor.applyShape(canvas, ObjectKind::Line);
  editor.applyText(canvas);
  EXPECT_EQ(store.codeLine(1), "1,Line,f#0,f#0,f#1,f#1,0");

  // Line page: bound X1 with its offset, number = position + 1, name from the page.
  list.select(0);
  box.line.coords = {"10", "20", "30", "40"};
  box.line.bindings[0] = "Port0";
  box.line.name = "Pointer";
  box.line.colour = 0x808080;
  canvas.calls.clear();
  // The line is rewritten in place from the page: its number becomes its position plus one, its
  // name comes from the page, and it is drawn at once.
  editor.applyShape(canvas, ObjectKind::Line);
  EXPECT_EQ(store.codeLine(1), "1,Line,aPort0#10,f#20,f#30,f#40,808080");
  EXPECT_EQ(store.name(0), "Pointer");
  EXPECT_EQ(canvas.only(CanvasCall::Line).size(), 1u);

  // Box page: a filled box loses its fill marker and is drawn as an outline.
  list.select(1);
  ASSERT_EQ(box.box.coords, (std::array<std::string, 4>{"0", "0", "10", "10"}));
  box.box.fill = true;
  canvas.calls.clear();
  // Object 7 in position 2 becomes number 2. The ",F" marker is dropped even though the page's
  // fill box is ticked, and only an outline is drawn.
  editor.applyShape(canvas, ObjectKind::Box);
  EXPECT_EQ(store.codeLine(2), "2,Box,f#0,f#0,f#10,f#10,FF");
  EXPECT_EQ(canvas.only(CanvasCall::Rect).size(), 1u);
  EXPECT_EQ(canvas.only(CanvasCall::Fill).size(), 0u);

  // Text page: object number and list entry kept; the text stays where it is.
  list.select(2);
  box.text.text = "new";
  box.text.fontSize = "14";
  box.text.colour = 32768;
  box.text.name = "ignored";
  // Text apply keeps the number 9, the position 40, 490 and the listed name, and ignores the
  // page's name field.
  editor.applyText(canvas);
  EXPECT_EQ(store.codeLine(3), "9,Text,14,Sans,32768,40,490,t,new");
  EXPECT_EQ(store.name(2), "text");
  box.chooseValueMode();
  box.text.item = "Port0";
  // Turning on value mode and applying again switches the same object from "t" and text to "i" and
  // item.
  editor.applyText(canvas);
  EXPECT_EQ(store.codeLine(3), "9,Text,14,Sans,32768,40,490,i,Port0");

  // After clearing the selection apply is off and does nothing.
  list.clearSelection();
  box.line.coords = {"9", "9", "9", "9"};
  editor.applyShape(canvas, ObjectKind::Line);
  EXPECT_EQ(store.codeLine(1), "1,Line,aPort0#10,f#20,f#30,f#40,808080");
}

// Selecting a bound object and applying at once must give back the same code line: the page holds
// enough to rebuild it.
TEST_F(Editor, SelectedBoundObjectAppliesUnchanged) {
  addItem("バー", "式", "10");
  store.append("Bar", "1,Box,f#60,f#50,f#120,aバー#0,FF");
  list.select(0);
  editor.applyShape(canvas, ObjectKind::Box);
  EXPECT_EQ(store.codeLine(1), "1,Box,f#60,f#50,f#120,aバー#0,FF");
}

// ------------------------------------------------------------ tool box

TEST_F(Editor, OpeningGivesDefaults) {
  // A fresh tool box shows the empty page, the default names and style, 固定 bindings, and a 0 to
  // 10000 value range.
  EXPECT_EQ(box.page, ToolPage::Empty);
  EXPECT_EQ(box.line.name, "Line");
  EXPECT_EQ(box.box.name, "Box");
  EXPECT_EQ(box.text.name, "Text");
  EXPECT_EQ(box.text.text, "Text");
  EXPECT_EQ(box.line.style, "実線");
  EXPECT_EQ(box.line.bindings[2], "固定");
  EXPECT_EQ(box.valueMin, 0);
  EXPECT_EQ(box.valueMax, 10000);
  addItem("A", "式", "1");
  addItem("B", "PicNic", "2");
  // The binding choices are 固定 followed by every item name in item order, whatever the item's
  // kind.
  EXPECT_EQ(box.bindingChoices(), (std::vector<std::string>{"固定", "A", "B"}));
  box.chooseValueMode();
  // Going back to literal mode gives the default text again, not an empty box.
  box.chooseLiteralMode();
  EXPECT_FALSE(box.text.valueMode);
  EXPECT_EQ(box.text.text, "Text");
}

// Only the two 数値入力 items follow the slider; the 式 item between them keeps 7.
TEST_F(Editor, ValueChangeWritesEveryNumericInputItemAndRedraws) {
  addItem("S1", "数値入力", "0");
  addItem("V", "式", "7");
  addItem("S2", "数値入力", "0");
  box.sliderMoved(42);
  EXPECT_EQ(app.toolBox.numericValue, "42");
  EXPECT_EQ(app.items[0].value(), "42");
  EXPECT_EQ(app.items[1].value(), "7");
  EXPECT_EQ(app.items[2].value(), "42");
  EXPECT_EQ(ItemGrid{app.items}.cell(3, ItemGrid::kColumnValue), "42");
  // One slider move asks the views for one redraw and one refresh.
  EXPECT_EQ(views.count("redraw"), 1);
  EXPECT_EQ(views.count("refresh"), 1);

  // Text that is no number is still written to the items as typed, while the slider shows 0.
  box.setNumericValue("abc");
  EXPECT_EQ(app.items[0].value(), "abc");
  EXPECT_EQ(box.sliderValue(), 0);
}

// Each case builds on the one before. Text that is no number leaves the limit as it was, "2.5"
// gives 2, and values beyond int are clamped to INT_MAX or INT_MIN.
TEST_F(Editor, LimitsTakeNumbersOnly) {
  struct Case {
    bool upper;
    const char* text;
    int min, max;
  } cases[] = {
      {true, "500", 0, 500},  {true, "abc", 0, 500}, {true, "", 0, 500},         {false, "-20", -20, 500},
      {false, "2.5", 2, 500}, {false, "x1", 2, 500}, {true, "1e12", 2, INT_MAX}, {false, "-1e12", INT_MIN, INT_MAX},
  };
  for (const auto& c : cases) {
    if (c.upper) box.setUpperLimit(c.text);
    else box.setLowerLimit(c.text);
    EXPECT_EQ(box.valueMin, c.min) << c.text;
    EXPECT_EQ(box.valueMax, c.max) << c.text;
  }
  EXPECT_EQ(app.toolBox.numericLower, "-1e12");  // the box keeps what was typed

  box.setLowerLimit("0");
  box.setUpperLimit("100");
  box.setNumericValue("99");
  // Spinning stops at the limits: 99 + 1 gives 100, and further spins up or down past 100 or 0 do
  // nothing.
  box.spin(1);
  EXPECT_EQ(app.toolBox.numericValue, "100");
  box.spin(1);
  EXPECT_EQ(app.toolBox.numericValue, "100");
  box.setNumericValue("0");
  box.spin(-1);
  EXPECT_EQ(app.toolBox.numericValue, "0");
  box.setNumericValue("250");
  // A typed value above the upper limit shows the slider at the limit, 100.
  EXPECT_EQ(box.sliderValue(), 100);
}

// With no colour queued in the fake dialog, the dialog counts as cancelled; it is opened with the
// current colour, and the page keeps that colour.
TEST_F(Editor, ColourChooserCancelKeepsTheColour) {
  box.line.colour = 0x123456;
  box.chooseColour(ToolPage::Line);  // cancelled
  EXPECT_EQ(box.line.colour, 0x123456u);
  ASSERT_EQ(ui.colourDialogs.size(), 1u);
  EXPECT_EQ(ui.colourDialogs[0], 0x123456u);
  ui.colours.push_back(0xFF);
  // A chosen colour goes only to the page asked for; the line colour stays.
  box.chooseColour(ToolPage::Text);
  EXPECT_EQ(box.text.colour, 0xFFu);
  EXPECT_EQ(box.line.colour, 0x123456u);
}

TEST_F(Editor, FontListsLeaveOutVerticalFontsAndListTheSizesAFontTakes) {
  // Names starting with "@" are left out; the preferred font is chosen when it is listed.
  box.fillFontList({"@IPAGothic", "DejaVu Sans", "IPAGothic"}, "IPAGothic");
  EXPECT_EQ(box.text.fontNames, (std::vector<std::string>{"DejaVu Sans", "IPAGothic"}));
  EXPECT_EQ(box.text.fontName, "IPAGothic");
  // A preferred font that is not listed falls back to the first name kept, here "B".
  box.fillFontList({"@X", "B", "C"}, "Missing");
  EXPECT_EQ(box.text.fontName, "B");
  // A family that several foundries make is listed once, under its own name.
  box.fillFontList({"C059 [UKWN]", "C059 [urw]", "DejaVu Sans", "Nimbus Sans [UKWN]", "Nimbus Sans [URW ]",
                    "Nimbus Sans [urw]", "Nimbus Sans Narrow", "Z003 [urw]"},
                   "Nimbus Sans [urw]");
  // Foundry tags in brackets are removed and the names that then match are listed once, so the
  // preferred "Nimbus Sans [urw]" is chosen as "Nimbus Sans".
  EXPECT_EQ(box.text.fontNames,
            (std::vector<std::string>{"C059", "DejaVu Sans", "Nimbus Sans", "Nimbus Sans Narrow", "Z003"}));
  EXPECT_EQ(box.text.fontName, "Nimbus Sans");

  // A bitmap face with 8, 10 and 12 points.
  auto bitmap = [](std::string_view, int s) -> double { return s <= 8 ? 8 : s <= 10 ? 10 : 12; };
  box.text.fontSize = "9";
  box.chooseFont("Fixed", bitmap);
  EXPECT_EQ(box.text.fontSizes, (std::vector<std::string>{"8", "10", "12"}));
  // The old size 9 is given as 10 by the face, so the size box becomes 10.
  EXPECT_EQ(box.text.fontSize, "10");
  // A face that gives each size as asked lists all 95 sizes and keeps 10.
  box.chooseFont("Scalable", [](std::string_view, int s) -> double { return s; });
  EXPECT_EQ(box.text.fontSizes.size(), 95u);
  EXPECT_EQ(box.text.fontSize, "10");
}
