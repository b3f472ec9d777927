#pragma once
// The trend window's choices: which items are drawn in which colour, the
// period shown while following, the y axis, and the log opened last. They
// live in a file of their own beside the program's settings file
// ("Vantor.trend"), so the settings files stay as they are.
//
// The file is code page 932 text with CR LF line ends:
//   [トレンド]
//   表示期間=600           seconds shown while following; 0: everything
//   縦軸=項目ごと          or 共通 (one axis shared by every item)
//   ログ=/path/Vantor.db
//   テーブル=新規テーブル
//   [項目]
//   1=電圧<TAB>1<TAB>#1F77B4   name, drawn (1) or not (0), colour
// Unknown keys and malformed lines are passed over.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::trend {

inline constexpr std::string_view kChoicesFileName = "Vantor.trend";

struct ItemChoice {
  std::string name;
  bool shown = true;
  std::uint32_t rgb = 0;  // 0xRRGGBB
};

struct Choices {
  double period = 0;
  bool perItemAxis = true;
  std::string logPath, logTable;
  std::vector<ItemChoice> items;

  // The choice of the item of that name. A new one is drawn when it stands
  // among the first kDefaultShown items of its list (`position`, 0-based;
  // -1: its place among the choices), in the colour of the palette that
  // the fewest items have.
  ItemChoice& item(const std::string& name, int position = -1);
  const ItemChoice* find(std::string_view name) const;
  // Gives the items `names` (the curves drawn together, in list order)
  // colours of their own. Of those sharing a colour the first keeps it (the
  // one named `keep` before all others); each other one takes the palette
  // colour that none of the curves has and the fewest items have, or the
  // first colour after the palette that none of them has. True when a
  // colour changed.
  bool separateColours(const std::vector<std::string>& names, std::string_view keep = {});
};

// Items drawn by default: the first ones, so that a table of many items
// does not start as a crowd of lanes.
inline constexpr int kDefaultShown = 8;

// The palette: ten colours that are told apart easily (kPaletteSize), then
// further colours, each index its own, for more curves than ten.
inline constexpr int kPaletteSize = 10;
std::uint32_t paletteColour(int index);

Choices parseChoices(std::string_view utf8);
std::string choicesText(const Choices& choices);  // UTF-8 lines, CR LF
// Reading a missing or unreadable file gives the defaults.
Choices readChoices(const std::string& path);
bool writeChoices(const std::string& path, const Choices& choices, std::string* error = nullptr);

}  // namespace vantor::trend
