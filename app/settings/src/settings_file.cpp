#include "vantor/settings/settings_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "vantor/alarm/settings_section.h"
#include "vantor/base/cp932.h"
#include "vantor/base/fields.h"
#include "vantor/base/textfile.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/app.h"
#include "vantor/core/options_commands.h"
#include "vantor/notify/mail.h"

namespace vantor {

namespace {

constexpr const char* kItemCount = "項目数";

class Reader {
 public:
  Reader(App& app, const Profile& p) : app_(app), p_(p) {}

  void run();

 private:
  std::string value(SettingId id) const {
    const Setting& s = setting(id);
    return p_.value(s.section, s.key);
  }
  // Takes a setting's value from the file; one that cannot be converted
  // leaves the setting as it was.
  Stored take(SettingId id) { return storeSetting(app_, setting(id), value(id)); }
  // The same, and the control's behaviour runs when the value changed.
  void change(SettingId id) { changeSetting(app_, setting(id), value(id)); }

  // Runs one step; a step that fails is skipped and the reader goes on.
  template <typename F>
  void step(F&& f) {
    try {
      f();
    } catch (...) {}
  }
  // A maximised or minimised window cannot be moved or sized.
  void takeGeometry(SettingId id) {
    if (app_.geometry.state == 0) take(id);
  }

  void readSheetSize();
  void readItems();
  void readConditions();
  void readAlarms();

  App& app_;
  const Profile& p_;
};

void Reader::run() {
  using S = SettingId;
  ViewState& view = app_.view;
  MainView& main = app_.mainView();
  ToolBoxView& toolBox = app_.toolBoxView();

  step([&] { take(S::PicIp); });
  step([&] { readSheetSize(); });
  step([&] { take(S::RefreshTime); });
  step([&] { take(S::LogData); });
  step([&] { take(S::LogPath); });
  step([&] { take(S::TableName); });
  step([&] { take(S::SavePicture); });
  step([&] { take(S::MailNotify); });
  step([&] { take(S::PicturePath); });
  step([&] { take(S::EventLog); });
  step([&] {
    take(S::MailFrom);
    change(S::MailTo);  // an empty sender takes the first recipient
    take(S::SmtpServer);
    take(S::MailPitch);
  });
  step([&] { take(S::ToolBox); });
  step([&] { take(S::SnapTo10); });
  step([&] { take(S::TimeVisible); });
  // Setting one choice clears the others: the last true one wins.
  step([&] {
    for (S choice : {S::FailureDoNothing, S::FailureRetry, S::FailureKeepPrevious}) take(choice);
  });
  step([&] { take(S::ZeroIsFailure); });
  step([&] { take(S::NextTimeVisible); });
  step([&] { take(S::AddRemarks); });
  step([&] {
    if (view.toolBox) toolBox.showToolBox(app_.options.toolBoxOnTop == 1);
    else toolBox.hideToolBox();
  });
  step([&] { take(S::MousePosition); });
  step([&] {
    take(S::NumericValue);
    take(S::NumericUpper);
    take(S::NumericLower);
  });
  step([&] {
    take(S::BackgroundPicture);
    // At start-up the switch is only taken: the start routine lays the
    // picture when its file is there and says nothing when it is not (a
    // picture on a drive that is not mounted today stays switched on).
    if (app_.loadingAtStartup()) take(S::UseBackgroundPicture);
    else change(S::UseBackgroundPicture);
  });
  step([&] {
    takeGeometry(S::MainHeightJa);
    takeGeometry(S::MainWidthJa);
    main.applyGeometry();
  });
  step([&] { change(S::ToolBoxOnTop); });
  step([&] {
    take(S::MainWindowState);
    main.applyGeometry();
  });
  step([&] { take(S::AutoLoadLast); });
  step([&] { take(S::CodeWindow); });
  step([&] {
    takeGeometry(S::MainTop);
    takeGeometry(S::MainLeft);
    takeGeometry(S::MainHeight);
    takeGeometry(S::MainWidth);
    main.applyGeometry();
  });
  step([&] { readItems(); });
  step([&] { readConditions(); });
  step([&] { readAlarms(); });
  step([&] { app_.options.historian = readHistorianSection(p_); });
  step([&] { app_.setClockVisible(view.timeVisible); });
  step([&] { main.layout(); });
}

// A size taken from the file is the sheet's size at once. One that makes no
// sheet (a side that is no number or below 1) leaves the sheet as it is and
// is said, as in the options window; the options then show the size in force.
void Reader::readSheetSize() {
  Options& o = app_.options;
  const std::string text = value(SettingId::SheetSize);
  const Stored size = take(SettingId::SheetSize);
  if (size == Stored::TooLarge) {
    app_.ui().message("描画シートのサイズ (" + text + ") が大きすぎるため、設定しませんでした。\r\n1辺 " +
                          std::to_string(kMaxSheetSide) + " ピクセル、全体で " + std::to_string(kMaxSheetPixels) +
                          " ピクセルまでです。",
                      kSettingsReadErrorTitle, Icon::Warning, Buttons::Ok);
    return;
  }
  if (size == Stored::Refused && text.empty()) return;  // no size in the file
  const std::optional<double>&h = o.sheetHeight.whole(), &w = o.sheetWidth.whole();
  if (size != Stored::Refused && h && w && *h >= 1 && *w >= 1) {
    app_.sheet = sheetSizeFor(o, app_.sheet);
    return;
  }
  const std::size_t comma = text.find(',');
  const std::string height = text.substr(0, comma);
  const std::string width = comma == std::string::npos ? o.sheetWidth : text.substr(comma + 1);
  app_.ui().message(badSheetSizeMessage(height, width, app_.sheet.height, app_.sheet.width), kSettingsReadErrorTitle,
                    Icon::Warning, Buttons::Ok);
  o.sheetHeight = std::to_string(app_.sheet.height);
  o.sheetWidth = std::to_string(app_.sheet.width);
}

void Reader::readItems() {
  const std::string countText = p_.value(kSectionItems, kItemCount);
  const double count = readNumber(countText, NumberForm::Whole).value_or(0);
  if (!(count >= 0 && count <= kMaxItemCount)) {
    app_.ui().message(std::string(kItemCount) + "=" + countText + " は読み込める計測項目の数 (0～" +
                          std::to_string(kMaxItemCount) + ") を超えているため、計測項目を読み込みませんでした。",
                      kSettingsReadErrorTitle, Icon::Warning, Buttons::Ok);
    return;
  }
  const int n = static_cast<int>(roundHalfEven(count, 0));

  // Every record is padded to seven fields; further fields are kept.
  const Profile::Section* section = p_.section(kSectionItems);
  // The file numbers the items from 1.
  app_.items.assign(n, [&](int k) {
    ItemRecord r = section ? ItemRecord::parse(section->value(std::to_string(k + 1))) : ItemRecord();
    r.padTo(kLoadedRecordFields);
    return r;
  });
}

void Reader::readConditions() {
  Options& o = app_.options;
  o.mailConditions.clear();
  o.mailConditionNames.clear();
  for (const auto& line : p_.sectionLines(kSectionConditions)) {
    o.mailConditions.push_back(conditionEntry(line));
    o.mailConditionNames.push_back(conditionListName(line));
  }
}

// The alarm settings: a line that cannot be read is said and left out; a
// file without the section leaves every alarm at its defaults.
void Reader::readAlarms() {
  std::vector<alarm::SectionProblem> problems;
  const alarm::Config config = alarm::parseSection(p_.sectionLines(alarm::kAlarmSection), &problems);
  std::vector<std::string> names;
  for (const auto& [name, settings] : config.byCondition) names.push_back(name);
  std::vector<std::string> lines = alarm::sectionLines(config, names);
  if (!lines.empty()) lines.erase(lines.begin());
  app_.options.alarmLines = std::move(lines);
  if (!problems.empty())
    app_.ui().message(alarm::problemsMessage(problems), kSettingsReadErrorTitle, Icon::Warning, Buttons::Ok);
}

}  // namespace

std::string conditionEntry(std::string_view line) {
  std::size_t eq = line.find('=');
  std::size_t comma = line.find(',');
  std::string entry(line);
  if (eq != std::string_view::npos && eq < comma) entry[eq] = ',';
  return entry;
}

std::string conditionListName(std::string_view line) {
  std::size_t cut = line.find('=');
  if (cut == std::string_view::npos) cut = line.find(',');
  return std::string(line.substr(0, cut));
}

void readSettings(App& app, const Profile& profile) { Reader(app, profile).run(); }

std::string settingsFileTooLargeMessage(const std::string& path) {
  return "設定ファイルが大きすぎるため読み込めませんでした（" + std::to_string(kMaxSettingsFileBytes >> 20) +
         " MiB まで）。\r\n" + path;
}

SettingsFileText decodeSettingsFile(std::string_view bytes, std::size_t maxLineBytes) {
  SettingsFileText out;
  out.lastLineOpen = !bytes.empty() && bytes.back() != '\n';
  // The bytes of the lines read; a copy only when a line is left out. (A LF
  // byte is never part of a code page 932 character.)
  std::string kept;
  std::size_t pos = 0, number = 0, keptUpTo = 0;
  while (pos < bytes.size()) {
    ++number;
    const void* found = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
    const std::size_t nl =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
    std::size_t length = nl - pos;
    if (length > 0 && bytes[nl - 1] == '\r') --length;
    if (length > maxLineBytes) {
      out.longLines.push_back(number);
      kept.append(bytes.substr(keptUpTo, pos - keptUpTo));
      keptUpTo = nl;  // its line end stays: an empty line
    }
    pos = nl + 1;
  }
  if (!out.longLines.empty()) {
    if (keptUpTo < bytes.size()) kept.append(bytes.substr(keptUpTo));
    out.text = fromCp932(kept);
  } else {
    out.text = fromCp932(bytes);
  }
  std::replace(out.text.begin(), out.text.end(), '\0', ' ');
  return out;
}

void sayWhatWasNotRead(App& app, const std::string& path, const SettingsFileText& file, const Profile& profile) {
  if (!file.longLines.empty()) {
    // The first few numbers say enough.
    constexpr std::size_t kNamed = 5;
    std::string numbers;
    for (std::size_t i = 0; i < file.longLines.size() && i < kNamed; ++i)
      numbers += (i ? ", " : "") + std::to_string(file.longLines[i]);
    if (file.longLines.size() > kNamed) numbers += " ほか";
    app.ui().message("設定ファイルの " + numbers + " 行目が長すぎるため、その行を読み込みませんでした（1行 " +
                         std::to_string(kMaxSettingsLineBytes >> 20) + " MiB まで）。\r\n" + path,
                     kSettingsReadErrorTitle, Icon::Warning, Buttons::Ok);
  }
  // The writer ends every line and writes every record up to the count (a
  // record left out for its length is no sign of that).
  bool recordsMissing = false;
  const auto count = readNumber(profile.value(kSectionItems, kItemCount), NumberForm::Whole);
  if (file.longLines.empty() && count && *count >= 1 && *count <= kMaxItemCount) {
    const Profile::Section* items = profile.section(kSectionItems);
    recordsMissing = !items || !items->has(std::to_string(static_cast<int>(roundHalfEven(*count, 0))));
  }
  if (file.lastLineOpen || recordsMissing)
    app.ui().message("設定ファイルが途中で終わっているため、途中までを読み込みました。\r\n" + path,
                     kSettingsReadErrorTitle, Icon::Warning, Buttons::Ok);
}

bool readSettingsFile(App& app, const std::string& path) {
  bool tooLarge = false;
  auto bytes = readBytes(path, kMaxSettingsFileBytes, &tooLarge);
  if (!bytes) {
    if (tooLarge)
      app.ui().message(settingsFileTooLargeMessage(path), kSettingsReadErrorTitle, Icon::Error, Buttons::Ok);
    return false;
  }
  const SettingsFileText file = decodeSettingsFile(*bytes);
  bytes.reset();
  const Profile profile = Profile::parse(file.text);
  readSettings(app, profile);
  sayWhatWasNotRead(app, path, file, profile);
  return true;
}

std::vector<std::string> settingsLines(const App& app) {
  const Options& o = app.options;
  // A value never holds a line end, which would end its line early: CR and
  // LF are written as blanks. (Item values hold no TAB either: the item
  // table stores them without; the TABs of a record join its fields.)
  auto kv = [](const char* key, const std::string& value) { return std::string(key) + "=" + blankLineEnds(value); };

  std::vector<std::string> l;
  l.reserve(60 + o.mailConditions.size() + static_cast<std::size_t>(app.items.size()));
  std::string_view section;
  for (const Setting& s : settingsTable()) {
    if (s.section.empty()) continue;
    if (s.section != section) {
      if (!section.empty()) l.emplace_back();
      section = s.section;
      l.push_back("[" + std::string(section) + "]");
    }
    const std::string line = std::string(s.key) + "=" + blankLineEnds(settingText(app, s));
    for (int i = 0; i < s.written; ++i) l.push_back(line);
  }

  l.emplace_back();
  l.push_back("[" + std::string(kSectionConditions) + "]");
  // The conditions at the positions the condition list shows; an entry
  // beyond the list is not written.
  const std::size_t shown = std::min(o.mailConditions.size(), o.mailConditionNames.size());
  for (std::size_t i = 0; i < shown; ++i) l.push_back(blankLineEnds(o.mailConditions[i]));

  l.emplace_back();
  l.push_back("[" + std::string(kSectionItems) + "]");
  const int n = app.items.size();
  l.push_back(kv(kItemCount, std::to_string(n)));
  // The file numbers the items from 1.
  for (int k = 0; k < n; ++k) {
    std::string line = std::to_string(k + 1) + "=";
    app.items[k].appendText(line);
    // UTF-8 takes at least as many bytes as code page 932.
    if (line.size() > kMaxSettingsLineBytes) {
      ItemRecord shorter = app.items[k];
      shorter.setValue("");
      line = std::to_string(k + 1) + "=";
      shorter.appendText(line);
    }
    l.push_back(blankLineEnds(line));
  }

  // Last, and only when some alarm has settings of its own.
  if (!o.alarmLines.empty()) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < shown; ++i) names.push_back(MailCondition::parse(o.mailConditions[i]).name);
    const auto alarms = alarm::sectionLines(alarm::parseSection(o.alarmLines), names);
    if (!alarms.empty()) {
      l.emplace_back();
      for (const auto& line : alarms) l.push_back(blankLineEnds(line));
    }
  }
  for (auto& line : historianSectionLines(o.historian)) l.push_back(std::move(line));
  return l;
}

HistorianOptions readHistorianSection(const Profile& profile) {
  HistorianOptions h;
  const Profile::Section* section = profile.section(kSectionHistorian);
  if (!section) return h;
  if (section->has(kHistorianUse)) {
    const auto on = readNumber(section->value(kHistorianUse), NumberForm::Whole);
    h.use = on && *on != 0 ? 1 : 0;
  }
  if (section->has(kHistorianServer)) h.server = section->value(kHistorianServer);
  if (section->has(kHistorianStation)) h.station = section->value(kHistorianStation);
  if (section->has(kHistorianSpoolLimit)) h.spoolLimitMb = section->value(kHistorianSpoolLimit);
  return h;
}

std::vector<std::string> historianSectionLines(const HistorianOptions& h) {
  if (!h.configured()) return {};
  auto text = [](std::string_view key, const std::string& value) {
    std::string v = blankLineEnds(value);
    const bool trimmed = !v.empty() && (v.front() == ' ' || v.back() == ' ' || v.front() == '"' || v.front() == '\'');
    if (trimmed) v = '"' + v + '"';
    return std::string(key) + "=" + v;
  };
  return {"",
          "[" + std::string(kSectionHistorian) + "]",
          std::string(kHistorianUse) + "=" + (h.use ? "1" : "0"),
          text(kHistorianServer, h.server),
          text(kHistorianStation, h.station),
          text(kHistorianSpoolLimit, h.spoolLimitMb)};
}

std::string settingsBytes(const App& app) { return toCp932Lines(settingsLines(app)); }

std::string pnmBytes(std::string_view settingsFileBytes, const std::vector<std::string>& objectFileLines) {
  std::string tail = "\r\n";
  tail += kObjectSectionHead;
  tail += "\r\n";
  for (const auto& line : objectFileLines) {
    tail += line;
    tail += "\r\n";
  }
  tail += "\r\n";
  std::string out(settingsFileBytes);
  out += toCp932(tail);
  return out;
}

SettingsFileParts splitSettingsFile(std::string_view text) {
  SettingsFileParts parts;
  std::size_t head = text.find(kObjectSectionHead);
  if (head == std::string_view::npos) {
    parts.settingsText = std::string(text);
    return parts;
  }
  parts.hasObjectSection = true;
  parts.settingsText = std::string(text.substr(0, head));
  std::string_view rest = text.substr(head + kObjectSectionHead.size());
  // The head's own line end; whatever else follows it on that line is kept
  // as an object line rather than cut off.
  if (rest.starts_with("\r\n")) rest.remove_prefix(2);
  else if (rest.starts_with("\n")) rest.remove_prefix(1);
  for (auto& line : splitLines(rest))
    if (!line.empty()) parts.objectLines.push_back(std::move(line));
  return parts;
}

}  // namespace vantor
