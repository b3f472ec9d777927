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

// Key names of "[共通設定]" and "[メール配信]".
constexpr const char* kPicIp = "PicIp";
constexpr const char* kSheetSize = "画像サイズ";
constexpr const char* kRefresh = "リフレッシュタイム";
constexpr const char* kLogData = "データを保存";
constexpr const char* kLogPath = "データベースパス";
constexpr const char* kTableName = "テーブル名";
constexpr const char* kSavePicture = "更新と同時に画像も保存する";
constexpr const char* kPicturePath = "画像の保存先";
constexpr const char* kEventLog = "イベントログの保存";
constexpr const char* kMailNotify = "E-mailによる通知を行う";
constexpr const char* kToolBox = "ツールボックス表示";
constexpr const char* kMousePosition = "マウスの位置表示";
constexpr const char* kNumericValue = "数値入力値";
constexpr const char* kNumericUpper = "数値入力上限";
constexpr const char* kNumericLower = "数値入力下限";
constexpr const char* kBackgroundPicture = "表示画面に張り付けるピクチャファイル";
constexpr const char* kUseBackgroundPicture = "表示画面にピクチャファイルを張り付ける";
constexpr const char* kToolBoxOnTop = "ツールボックスを前面に表示";
constexpr const char* kHeightJa = "メインフォームの縦サイズ";
constexpr const char* kWidthJa = "メインフォームの横サイズ";
constexpr const char* kWindowState = "メインフォームのWindowstate";
constexpr const char* kAutoLoad = "起動時自動的に前回の設定内容を読み込む";
constexpr const char* kCodeWindow = "コードウィンドウの表示";
constexpr const char* kTop = "メインフォーム_Top";
constexpr const char* kLeft = "メインフォーム_Left";
constexpr const char* kHeight = "メインフォーム_Height";
constexpr const char* kWidth = "メインフォーム_Width";
constexpr const char* kSnap = "マウスで描画する際は10単位とする";
constexpr const char* kTimeVisible = "現在時刻を表示する";
constexpr const char* kPolicy[3] = {
    "Picnicからデータが取得できなかった場合は何もしない",
    "Picnicからデータが取得できなかった場合はすぐにリトライ",
    "Picnicからデータが取得できなかった場合は前回のデータを反映",
};
constexpr const char* kZeroIsFailure = "取得値が「0」の場合も取得できなかったと判定";
constexpr const char* kNextTimeVisible = "次回計測時刻を表示";
constexpr const char* kAddRemarks = "最後に備考を追加する";

constexpr const char* kMailFrom = "配信元";
constexpr const char* kMailTo = "配信先リスト";
constexpr const char* kSmtpServer = "SMTPサーバー";
constexpr const char* kMailPitch = "送信最小ピッチ";
constexpr const char* kItemCount = "項目数";

// Value kinds. Each returns nullopt when the text cannot be converted, so
// that the setting stays as it was; an empty text gives the kind's empty value.

std::optional<int> smallInteger(const std::string& v) {
  double d = 0;
  if (!parseNumber(v, d) || !(std::fabs(d) < 1e9)) return std::nullopt;
  return static_cast<int>(roundHalfEven(d, 0));
}

std::optional<int> asCheck(const std::string& v) {
  if (v.empty()) return 0;
  auto n = smallInteger(v);
  if (!n || *n < 0 || *n > 2) return std::nullopt;
  return n;
}

std::optional<int> asState(const std::string& v) { return asCheck(v); }

std::optional<bool> asFlag(const std::string& v) {
  if (v.empty()) return false;
  std::string f = foldAscii(v);
  if (f == "true") return true;
  if (f == "false") return false;
  double d = 0;
  if (!parseNumber(v, d) || std::isnan(d)) return std::nullopt;
  return d != 0;
}

std::optional<double> asNumber(const std::string& v) {
  if (v.empty()) return 0.0;
  double d = 0;
  if (!parseNumber(v, d) || !std::isfinite(d)) return std::nullopt;
  return d;
}

class Reader {
 public:
  Reader(App& app, const Profile& p) : app_(app), p_(p) {}

  void run();

 private:
  std::string common(const char* key) const { return p_.value(kSectionCommon, key); }

  // Runs one step; a step that fails is skipped and the reader goes on.
  template <typename F>
  void step(F&& f) {
    try {
      f();
    } catch (...) {
    }
  }
  void check(const char* key, int& target) {
    if (auto v = asCheck(common(key))) target = *v;
  }
  void flag(const char* key, bool& target) {
    if (auto v = asFlag(common(key))) target = *v;
  }
  // A maximised or minimised window cannot be moved or sized.
  bool geometryRefused() const { return app_.geometry.state != 0; }
  void geometryNumber(const char* key, double& target) {
    if (geometryRefused()) return;
    if (auto v = asNumber(common(key))) target = *v;
  }

  void readItems();
  void readConditions();

  App& app_;
  const Profile& p_;
};

void Reader::run() {
  Options& o = app_.options;
  ViewState& view = app_.view;
  Views& views = app_.views();

  step([&] { o.picIp = common(kPicIp); });
  step([&] {
    std::string size = common(kSheetSize);
    if (size.empty()) return;
    auto parts = splitFields(size, ',');
    double h = 0, w = 0;
    if (!parseNumber(parts[0], h)) return;
    const bool hasWidth = parts.size() >= 2 && parseNumber(parts[1], w);
    if (!hasWidth && !parseNumber(o.sheetWidth, w)) w = 1;
    // A sheet that large would take gigabytes before anything is drawn.
    if (!sheetSizeAllowed(w, h)) {
      app_.ui().message("描画シートのサイズ (" + size + ") が大きすぎるため、設定しませんでした。\r\n1辺 " +
                            std::to_string(kMaxSheetSide) + " ピクセル、全体で " + std::to_string(kMaxSheetPixels) +
                            " ピクセルまでです。",
                        kSettingsReadErrorTitle, Icon::Warning, Buttons::Ok);
      return;
    }
    o.sheetHeight = parts[0];
    if (!hasWidth) return;
    o.sheetWidth = parts[1];
  });
  step([&] { o.refreshTime = common(kRefresh); });
  step([&] { check(kLogData, o.logData); });
  step([&] { o.logPath = common(kLogPath); });
  step([&] { o.tableName = common(kTableName); });
  step([&] { check(kSavePicture, o.savePicture); });
  step([&] { check(kMailNotify, o.mailNotify); });
  step([&] { o.picturePath = common(kPicturePath); });
  step([&] { check(kEventLog, o.eventLog); });
  step([&] {
    o.mailFrom = p_.value(kSectionMail, kMailFrom);
    std::string to = p_.value(kSectionMail, kMailTo);
    if (to != o.mailTo) app_.setMailTo(to);
    o.smtpServer = p_.value(kSectionMail, kSmtpServer);
    o.mailPitch = p_.value(kSectionMail, kMailPitch);
  });
  step([&] { flag(kToolBox, view.toolBox); });
  step([&] { check(kSnap, o.snapTo10); });
  step([&] { flag(kTimeVisible, view.timeVisible); });
  step([&] {
    for (int i = 0; i < 3; ++i) {
      auto v = asFlag(common(kPolicy[i]));
      if (!v) continue;
      if (*v)
        o.failurePolicy = i;
      else if (o.failurePolicy == i)
        o.failurePolicy = -1;
    }
  });
  step([&] { check(kZeroIsFailure, o.zeroIsFailure); });
  step([&] { flag(kNextTimeVisible, view.nextTimeVisible); });
  step([&] { check(kAddRemarks, o.addRemarks); });
  step([&] {
    if (view.toolBox)
      views.showToolBox(o.toolBoxOnTop == 1);
    else
      views.hideToolBox();
  });
  step([&] { flag(kMousePosition, view.mousePosition); });
  step([&] {
    ToolBoxFields& t = app_.toolBox;
    t.numericValue = common(kNumericValue);
    t.numericUpper = common(kNumericUpper);
    t.numericLower = common(kNumericLower);
  });
  step([&] {
    o.backgroundPicture = common(kBackgroundPicture);
    auto v = asCheck(common(kUseBackgroundPicture));
    // At start-up the switch is only taken: the start routine lays the
    // picture when its file is there and says nothing when it is not (a
    // picture on a drive that is not mounted today stays switched on).
    if (v && app_.loadingAtStartup()) o.useBackgroundPicture = *v;
    else if (v && *v != o.useBackgroundPicture) app_.setUseBackgroundPicture(*v);
  });
  step([&] {
    geometryNumber(kHeightJa, app_.geometry.height);
    geometryNumber(kWidthJa, app_.geometry.width);
    views.applyGeometry();
  });
  step([&] {
    auto v = asCheck(common(kToolBoxOnTop));
    if (v && *v != o.toolBoxOnTop) app_.setToolBoxOnTop(*v);
  });
  step([&] {
    if (auto v = asState(common(kWindowState))) app_.geometry.state = *v;
    views.applyGeometry();
  });
  step([&] { check(kAutoLoad, o.autoLoadLast); });
  step([&] { flag(kCodeWindow, view.codeWindow); });
  step([&] {
    geometryNumber(kTop, app_.geometry.top);
    geometryNumber(kLeft, app_.geometry.left);
    geometryNumber(kHeight, app_.geometry.height);
    geometryNumber(kWidth, app_.geometry.width);
    views.applyGeometry();
  });
  step([&] { readItems(); });
  step([&] { readConditions(); });
  step([&] { app_.setClockVisible(view.timeVisible); });
  step([&] { views.layout(); });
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

std::string check01(int v) { return std::to_string(v); }
std::string trueFalse(bool b) { return b ? "True" : "False"; }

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
  const ViewState& v = app.view;
  const MainGeometry& g = app.geometry;
  const ToolBoxFields& t = app.toolBox;
  // A value never holds a line end, which would end its line early: CR and
  // LF are written as blanks. (Item values hold no TAB either: the item
  // table stores them without; the TABs of a record join its fields.)
  auto kv = [](const char* key, const std::string& value) { return std::string(key) + "=" + blankLineEnds(value); };

  std::vector<std::string> l;
  l.reserve(60 + o.mailConditions.size() + static_cast<std::size_t>(app.items.upperBound()));
  l.push_back("[" + std::string(kSectionCommon) + "]");
  l.push_back(kv(kPicIp, o.picIp));
  l.push_back(kv(kSheetSize, o.sheetHeight + "," + o.sheetWidth));
  l.push_back(kv(kRefresh, o.refreshTime));
  l.push_back(kv(kLogData, check01(o.logData)));
  l.push_back(kv(kLogPath, o.logPath));
  l.push_back(kv(kTableName, o.tableName));
  l.push_back(kv(kSavePicture, check01(o.savePicture)));
  l.push_back(kv(kPicturePath, o.picturePath));
  l.push_back(kv(kPicturePath, o.picturePath));
  l.push_back(kv(kEventLog, check01(o.eventLog)));
  l.push_back(kv(kMailNotify, check01(o.mailNotify)));
  l.push_back(kv(kToolBox, trueFalse(v.toolBox)));
  l.push_back(kv(kMousePosition, trueFalse(v.mousePosition)));
  l.push_back(kv(kNumericValue, t.numericValue));
  l.push_back(kv(kNumericUpper, t.numericUpper));
  l.push_back(kv(kNumericLower, t.numericLower));
  l.push_back(kv(kBackgroundPicture, o.backgroundPicture));
  l.push_back(kv(kUseBackgroundPicture, check01(o.useBackgroundPicture)));
  l.push_back(kv(kToolBoxOnTop, check01(o.toolBoxOnTop)));
  l.push_back(kv(kHeightJa, singleToText(g.height)));
  l.push_back(kv(kWidthJa, singleToText(g.width)));
  l.push_back(kv(kWindowState, std::to_string(g.state)));
  l.push_back(kv(kAutoLoad, check01(o.autoLoadLast)));
  l.push_back(kv(kCodeWindow, trueFalse(v.codeWindow)));
  l.push_back(kv(kTop, singleToText(g.top)));
  l.push_back(kv(kLeft, singleToText(g.left)));
  l.push_back(kv(kHeight, singleToText(g.height)));
  l.push_back(kv(kWidth, singleToText(g.width)));
  l.push_back(kv(kSnap, check01(o.snapTo10)));
  l.push_back(kv(kTimeVisible, trueFalse(v.timeVisible)));
  for (int i = 0; i < 3; ++i) l.push_back(kv(kPolicy[i], trueFalse(o.failurePolicy == i)));
  l.push_back(kv(kZeroIsFailure, check01(o.zeroIsFailure)));
  l.push_back(kv(kNextTimeVisible, trueFalse(v.nextTimeVisible)));
  l.push_back(kv(kAddRemarks, check01(o.addRemarks)));

  l.emplace_back();
  l.push_back("[" + std::string(kSectionMail) + "]");
  l.push_back(kv(kMailFrom, o.mailFrom));
  l.push_back(kv(kMailTo, o.mailTo));
  l.push_back(kv(kSmtpServer, o.smtpServer));
  l.push_back(kv(kMailPitch, o.mailPitch));

  l.emplace_back();
  l.push_back("[" + std::string(kSectionConditions) + "]");
  for (const auto& c : o.mailConditions) l.push_back(blankLineEnds(c));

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
  if (rest.starts_with("\r\n"))
    rest.remove_prefix(2);
  else if (rest.starts_with("\n"))
    rest.remove_prefix(1);
  for (auto& line : splitLines(rest))
    if (!line.empty()) parts.objectLines.push_back(std::move(line));
  return parts;
}

}  // namespace vantor
