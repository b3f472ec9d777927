#pragma once
// One description per setting: where a file keeps it (section and key), how
// its value is spelt (kind), where it lives in the live state (member), which
// control shows it (object name) and what that control does when the value
// changes. The settings writer and the options window walk this table; the
// settings reader takes each value through it inside its ordered steps.
//
// The table is in the order of the settings file ("[共通設定]", then
// "[メール配信]"), followed by the options that no file keeps.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vantor {

class App;

inline constexpr std::string_view kSectionCommon = "共通設定";
inline constexpr std::string_view kSectionMail = "メール配信";

// How a value is spelt in a settings file and read back from it.
enum class SettingKind {
  Text,       // the text unchanged
  Check,      // "0" off, "1" on; read: 0, 1 or 2 (grey)
  Flag,       // "True" / "False"; read: those in any case, or a number (0 false)
  Number,     // shortest single-precision decimal; read: the whole text as a number
  State,      // window state "0" normal, "1" minimised, "2" maximised
  SheetSize,  // the sheet's height and width texts joined by ","
};

enum class SettingId {
  PicIp,
  SheetSize,
  RefreshTime,
  LogData,
  LogPath,
  TableName,
  SavePicture,
  PicturePath,
  EventLog,
  MailNotify,
  ToolBox,
  MousePosition,
  NumericValue,
  NumericUpper,
  NumericLower,
  BackgroundPicture,
  UseBackgroundPicture,
  ToolBoxOnTop,
  MainHeightJa,
  MainWidthJa,
  MainWindowState,
  AutoLoadLast,
  CodeWindow,
  MainTop,
  MainLeft,
  MainHeight,
  MainWidth,
  SnapTo10,
  TimeVisible,
  FailureDoNothing,
  FailureRetry,
  FailureKeepPrevious,
  ZeroIsFailure,
  NextTimeVisible,
  AddRemarks,
  MailFrom,
  MailTo,
  SmtpServer,
  MailPitch,
  LogFormat,
  RetryNoResponse,
};

class NumberText;

// The two texts of the sheet size: height, width.
struct TextPair {
  NumberText* first;
  NumberText* second;
};
// One choice of an option group: on when *member == value; turning it on
// selects it, turning it off while it is selected leaves none (-1).
struct Choice {
  int* member;
  int value;
};
// Where a setting's value lives. The kind tells which: Text std::string* or
// (a text read as a number) NumberText*, Check and State int*, Flag bool* or
// Choice, Number double*, SheetSize TextPair.
using SettingTarget = std::variant<std::string*, NumberText*, int*, bool*, double*, TextPair, Choice>;

struct Setting {
  SettingId id;
  std::string_view section;  // empty: no file keeps it
  std::string_view key;
  SettingKind kind;
  // The object name of the control that shows it: an options-window control
  // ("Text5", "Text7_1" for Text7(1); the sheet size's two boxes are
  // Text11_0 and Text11_1), a menu item ("mnuToolBox"), a tool box field, or
  // "frmMain" for the main window's geometry.
  std::string_view control;
  SettingTarget (*at)(App&);
  // The control's behaviour, run after the value changed (by the user or a load).
  void (*changed)(App&) = nullptr;
  // Lines the writer gives it ("画像の保存先" is written twice in a row).
  int written = 1;
};

// Every setting, in file order (see above).
std::span<const Setting> settingsTable();
const Setting& setting(SettingId id);
// The setting that `control` shows; nullptr when none.
const Setting* settingOfControl(std::string_view control);

// The value as the settings file spells it (line ends included; the writer
// blanks them).
std::string settingText(const App& app, const Setting& s);
inline std::string settingText(const App& app, SettingId id) { return settingText(app, setting(id)); }

enum class Stored {
  Refused,   // the text is not a value of the kind: the setting stays as it was
  TooLarge,  // a sheet size beyond kMaxSheetSide / kMaxSheetPixels: stays too
  Same,      // taken; the value did not change
  Changed,   // taken; the value changed
};
// Takes `text` as the settings file spells it into the live state, converted
// by the kind (an empty text gives the kind's empty value, except that an
// empty sheet size is refused). No behaviour runs.
Stored storeSetting(App& app, const Setting& s, std::string_view text);
// The same, and the control's behaviour runs when the value changed.
Stored changeSetting(App& app, const Setting& s, std::string_view text);
inline Stored changeSetting(App& app, SettingId id, std::string_view text) {
  return changeSetting(app, setting(id), text);
}

}  // namespace vantor
