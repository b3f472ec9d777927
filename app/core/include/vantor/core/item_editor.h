#pragma once
// The item editor of the options window's first tab ("計測項目"): the edit
// boxes beside the item grid, the row marker and the commands that change
// the item table from those boxes. It holds the editor's whole state (box
// texts, looks, the stack of device frames, the marker's tag); the window
// only shows it and forwards the user's actions.
//
// Every edit goes into the item table at once; nothing is applied later.
// Commits need a marked data row: the row selection and "行追加" mark one,
// a load or "行削除" leaves none, and then a commit does nothing (it never
// touches the header row or record 0).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "vantor/core/item_grid.h"
#include "vantor/core/item_record.h"

namespace vantor {

class Acquisition;
class ItemTable;
class Ui;
struct Options;
struct ToolBoxFields;

// The device list (Combo2), in order. Device frame i + 1 belongs to choice i.
inline constexpr std::array<std::string_view, 4> kDeviceChoices = {kKindBoard, kKindScript, kKindNumericInput,
                                                                   kKindWebText};
// The index of `device` in kDeviceChoices; -1 when it is none of them (also "").
int deviceChoiceIndex(std::string_view device);

// The web address box's design text. It is only a text: nothing fetches it
// until the user makes a WebText item with it.
inline constexpr std::string_view kDefaultWebAddress = "http://127.0.0.1/";

class ItemEditor {
 public:
  // Device frames Frame2(0) .. (4): (0) the frame of a new row, then one
  // frame per device choice.
  static constexpr int kFrames = 5;

  // What the boxes hold, as the user sees it. The window writes the user's
  // typing here before it forwards a commit. The board address box (Text5)
  // is the setting "PicIp" in App::options.
  struct Boxes {
    std::string name;        // Text1 項目
    std::string device;      // Combo2 デバイス; "" shows no choice
    std::string shortName;   // Text2 略名
    std::string value;       // Text3 値 (display)
    std::string expression;  // Text4 式
    std::string port;        // Combo1(0) Port
    // Text19(0) .. (3): web address, keyword "検索キーワード", skip count
    // "スキップ文字数", take count "取得文字数".
    std::array<std::string, 4> web = {std::string(kDefaultWebAddress), "[米ドル円]", "6", "15"};
  };

  // What the editor reads and changes besides the acquisition it runs;
  // everything outlives it.
  struct Context {
    ItemTable& items;  // every edit goes here at once
    // The board address box (Options::picIp), read and set, and
    // "応答が無い場合は再トライする", read by "更新".
    Options& options;
    const ToolBoxFields& toolBox;  // the value a new "数値入力" item takes
    Ui& ui;                        // the table's consistency warnings
  };

  ItemEditor(const Context& context, Acquisition& acquisition);

  Boxes boxes;

  // The grid the editor works in: the item table with the row markers.
  ItemGrid& grid() { return grid_; }
  const ItemGrid& grid() const { return grid_; }

  // The grid's tag: the marked row's number as decimal text; "" for none.
  // A load keeps it (and clears the markers), so it may name a row that
  // carries no marker or no longer exists.
  const std::string& tag() const { return tag_; }
  // The data row that carries the marker "*" and that the tag names; 0 when none.
  int markedRow() const;
  // The grid's current row (0: the header row).
  int currentRow() const { return currentRow_; }

  // Looks. Active: the 項目, 略名 and 式 boxes and the device list have the
  // window background colour (else the button face); the six captions
  // Label1(0) .. (5) are enabled. Either way the boxes accept input.
  bool boxesActive() const { return boxesActive_; }
  bool captionsEnabled() const { return captionsEnabled_; }
  // Device frames: shown or hidden, and their stacking (front first).
  bool frameVisible(int frame) const;
  // The frame the user sees: the frontmost visible one; -1 when all are hidden.
  int shownFrame() const;
  // "行削除" (Command8(1)) enabled.
  bool deleteEnabled() const { return deleteEnabled_; }

  // Left click on grid row `row` (0: the header row). Runs the table's
  // consistency check first and stops on its warning.
  void selectRow(int row);
  // Which control asked: the buttons "行追加" / "行削除" do a little more
  // than the pop-up menu's "行の追加" / "行の削除".
  enum class From { Menu, Button };
  // Appends a row with the smallest free ID and marks it.
  void addRow(From from);
  // Deletes the marked row; nothing when no row is marked.
  void deleteRow(From from);

  // Leaving a box: writes it into the marked row.
  void commitName();       // 項目 -> field 1
  void commitShortName();  // 略名 -> field 3
  // 式 -> field 5, and the row's value is computed at once.
  void commitExpression();
  // Leaving the device list: the device and its parameters; a fresh value
  // at once ("数値入力" takes the tool box's numeric value, every other
  // device runs one acquisition cycle).
  void commitDevice();
  // Choosing in the device list (index into kDeviceChoices, -1 for none):
  // that device's frame is shown and brought to the front.
  void chooseDevice(int index);
  // Choosing a port: a board item with that port and the board address,
  // and its value at once. The empty choice changes nothing.
  void choosePort(const std::string& port);
  // "更新": one acquisition cycle, repeated while "応答が無い場合は再トライする"
  // is on and the web-answer counter is "1".
  void update();
  // A web item's value from the acquisition cycle, for the value display.
  void showWebValue(const std::string& value) { boxes.value = value; }

 private:
  // The device list shows `device`; a different choice switches the frame.
  void showDevice(const std::string& device);
  void setActive(bool active);
  void bringToFront(int frame);
  // The item's value, computed now, into the value field (cell 5).
  std::string evaluate(int row);
  bool isDataRow(int row) const;

  Context c_;
  Acquisition& acquisition_;
  ItemGrid grid_;
  std::string tag_;
  int currentRow_ = 0;
  bool boxesActive_ = true;
  bool captionsEnabled_ = true;
  bool deleteEnabled_ = false;
  std::array<bool, kFrames> visible_ = {true, true, true, true, true};
  std::array<int, kFrames> order_ = {0, 1, 2, 3, 4};
};

}  // namespace vantor
