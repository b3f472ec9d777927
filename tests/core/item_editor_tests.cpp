/*
 * Checks the item editor, which shows the measurement items as a grid and edits them through text
 * boxes. The editor works on the app's items, options, tool box and ui, and it measures through an
 * Acquisition wired to the recording Board, Script and Web types, so each commit's reads,
 * evaluations and fetches can be counted. Grid row 0 is the header, so grid row n shows
 * app.items[n - 1]. Selecting a row marks it with "*" in column 0, sets the tag and fills the
 * boxes. Commits write the boxes into the marked row and measure it at once; with no data row
 * marked they do nothing.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "app_fixture.h"
#include "vantor/base/cp932.h"
#include "vantor/core/acquisition.h"
#include "vantor/core/app.h"
#include "vantor/core/board.h"
#include "vantor/core/item_editor.h"
#include "vantor/core/script_engine.h"
#include "vantor/core/web_text.h"
#include "vantor/settings/settings_file.h"

using namespace vantor;
using From = ItemEditor::From;

namespace {

const std::string kPort0 = "Port0 電圧(PinNumber:1-26)";
const std::string kPort5 = "Port5 温度(基盤上のセンサー)";

// Every board answers 512 (2.502 V on channels 0-3, 250.2 on channel 5).
struct Board : BoardControl {
  // Each read is recorded as the address last set, a colon and the channel.
  std::vector<std::string> reads;  // "address:channel"
  std::string address;
  void setAddress(const std::string& a) override { address = a; }
  BoardReading readAnalog(int, int channel) override {
    reads.push_back(address + ":" + std::to_string(channel));
    // Every read gives 512 with error 0.
    return {512, 0};
  }
};
struct Script : ScriptEngine {
  std::vector<std::string> calls;
  // Records every expression, so a test can tell whether anything was computed.
  std::string evaluate(const std::string& expression, const ItemTable&) override {
    calls.push_back(expression);
    return expression == "1+1" ? "2" : "0";
  }
};
struct Web : WebClient {
  std::deque<std::string> pages;  // one a fetch; none left: no answer
  int fetches = 0;
  // Each fetch counts and takes the next page, converted to CP932 the way the editor receives
  // pages; with no pages left it returns an empty string.
  std::string fetch(const std::string&) override {
    ++fetches;
    if (pages.empty()) return {};
    std::string p = pages.front();
    pages.pop_front();
    return toCp932(p);
  }
};

struct Editor : test::AppFixture {
  Board board;
  Script script;
  Web web;
  // The acquisition and the editor share the app's tables, so commits show up in app.items and in
  // the saved settings.
  Acquisition acquisition{test::acquisitionContext(app)};
  ItemEditor editor{{app.items, app.options, app.toolBox, app.ui()}, acquisition};
  Editor() {
    acquisition.setBoard(&board);
    acquisition.setScript(&script);
    acquisition.setWeb(&web);
    // The event log is off, so these tests write no log file.
    app.options.eventLog = 0;
  }
  void add(const std::string& record) { app.items.append(ItemRecord::parse(record)); }
  std::vector<std::string> records() const {
    std::vector<std::string> r;
    r.emplace_back();  // the header row holds no record
    for (const ItemRecord& item : app.items) r.push_back(item.text());
    return r;
  }
  // One marker per grid row, the header row included.
  std::vector<std::string> markers() const {
    std::vector<std::string> m;
    for (int i = 0; i < editor.grid().rows(); ++i) m.push_back(editor.grid().cell(i, 0));
    return m;
  }
  // Saves the settings and loads them into a fresh program.
  std::vector<std::string> savedAndLoaded() {
    // A second App on the same folder, ui and clock reads the first app's saved bytes back from
    // CP932.
    App other{dir.path(), ui, clock};
    readSettings(other, Profile::parse(fromCp932(settingsBytes(app))));
    std::vector<std::string> r;
    for (const ItemRecord& item : other.items) r.push_back(item.text());
    return r;
  }
};

using Strings = std::vector<std::string>;

}  // namespace

// The new ID is the smallest one not in use: 3 for 1, 2, 4; 1 for 2, 3 or for an empty table; 4
// for 3, 1, 2.
TEST_F(Editor, AddRowTakesTheSmallestFreeIdAndMarksTheNewRow) {
  struct Case {
    Strings ids;
    std::string newId;
  } cases[] = {{{"1", "2", "4"}, "3"}, {{"2", "3"}, "1"}, {{}, "1"}, {{"3", "1", "2"}, "4"}};
  for (const auto& c : cases) {
    app.items.reset();
    for (const auto& id : c.ids) add(id + "\tx\t式\t\t\t\t");
    // Row 1 when there is a record, otherwise the header row.
    editor.selectRow(1 <= app.items.size() ? 1 : 0);
    // A name and a device choice are left in the boxes, so the checks below show that adding a row
    // clears them and shows frame 0.
    editor.boxes.name = "old";
    editor.chooseDevice(1);
    editor.addRow(From::Menu);
    const int row = app.items.size();                                         // the grid row of the last item
    EXPECT_EQ(app.items[row - 1].text(), c.newId + "\t\t\t\t\t") << c.newId;  // the ID and five empty fields
    // Markers for the header and every row, with "*" only on the new last row.
    Strings expected(static_cast<std::size_t>(row + 1), "");
    expected.back() = "*";
    EXPECT_EQ(markers(), expected) << c.newId;
    EXPECT_EQ(editor.tag(), std::to_string(row));
    EXPECT_EQ(editor.markedRow(), row);
    EXPECT_EQ(editor.currentRow(), row);
    EXPECT_TRUE(editor.boxesActive());
    EXPECT_EQ(editor.boxes.name, "");
    EXPECT_EQ(editor.boxes.device, "");
    EXPECT_EQ(editor.shownFrame(), 0);
  }
  // The pop-up menu leaves "行削除" as it was; the button enables it.
  ItemEditor fresh{{app.items, app.options, app.toolBox, app.ui()}, acquisition};
  fresh.addRow(From::Menu);
  EXPECT_FALSE(fresh.deleteEnabled());
  fresh.addRow(From::Button);
  EXPECT_TRUE(fresh.deleteEnabled());
}

TEST_F(Editor, NewRowsAndNumericInputSurviveASaveAndALoad) {
  // The numeric input takes its value from the tool box.
  app.toolBox.numericValue = "42";
  editor.addRow(From::Button);
  editor.boxes.name = "入力";
  editor.commitName();
  // Choosing the numeric input shows frame 3 even before any commit.
  editor.chooseDevice(deviceChoiceIndex("数値入力"));
  EXPECT_EQ(editor.shownFrame(), 3);
  editor.commitDevice();
  EXPECT_EQ(editor.boxes.value, "42");
  EXPECT_TRUE(board.reads.empty());  // no cycle for the numeric input
  editor.addRow(From::Button);       // left as it was added
  // The row added last keeps six fields, just as addRow made it.
  EXPECT_EQ(records(), (Strings{"", "1\t入力\t数値入力\t\t42\t", "2\t\t\t\t\t"}));
  // The reader pads every record to seven fields.
  EXPECT_EQ(savedAndLoaded(), (Strings{"1\t入力\t数値入力\t\t42\t\t", "2\t\t\t\t\t\t"}));
}

TEST_F(Editor, DeletingRows) {
  add("1\tA\t式\ta\t1\t1+1\t");
  add("2\tB\t式\tb\t2\t1+1\t");
  add("3\tC\t式\tc\t3\t1+1\t");
  // A middle row: the records below move up, the marker and tag go.
  editor.selectRow(2);
  editor.deleteRow(From::Menu);
  EXPECT_EQ(records(), (Strings{"", "1\tA\t式\ta\t1\t1+1\t", "3\tC\t式\tc\t3\t1+1\t"}));
  EXPECT_EQ(editor.tag(), "");
  EXPECT_EQ(markers(), (Strings{"", "", ""}));
  editor.deleteRow(From::Button);  // nothing is marked
  EXPECT_EQ(app.items.size(), 2);

  // The only row: the header row stays, the editor greys, the tag keeps its text.
  app.items.erase(1);
  editor.selectRow(1);
  ASSERT_TRUE(editor.deleteEnabled());
  editor.deleteRow(From::Button);
  EXPECT_EQ(editor.grid().rows(), 1);
  EXPECT_EQ(editor.grid().cell(0, 2), "項目");
  EXPECT_EQ(editor.tag(), "1");
  EXPECT_EQ(editor.markedRow(), 0);
  EXPECT_FALSE(editor.boxesActive());
  EXPECT_FALSE(editor.captionsEnabled());
  EXPECT_FALSE(editor.deleteEnabled());
  EXPECT_EQ(editor.boxes.name, "");
  EXPECT_EQ(editor.boxes.value, "");
  EXPECT_EQ(editor.boxes.expression, "");
  EXPECT_EQ(editor.boxes.device, "");

  // Again, and commits with no row: nothing happens, record 0 stays empty.
  editor.boxes.name = "X";
  editor.boxes.expression = "1+1";
  editor.deleteRow(From::Button);
  editor.commitName();
  editor.commitShortName();
  editor.commitExpression();
  editor.commitDevice();
  editor.choosePort(kPort0);
  // Only the empty header entry remains.
  EXPECT_EQ(records(), (Strings{""}));
  EXPECT_EQ(editor.grid().cell(0, 2), "項目");
  EXPECT_TRUE(board.reads.empty());
  EXPECT_TRUE(script.calls.empty());

  // A new row after that is row 1 with ID 1.
  editor.addRow(From::Button);
  EXPECT_EQ(records(), (Strings{"", "1\t\t\t\t\t"}));
  EXPECT_EQ(markers(), (Strings{"", "*"}));
}

TEST_F(Editor, HeaderClickGreysAndHidesFramesZeroAndOneARowClickShowsItsFields) {
  // A board row with its address and port, and a web row with a URL, a key and two numbers.
  add("1\t電圧\tPicNic\tV\t2.5\t127.0.0.2\t" + kPort0);
  add("2\t気温\tWebText\tW\t\thttp://127.0.0.1:1/\t気温\t1\t4");
  editor.selectRow(1);
  EXPECT_TRUE(editor.frameVisible(0) && editor.frameVisible(1));
  // A board row shows frame 1.
  EXPECT_EQ(editor.shownFrame(), 1);

  editor.selectRow(0);
  EXPECT_FALSE(editor.boxesActive());
  EXPECT_FALSE(editor.captionsEnabled());
  EXPECT_FALSE(editor.frameVisible(0));
  EXPECT_FALSE(editor.frameVisible(1));
  // Neither frame 0 nor frame 1 is shown.
  EXPECT_NE(editor.shownFrame(), 0);
  EXPECT_NE(editor.shownFrame(), 1);
  // Delete stays enabled because a header click keeps the marker.
  EXPECT_TRUE(editor.deleteEnabled());
  EXPECT_EQ(markers(), (Strings{"", "*", ""}));  // the marker stays where it was

  editor.selectRow(2);
  EXPECT_TRUE(editor.boxesActive());
  EXPECT_TRUE(editor.captionsEnabled());
  EXPECT_TRUE(editor.frameVisible(0) && editor.frameVisible(1));
  // A web row shows frame 4.
  EXPECT_EQ(editor.shownFrame(), 4);
  EXPECT_EQ(editor.boxes.name, "気温");
  EXPECT_EQ(editor.boxes.device, "WebText");
  EXPECT_EQ(editor.boxes.shortName, "W");
  EXPECT_EQ(editor.boxes.web, (std::array<std::string, 4>{"http://127.0.0.1:1/", "気温", "1", "4"}));
  EXPECT_EQ(markers(), (Strings{"", "", "*"}));
  EXPECT_EQ(editor.tag(), "2");

  editor.selectRow(1);
  EXPECT_EQ(editor.shownFrame(), 1);
  EXPECT_EQ(editor.boxes.value, "2.5");
  EXPECT_EQ(editor.boxes.port, kPort0);
  // Selecting a board row copies its address into the options, and the board commits read from
  // there.
  EXPECT_EQ(app.options.picIp, "127.0.0.2");
  // Passing through the device list keeps the row's board and web fields.
  editor.commitDevice();
  editor.selectRow(2);
  editor.commitDevice();
  // Committing an unchanged device keeps the board address and the URL.
  EXPECT_EQ(app.items[0].boardAddress(), "127.0.0.2");
  EXPECT_EQ(app.items[1].url(), "http://127.0.0.1:1/");

  // A row without a device shows no choice and the new row's frame.
  add("3\tx\t\t\t\t\t");
  editor.selectRow(3);
  EXPECT_EQ(editor.boxes.device, "");
  EXPECT_EQ(editor.shownFrame(), 0);
}

// The empty record is not the selected one, yet the check covers the whole table: one message, no
// marker, and delete turned off.
TEST_F(Editor, ABrokenTableStopsTheRowSelection) {
  add("1\tA\t式\t\t\t\t");
  app.items.append();  // an empty record
  editor.selectRow(1);
  EXPECT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown.at(0).text, "MeasureItemに破損データがありました");
  EXPECT_EQ(markers(), (Strings{"", "", ""}));
  EXPECT_FALSE(editor.deleteEnabled());
}

TEST_F(Editor, FieldCommitsGoIntoTheMarkedRow) {
  add("1\tA\t式\ta\t\t\t");
  add("2\tB\t式\tb\t\t\t");
  editor.selectRow(2);
  editor.boxes.name = "電圧\t二";  // a TAB would move the fields
  editor.commitName();
  editor.boxes.shortName = "v";
  editor.commitShortName();
  editor.boxes.expression = "1+1";
  editor.commitExpression();  // computed at once
  // The TAB in the name became a space, 1+1 was evaluated into the value field, and record 1 was
  // left as it was.
  EXPECT_EQ(app.items[1].text(), "2\t電圧 二\t式\tv\t2\t1+1\t");
  EXPECT_EQ(editor.boxes.value, "2");
  EXPECT_EQ(app.items[0].text(), "1\tA\t式\ta\t\t\t");
}

// After commitDevice each record holds only its device's fields. The board row has 512 shown as
// 2.502, with the options' address and the chosen port, after one read. The 式 row has the script's
// 2 and its expression. The 数値入力 row has the tool box's 7.
TEST_F(Editor, DeviceCommitsPadTheRecordAndMeasureAtOnce) {
  struct Case {
    std::string device;
    std::string record;  // after the commit
    int boardReads;
  } cases[] = {
      {"PicNic", "1\tI\tPicNic\t\t2.502\t127.0.0.1\t" + kPort0, 1},
      {"式", "1\tI\t式\t\t2\t1+1", 0},
      {"WebText", "1\tI\tWebText\t\tUSD\thttp://127.0.0.1:1/\t[米ドル円]\t6\t3", 0},
      {"数値入力", "1\tI\t数値入力\t\t7\t", 0},
  };
  app.toolBox.numericValue = "7";
  for (const auto& c : cases) {
    app.items.reset();
    board.reads.clear();
    // With the key [米ドル円] and the numbers 6 and 3, the value USD fits: skip six characters after
    // the key, then take three.
    web.pages = {"..[米ドル円]abcdefUSD.."};
    // A new editor for each case, so the added row is always row 1.
    ItemEditor e{{app.items, app.options, app.toolBox, app.ui()}, acquisition};
    e.addRow(From::Button);
    e.boxes.name = "I";
    e.commitName();
    app.options.picIp = "127.0.0.1";
    e.boxes.port = kPort0;
    e.boxes.expression = "1+1";
    e.boxes.web = {"http://127.0.0.1:1/", "[米ドル円]", "6", "3"};
    e.chooseDevice(deviceChoiceIndex(c.device));
    e.commitDevice();
    EXPECT_EQ(app.items[0].text(), c.record) << c.device;
    EXPECT_EQ(static_cast<int>(board.reads.size()), c.boardReads) << c.device;
  }
}

TEST_F(Editor, PortCommits) {
  add("1\tV\tPicNic\t\t\t\t");
  editor.selectRow(1);
  app.options.picIp = "127.0.0.3";
  editor.choosePort("");  // the empty choice changes nothing
  EXPECT_EQ(app.items[0].text(), "1\tV\tPicNic\t\t\t\t");
  EXPECT_TRUE(board.reads.empty());
  // Channel 5's 512 reads as 250.2. The record takes the options' address and the chosen port, and
  // one read goes to channel 5 at 127.0.0.3.
  editor.choosePort(kPort5);
  EXPECT_EQ(app.items[0].text(), "1\tV\tPicNic\t\t250.2\t127.0.0.3\t" + kPort5);
  EXPECT_EQ(board.reads, (Strings{"127.0.0.3:5"}));
}

TEST_F(Editor, CommitsWithoutAMarkedDataRowChangeNothing) {
  add("1\tA\t式\ta\t\t\t");
  add("2\tB\tPicNic\tb\t\t\t");
  // Fills every box, then runs every commit and a delete, so any single stray write would change
  // the records.
  auto everyCommit = [&] {
    editor.boxes = {"X", "PicNic", "x", "", "1+1", kPort0, {}};
    editor.commitName();
    editor.commitShortName();
    editor.commitExpression();
    editor.commitDevice();
    editor.choosePort(kPort0);
    editor.deleteRow(From::Button);
  };
  const Strings before = records();
  everyCommit();  // a fresh start: nothing marked
  EXPECT_EQ(records(), before);
  editor.selectRow(0);  // the header row is current
  everyCommit();
  EXPECT_EQ(records(), before);
  editor.selectRow(2);
  readSettings(app, Profile::parse(fromCp932(settingsBytes(app))));  // a load clears the markers
  // The tag still says "2" after the load, yet the commits below change nothing, so commits follow
  // the marker and not the tag.
  EXPECT_EQ(editor.tag(), "2");
  everyCommit();
  EXPECT_EQ(records(), before);
  // The header row is left as it was, too.
  EXPECT_EQ(editor.grid().cell(0, 2), "項目");
  EXPECT_TRUE(board.reads.empty());
  EXPECT_TRUE(script.calls.empty());
}

TEST_F(Editor, UpdateRepeatsTheCycleOnceWhileTheWebGivesNoAnswer) {
  add("1\tW\tWebText\t\t\thttp://127.0.0.1:1/\tK\t1\t2");
  struct Case {
    int retry;
    std::deque<std::string> pages;
    int fetches;
    std::string counter, value;
  } cases[] = {
      {1, {"", "", "K.12"}, 2, "2", ""},  // two empty answers: the counter reaches 2 and the repeats end
      {1, {"", "K.12"}, 2, "", "12"},     // the answer of the repeat has text
      {0, {"", "K.12"}, 1, "1", ""},      // "応答が無い場合は再トライする" off: once
      {1, {"K.12", ""}, 1, "", "12"},     // an answer at once
  };
  for (const auto& c : cases) {
    // The counter is cleared for each case, since it carries from one update to the next.
    acquisition.setWebCounter("");
    app.options.retryNoResponse = c.retry;
    web.pages = c.pages;
    web.fetches = 0;
    editor.update();
    EXPECT_EQ(web.fetches, c.fetches) << c.fetches;
    // The counter counts the empty answers of the update: "2" after two, "1" after one with
    // repeats off, and it is cleared once a page has text.
    EXPECT_EQ(acquisition.webCounter(), c.counter);
    // 12 comes from "K.12" with the key K and the numbers 1 and 2: skip one character after the
    // key, then take two.
    EXPECT_EQ(app.items[0].value(), c.value);
  }
}
