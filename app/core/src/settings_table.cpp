/*
 * Describes every persisted setting in one table: its settings-file section and key, its kind, its
 * options-window control, and a lambda that locates the App field holding it, plus an optional
 * callback for changes. settingText() formats a field through that lambda by kind. storeSetting()
 * parses a text by kind and reports Same, Changed, Refused or TooLarge. changeSetting() adds the
 * callback, which runs only on Changed.
 */
#include "vantor/core/settings_table.h"

#include <array>
#include <cmath>

#include "vantor/base/fields.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/app.h"

namespace vantor {

namespace {

using K = SettingKind;
using S = SettingId;

// Where a member lives: `AT(options.picIp)` is a function from the live
// state to the address of app.options.picIp.
#define AT(member) [](App& a) -> SettingTarget { return &a.member; }
// Several flags share one int: each is on when the int equals its value, so failurePolicy 2 turns
// on FailureKeepPrevious only.
#define CHOICE(member, value) [](App& a) -> SettingTarget { return Choice{&a.member, value}; }

constexpr std::string_view kCommon = kSectionCommon;
constexpr std::string_view kMail = kSectionMail;
constexpr std::string_view kNoFile;

// setting(id) indexes this table directly, so entries must stay in SettingId order. Several
// entries share the "frmMain" control, and MainHeightJa and MainHeight both write geometry.height.
constexpr std::array kTable = {
    Setting{S::PicIp, kCommon, "PicIp", K::Text, "Text5", AT(options.picIp)},
    Setting{S::SheetSize, kCommon, "画像サイズ", K::SheetSize, "Text11",
            [](App& a) -> SettingTarget {
              return TextPair{&a.options.sheetHeight, &a.options.sheetWidth};
            }},
    Setting{S::RefreshTime, kCommon, "リフレッシュタイム", K::Text, "Text6", AT(options.refreshTime)},
    Setting{S::LogData, kCommon, "データを保存", K::Check, "Check1", AT(options.logData)},
    Setting{S::LogPath, kCommon, "データベースパス", K::Text, "Text7_2", AT(options.logPath)},
    Setting{S::TableName, kCommon, "テーブル名", K::Text, "Text8", AT(options.tableName)},
    Setting{S::SavePicture, kCommon, "更新と同時に画像も保存する", K::Check, "Check2", AT(options.savePicture)},
    Setting{S::PicturePath, kCommon, "画像の保存先", K::Text, "Text7_1", AT(options.picturePath), nullptr, 2},
    Setting{S::EventLog, kCommon, "イベントログの保存", K::Check, "Check8", AT(options.eventLog)},
    Setting{S::MailNotify, kCommon, "E-mailによる通知を行う", K::Check, "Check3", AT(options.mailNotify)},
    Setting{S::ToolBox, kCommon, "ツールボックス表示", K::Flag, "mnuToolBox", AT(view.toolBox)},
    Setting{S::MousePosition, kCommon, "マウスの位置表示", K::Flag, "mnuPoint", AT(view.mousePosition)},
    Setting{S::NumericValue, kCommon, "数値入力値", K::Text, "Text2", AT(toolBox.numericValue)},
    Setting{S::NumericUpper, kCommon, "数値入力上限", K::Text, "Text3_0", AT(toolBox.numericUpper)},
    Setting{S::NumericLower, kCommon, "数値入力下限", K::Text, "Text3_1", AT(toolBox.numericLower)},
    Setting{S::BackgroundPicture, kCommon, "表示画面に張り付けるピクチャファイル", K::Text, "Text7_0",
            AT(options.backgroundPicture)},
    Setting{S::UseBackgroundPicture, kCommon, "表示画面にピクチャファイルを張り付ける", K::Check, "Check4",
            AT(options.useBackgroundPicture),
            [](App& a) { a.setUseBackgroundPicture(a.options.useBackgroundPicture); }},
    Setting{S::ToolBoxOnTop, kCommon, "ツールボックスを前面に表示", K::Check, "Check9", AT(options.toolBoxOnTop),
            [](App& a) { a.setToolBoxOnTop(a.options.toolBoxOnTop); }},
    Setting{S::MainHeightJa, kCommon, "メインフォームの縦サイズ", K::Number, "frmMain", AT(geometry.height)},
    Setting{S::MainWidthJa, kCommon, "メインフォームの横サイズ", K::Number, "frmMain", AT(geometry.width)},
    Setting{S::MainWindowState, kCommon, "メインフォームのWindowstate", K::State, "frmMain", AT(geometry.state)},
    Setting{S::AutoLoadLast, kCommon, "起動時自動的に前回の設定内容を読み込む", K::Check, "Check5",
            AT(options.autoLoadLast)},
    Setting{S::CodeWindow, kCommon, "コードウィンドウの表示", K::Flag, "mnuCodeWindow", AT(view.codeWindow)},
    Setting{S::MainTop, kCommon, "メインフォーム_Top", K::Number, "frmMain", AT(geometry.top)},
    Setting{S::MainLeft, kCommon, "メインフォーム_Left", K::Number, "frmMain", AT(geometry.left)},
    Setting{S::MainHeight, kCommon, "メインフォーム_Height", K::Number, "frmMain", AT(geometry.height)},
    Setting{S::MainWidth, kCommon, "メインフォーム_Width", K::Number, "frmMain", AT(geometry.width)},
    Setting{S::SnapTo10, kCommon, "マウスで描画する際は10単位とする", K::Check, "Check10", AT(options.snapTo10)},
    Setting{S::TimeVisible, kCommon, "現在時刻を表示する", K::Flag, "mnuTimeVisible", AT(view.timeVisible)},
    Setting{S::FailureDoNothing, kCommon, "Picnicからデータが取得できなかった場合は何もしない", K::Flag, "Option2_0",
            CHOICE(options.failurePolicy, 0)},
    Setting{S::FailureRetry, kCommon, "Picnicからデータが取得できなかった場合はすぐにリトライ", K::Flag, "Option2_1",
            CHOICE(options.failurePolicy, 1)},
    Setting{S::FailureKeepPrevious, kCommon, "Picnicからデータが取得できなかった場合は前回のデータを反映", K::Flag,
            "Option2_2", CHOICE(options.failurePolicy, 2)},
    Setting{S::ZeroIsFailure, kCommon, "取得値が「0」の場合も取得できなかったと判定", K::Check, "Check11",
            AT(options.zeroIsFailure)},
    Setting{S::NextTimeVisible, kCommon, "次回計測時刻を表示", K::Flag, "mnuNextTimeVisible", AT(view.nextTimeVisible)},
    Setting{S::AddRemarks, kCommon, "最後に備考を追加する", K::Check, "Check12", AT(options.addRemarks)},

    Setting{S::MailFrom, kMail, "配信元", K::Text, "Text18", AT(options.mailFrom)},
    Setting{S::MailTo, kMail, "配信先リスト", K::Text, "Text10", AT(options.mailTo),
            [](App& a) { a.setMailTo(a.options.mailTo); }},
    Setting{S::SmtpServer, kMail, "SMTPサーバー", K::Text, "Text16", AT(options.smtpServer)},
    Setting{S::MailPitch, kMail, "送信最小ピッチ", K::Text, "Text17", AT(options.mailPitch)},

    Setting{S::LogFormat, kNoFile, "", K::Text, "Combo1", AT(options.logFormat)},
    Setting{S::RetryNoResponse, kNoFile, "", K::Check, "Check13", AT(options.retryNoResponse)},
};

#undef AT
#undef CHOICE

// setting(id) is kTable[id].
constexpr bool inIdOrder() {
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
  return true;
}
static_assert(inIdOrder(), "kTable lists the settings in the order of SettingId");

// The kinds' readings. Each gives nullopt for a text that is not a value of
// its kind; an empty text gives the kind's empty value.

std::optional<int> asCheck(std::string_view v) {
  if (v.empty()) return 0;
  // Accepts only a whole number of magnitude below 1e9, so the cast stays within int. The value is
  // rounded half-even and must lie in 0..2: "2" gives 2, while "3" or "x" gives nullopt.
  auto d = readNumber(v, NumberForm::Whole);
  // The negated comparison also refuses NaN.
  if (!d || !(std::fabs(*d) < 1e9)) return std::nullopt;
  const int n = static_cast<int>(roundHalfEven(*d, 0));
  if (n < 0 || n > 2) return std::nullopt;
  return n;
}

std::optional<bool> asFlag(std::string_view v) {
  if (v.empty()) return false;
  // ASCII letters are lowered, so "TRUE" and "True" read as true. Any other text must be a number,
  // nonzero meaning true: "-1" is true and "0" is false.
  std::string f(v);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (f == "true") return true;
  if (f == "false") return false;
  auto d = readNumber(v, NumberForm::Whole);
  if (!d || std::isnan(*d)) return std::nullopt;
  return *d != 0;
}

std::optional<double> asNumber(std::string_view v) {
  if (v.empty()) return 0.0;
  auto d = readNumber(v, NumberForm::Whole);
  // Infinities and NaN are refused.
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

template <typename T>
Stored assign(T& target, T value) {
  // Equal values report Same, so changeSetting() skips the callback.
  if (target == value) return Stored::Same;
  target = std::move(value);
  return Stored::Changed;
}

// A text read as a number: its number is read again when the text changes.
Stored assign(NumberText& target, std::string value) {
  if (target == value) return Stored::Same;
  target = std::move(value);
  return Stored::Changed;
}

// The text is "height,width". A missing width is not written, and the stored width (or 1 when
// whole() gives none) is used for the size check: "600" with a stored width of "800" checks 800 by
// 600 and stores only the height.
Stored storeSheetSize(TextPair size, std::string_view text) {
  if (text.empty()) return Stored::Refused;
  auto parts = splitFields(text, ',');
  auto h = readNumber(parts[0], NumberForm::Whole);
  if (!h) return Stored::Refused;
  auto w = parts.size() >= 2 ? readNumber(parts[1], NumberForm::Whole) : std::nullopt;
  const bool hasWidth = w.has_value();
  if (!hasWidth) w = size.second->whole().value_or(1);
  // A sheet that large would take gigabytes before anything is drawn.
  if (!sheetSizeAllowed(*w, *h)) return Stored::TooLarge;
  Stored height = assign(*size.first, std::move(parts[0]));
  Stored width = hasWidth ? assign(*size.second, std::move(parts[1])) : Stored::Same;
  // Changed when either half changed.
  return height == Stored::Changed || width == Stored::Changed ? Stored::Changed : Stored::Same;
}

}  // namespace

std::span<const Setting> settingsTable() { return kTable; }

const Setting& setting(SettingId id) { return kTable[static_cast<std::size_t>(id)]; }

const Setting* settingOfControl(std::string_view control) {
  // The first match wins, so "frmMain" finds MainHeightJa.
  for (const Setting& s : kTable)
    if (s.control == control) return &s;
  return nullptr;
}

std::string settingText(const App& app, const Setting& s) {
  // Only read through the target.
  const SettingTarget t = s.at(const_cast<App&>(app));
  switch (s.kind) {
    case K::Text:
      if (auto* n = std::get_if<NumberText*>(&t)) return (*n)->text();
      return *std::get<std::string*>(t);
    case K::Check:
    case K::State: return std::to_string(*std::get<int*>(t));
    case K::Flag: {
      // A Choice flag reads "True" only when its shared int holds its value.
      const bool on = std::holds_alternative<Choice>(t) ? *std::get<Choice>(t).member == std::get<Choice>(t).value
                                                        : *std::get<bool*>(t);
      return on ? "True" : "False";
    }
    case K::Number: return singleToText(*std::get<double*>(t));
    // A height of "600" and a width of "800" give "600,800".
    case K::SheetSize: return std::get<TextPair>(t).first->text() + "," + std::get<TextPair>(t).second->text();
  }
  return {};
}

Stored storeSetting(App& app, const Setting& s, std::string_view text) {
  const SettingTarget t = s.at(app);
  switch (s.kind) {
    case K::Text:
      if (auto* n = std::get_if<NumberText*>(&t)) return assign(**n, std::string(text));
      // Text settings store the raw text without any check.
      return assign(*std::get<std::string*>(t), std::string(text));
    case K::Check:
    case K::State: {
      auto v = asCheck(text);
      // A text outside 0..2 is Refused and leaves the field unchanged.
      return v ? assign(*std::get<int*>(t), *v) : Stored::Refused;
    }
    case K::Flag: {
      auto v = asFlag(text);
      if (!v) return Stored::Refused;
      // True selects this choice. False clears the int to -1 only when this choice was the one
      // selected, so loading "False" for the other choices keeps the selection: with failurePolicy
      // 1, FailureDoNothing "False" gives Same, while FailureRetry "False" sets -1.
      if (auto* c = std::get_if<Choice>(&t)) {
        if (*v) return assign(*c->member, c->value);
        return *c->member == c->value ? assign(*c->member, -1) : Stored::Same;
      }
      return assign(*std::get<bool*>(t), *v);
    }
    case K::Number: {
      auto v = asNumber(text);
      // An empty text stores 0.0.
      return v ? assign(*std::get<double*>(t), *v) : Stored::Refused;
    }
    case K::SheetSize: return storeSheetSize(std::get<TextPair>(t), text);
  }
  // Reached only for a kind outside the switch's cases.
  return Stored::Refused;
}

Stored changeSetting(App& app, const Setting& s, std::string_view text) {
  const Stored r = storeSetting(app, s, text);
  // A changed MailTo text, for example, is passed on through setMailTo.
  if (r == Stored::Changed && s.changed) s.changed(app);
  return r;
}

}  // namespace vantor
