#include "vantor/settings/settings_file.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "vantor/base/cp932.h"
#include "vantor/base/fields.h"
#include "vantor/base/textfile.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/app.h"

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

  void readItems();
  void readConditions();

  App& app_;
  const Profile& p_;
};

void Reader::run() {
  using S = SettingId;
  ViewState& view = app_.view;
  MainView& main = app_.mainView();
  ToolBoxView& toolBox = app_.toolBoxView();

  step([&] { take(S::PicIp); });
  step([&] {
    const Stored size = take(S::SheetSize);
    // A size taken from the file is the sheet's size at once.
    if (size == Stored::Same || size == Stored::Changed) app_.sheet = sheetSizeFor(app_.options, app_.sheet);
    if (size != Stored::TooLarge) return;
    app_.ui().message("描画シートのサイズ (" + value(S::SheetSize) +
                          ") が大きすぎるため、設定しませんでした。\r\n1辺 " + std::to_string(kMaxSheetSide) +
                          " ピクセル、全体で " + std::to_string(kMaxSheetPixels) + " ピクセルまでです。",
                      kSettingsReadErrorTitle, Icon::Warning, Buttons::Ok);
  });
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
  step([&] { app_.setClockVisible(view.timeVisible); });
  step([&] { main.layout(); });
}

void Reader::readItems() {
  double count = 0;
  const std::string countText = p_.value(kSectionItems, kItemCount);
  if (!parseNumber(countText, count)) count = 0;
  if (!(count >= 0 && count <= kMaxItemCount)) {
    app_.ui().message(std::string(kItemCount) + "=" + countText + " は読み込める計測項目の数 (0～" +
                          std::to_string(kMaxItemCount) + ") を超えているため、計測項目を読み込みませんでした。",
                      kSettingsReadErrorTitle, Icon::Warning, Buttons::Ok);
    return;
  }
  const int n = static_cast<int>(roundHalfEven(count, 0));

  // Every record is padded to seven fields; further fields are kept.
  const Profile::Section* section = p_.section(kSectionItems);
  app_.items.assign(n, [&](int i) {
    ItemRecord r = section ? ItemRecord::parse(section->value(std::to_string(i))) : ItemRecord();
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

bool readSettingsFile(App& app, const std::string& path) {
  bool tooLarge = false;
  auto bytes = readBytes(path, kMaxSettingsFileBytes, &tooLarge);
  if (!bytes) {
    if (tooLarge)
      app.ui().message(settingsFileTooLargeMessage(path), kSettingsReadErrorTitle, Icon::Error, Buttons::Ok);
    return false;
  }
  readSettings(app, Profile::parse(fromCp932(*bytes)));
  return true;
}

std::vector<std::string> settingsLines(const App& app) {
  const Options& o = app.options;
  // A value never holds a line end, which would end its line early: CR and
  // LF are written as blanks. (Item values hold no TAB either: the item
  // table stores them without; the TABs of a record join its fields.)
  auto kv = [](const char* key, const std::string& value) { return std::string(key) + "=" + blankLineEnds(value); };

  std::vector<std::string> l;
  l.reserve(60 + o.mailConditions.size() + static_cast<std::size_t>(app.items.upperBound()));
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
  const int n = app.items.upperBound();
  l.push_back(kv(kItemCount, std::to_string(n)));
  for (int i = 1; i <= n; ++i) {
    std::string line = std::to_string(i) + "=";
    app.items.record(i).appendText(line);
    l.push_back(blankLineEnds(line));
  }
  return l;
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
