#pragma once
// The settings file: the reader that puts a file's settings into the live
// state of the program, the writer that produces the file's bytes from it,
// and the helpers that split a .pnm file into settings and object lines.
//
// File form: code page 932, CR LF after every line; sections "[共通設定]"
// (36 lines), "[メール配信]", "[メール配信条件]", "[計測項目]" and, in .pnm
// files only, "[オブジェクトの配置]" last.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vantor/core/options.h"
#include "vantor/core/settings_table.h"
#include "vantor/settings/profile.h"

namespace vantor {

class App;

inline constexpr std::string_view kSectionConditions = "メール配信条件";
inline constexpr std::string_view kSectionItems = "計測項目";
inline constexpr std::string_view kObjectSectionHead = "[オブジェクトの配置]";
// The central historian's section, after the items (before a .pnm file's
// objects); written only when the historian is configured, so files of a
// program without one keep their bytes.
inline constexpr std::string_view kSectionHistorian = "ヒストリアン";
inline constexpr std::string_view kHistorianUse = "使用する";
inline constexpr std::string_view kHistorianServer = "接続先";
inline constexpr std::string_view kHistorianStation = "局名";
inline constexpr std::string_view kHistorianSpoolLimit = "スプール上限MB";

// The largest item count the reader accepts; a larger (or negative) count
// leaves the item table as it was, and says so.
inline constexpr int kMaxItemCount = 32767;
// The largest settings file that is read (a bigger one, or a device that
// never ends, is refused before it fills the memory).
inline constexpr std::size_t kMaxSettingsFileBytes = 64u << 20;
// The longest line of a settings file that is read, in the file's bytes
// (its line end aside): a longer line is left out, and said, and the rest of
// the file is read. The writer never writes a longer one.
inline constexpr std::size_t kMaxSettingsLineBytes = 1u << 20;
// Title of the messages about a settings file that cannot be read as a whole.
inline constexpr const char* kSettingsReadErrorTitle = "ファイル読込エラー";

// A settings file's bytes as the reader takes them: code page 932 decoded,
// a NUL (no text file holds one) read as a blank, lines longer than
// `maxLineBytes` left out (as empty lines, so that the others keep their
// numbers).
struct SettingsFileText {
  std::string text;
  std::vector<std::size_t> longLines;  // the lines left out, 1 = the first
  bool lastLineOpen = false;           // the bytes end inside a line
};
SettingsFileText decodeSettingsFile(std::string_view bytes, std::size_t maxLineBytes = kMaxSettingsLineBytes);
// After a file was read into `app`: says (a message each) which lines were
// too long to be read, and that the file ends early when it shows so: its
// last line has no line end, or the item records stop before its 項目数.
void sayWhatWasNotRead(App& app, const std::string& path, const SettingsFileText& file, const Profile& profile);

// --- Reader -----------------------------------------------------------------

// Runs the reader's steps in order on a parsed file, writing into the live
// state of `app` with the side effects of the controls (recipient change,
// picture check box, tool box on top and shown or hidden, window geometry,
// clock, layout). A value that cannot be converted leaves its setting as it
// was; the other steps still run. An item count or a sheet size beyond the
// limits (kMaxItemCount; kMaxSheetSide, kMaxSheetPixels) is refused with a
// message and leaves its setting as it was.
void readSettings(App& app, const Profile& profile);

// Reads and applies a settings file; false (and nothing changed) when the
// file cannot be read. A file larger than kMaxSettingsFileBytes is refused
// with a message.
bool readSettingsFile(App& app, const std::string& path);
// The message of a settings file larger than kMaxSettingsFileBytes.
std::string settingsFileTooLargeMessage(const std::string& path);

// A mail condition line as the reader stores it: "N=X,Y" becomes "N,X,Y"
// (when the first "=" comes before the first ","); other lines stay as they are.
std::string conditionEntry(std::string_view line);
// The name the condition list shows for a line: the text before the first
// "=", else before the first ","; a line with neither is its own name.
std::string conditionListName(std::string_view line);

// The historian's settings that `profile` holds: the defaults for every key
// it lacks (a file without the section: the historian unconfigured).
// "使用する" is on for any number but 0.
HistorianOptions readHistorianSection(const Profile& profile);

// --- Writer -----------------------------------------------------------------

// The lines of the program's settings file (UTF-8, without line ends), in
// written order, from the live state of `app`. An item whose line would be
// longer than kMaxSettingsLineBytes is written without its value (the next
// measurement gives it again).
std::vector<std::string> settingsLines(const App& app);
// The historian's section (head and key lines), preceded by an empty line;
// no lines at all when the options are the defaults. A value that the
// reader would trim or unquote is written in double quotes.
std::vector<std::string> historianSectionLines(const HistorianOptions& options);
// Those lines as file bytes: code page 932, each line followed by CR LF.
std::string settingsBytes(const App& app);
// A .pnm file's bytes: the settings bytes, an empty line, the object section
// head, one line per object and one final empty line.
std::string pnmBytes(std::string_view settingsFileBytes, const std::vector<std::string>& objectFileLines);

// --- .pnm files ---------------------------------------------------------------

struct SettingsFileParts {
  std::string settingsText;              // everything before the object section head
  std::vector<std::string> objectLines;  // non-empty lines after it
  bool hasObjectSection = false;
};
// Splits a decoded .pnm (or .ini) text at the first "[オブジェクトの配置]".
SettingsFileParts splitSettingsFile(std::string_view utf8Text);

}  // namespace vantor
