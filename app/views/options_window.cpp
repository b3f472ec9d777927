/*
 * Builds the options dialog: five settings tabs and a historian tab, with most controls made by
 * binding_ from a SettingId and a caption. binding_.show() runs again after a browse button picks
 * a path, on refresh() and on closing with the button. refresh() updates the item editor,
 * condition editor and historian page before the bound controls. Both ways of closing only hide
 * the window, update the historian and emit closed(). The button also applies the sheet size
 * first, while the close box keeps the edit in progress by leaving its box.
 */
#include "options_window.h"
#include "twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "condition_editor_view.h"
#include "dialog_keys.h"
#include "historian_page.h"
#include "item_editor.h"
#include "option_controls.h"
#include "vantor/core/options_commands.h"
#include "vantor/core/view_menu.h"
#include "vantor/engine/engine.h"

namespace vantor {

namespace {

// A "参照" button.
QPushButton* browseButton(const char* name, const QString& what) {
  auto* b = new QPushButton("参照");
  b->setObjectName(name);
  b->setAccessibleName(what + " 参照");
  return b;
}

// A path box with its "参照" button on one line.
QHBoxLayout* pathLine(QLineEdit* box, QPushButton* browse) {
  auto* line = new QHBoxLayout;
  line->addWidget(box, 1);
  line->addWidget(browse);
  return line;
}

}  // namespace

OptionsWindow::OptionsWindow(Engine& engine, QWidget* parent)
    : QDialog(parent),
      app_(engine.app),
      conditionEditor_(engine.conditionEditor),
      binding_(engine.app, this),
      historian_(engine.historian) {
  setObjectName("frmOptions");
  setWindowTitle("ｵﾌﾟｼｮﾝ");

  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tbsOptions");
  layout->addWidget(tabs_, 1);

  items_ = new ItemEditorView(app_, engine.acquisition, binding_);
  // buildMailTab1 creates conditions_, so this array must be built before conditions_ is used
  // below; setAlarms on a null conditions_ would crash.
  QWidget* frames[] = {items_, buildOtherTab(), buildMailTab1(), buildMailTab2(), buildSaveTab()};
  static const char* const kTabs[] = {"計測項目", "その他", "E-Mail通知①", "E-Mail通知②", "データの保存"};
  // The loop count of 5 matches both frames and kTabs. Tab i is named "Frame1_i" and takes the
  // i-th caption.
  for (int i = 0; i < 5; ++i) {
    frames[i]->setObjectName(QString("Frame1_%1").arg(i));
    tabs_->addTab(frames[i], kTabs[i]);
  }
  conditions_->setAlarms(&engine);
  // The central historian's page, after the program's own.
  historianPage_ = new HistorianPage(app_, historian_);
  historianPage_->setObjectName("Frame1_5");
  tabs_->addTab(historianPage_, "ヒストリアン");

  auto* ok = new QPushButton("閉じる", this);
  ok->setObjectName("cmdOK");
  connect(ok, &QPushButton::clicked, this, [this] { closeWithOk(); });
  layout->addWidget(ok, 0, Qt::AlignRight);
  noDefaultButton(this);

  // 8535 x 8155 twips, centred on the screen.
  resize(twipsToPixels(this, 8535), twipsToPixels(this, 8155));
  // Moves the window so its centre sits on the centre of the screen's free area. This is skipped
  // when the dialog has no screen.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

QWidget* OptionsWindow::buildOtherTab() {
  auto* frame = new QWidget;
  auto* column = new QVBoxLayout(frame);

  // The boxes sit in the blanks of their captions.
  column->addWidget(new CaptionWithBoxes("リフレッシュタイム 　  　　　　　秒",
                                         {binding_.lineEdit(SettingId::RefreshTime, "リフレッシュタイム 秒")}));
  QLineEdit* height = binding_.pairLineEdit(SettingId::SheetSize, 0, "描画シートサイズ 縦");
  QLineEdit* width = binding_.pairLineEdit(SettingId::SheetSize, 1, "描画シートサイズ 横");
  // The two runs take the boxes in vector order: the height box after "縦" and the width box after
  // "横".
  column->addWidget(new CaptionWithBoxes("描画シートサイズ　縦　 　　　　　横", {height, width}));

  auto* picture = binding_.checkBox(SettingId::UseBackgroundPicture, "描画シートにピクチャを張る");
  column->addWidget(picture);
  auto* browse = browseButton("Command2_0", "描画シートに張るピクチャファイル");
  connect(browse, &QPushButton::clicked, this, [this] {
    // Only a successful browse refreshes the controls, so the path box shows the chosen file.
    if (browseBackgroundPicture(app_)) binding_.show();
  });
  column->addLayout(
      pathLine(binding_.lineEdit(SettingId::BackgroundPicture, "描画シートに張るピクチャファイル"), browse));

  column->addWidget(binding_.checkBox(SettingId::AutoLoadLast, "起動時に前回の計測設定ファイルを読み込む"));
  column->addWidget(binding_.checkBox(SettingId::EventLog, "イベントログを保存"));
  column->addWidget(binding_.checkBox(SettingId::ToolBoxOnTop, "ツールボックスを前面に表示"));
  column->addWidget(binding_.checkBox(SettingId::SnapTo10, "マウスで描画する際は10単位とする"));

  // The three radio buttons share this group box as their parent, so Qt makes them mutually
  // exclusive.
  auto* failure = new QGroupBox("Picnicからデータが取得できなかった場合");
  failure->setObjectName("Frame4");
  auto* choices = new QVBoxLayout(failure);
  choices->addWidget(binding_.radioButton(SettingId::FailureDoNothing, "何もしない"));
  choices->addWidget(binding_.radioButton(SettingId::FailureRetry, "すぐにリトライ"));
  choices->addWidget(binding_.radioButton(SettingId::FailureKeepPrevious, "前回のデータを反映"));
  choices->addWidget(binding_.checkBox(SettingId::ZeroIsFailure, "取得値が「0」の場合も取得できなかったと判定"));
  column->addWidget(failure);
  column->addStretch(1);
  return frame;
}

QWidget* OptionsWindow::buildMailTab1() {
  auto* frame = new QWidget;
  auto* column = new QVBoxLayout(frame);
  column->addWidget(binding_.checkBox(SettingId::MailNotify, "E-mailによる通知を行う"));
  QLineEdit* pitch = binding_.lineEdit(SettingId::MailPitch, "送信最小ピッチ 分");
  // The box and its arrows are wrapped in one widget, so CaptionWithBoxes sets them together into
  // the caption's single run.
  auto* pitchBox = new QWidget;
  auto* line = new QHBoxLayout(pitchBox);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  // The arrows keep the pitch between 0 and 1440 minutes.
  auto* upDown = new UpDown(pitch, 0, 1440);
  upDown->setObjectName("UpDown1");
  upDown->upButton()->setAccessibleName("送信最小ピッチを増やす");
  upDown->downButton()->setAccessibleName("送信最小ピッチを減らす");
  line->addWidget(pitch, 1);
  line->addWidget(upDown);
  column->addWidget(new CaptionWithBoxes("送信最小ピッチ     　　　　　　分", {pitchBox}));
  // The constructor uses conditions_ after this tab is built, to give it the engine's alarms.
  conditions_ = new ConditionEditorView(conditionEditor_);
  conditions_->setObjectName("conditionEditor");
  column->addWidget(conditions_, 1);
  return frame;
}

QWidget* OptionsWindow::buildMailTab2() {
  auto* frame = new QWidget;
  auto* form = new QFormLayout(frame);
  // Each row is a bound text box whose label is its buddy and uses the same caption as the box's
  // accessible name.
  for (auto [id, caption] : {std::pair{SettingId::MailFrom, "送信元メールアドレス"},
                             {SettingId::MailTo, "配信先メールアドレス"},
                             {SettingId::SmtpServer, "使用するSMTPサーバー"}}) {
    QLineEdit* box = binding_.lineEdit(id, caption);
    auto* label = new QLabel(caption);
    label->setBuddy(box);
    form->addRow(label, box);
  }
  // The test mail goes out with the settings above.
  auto* send = new QPushButton("メール送信テスト");
  send->setObjectName("cmdTestSendSettings");
  connect(send, &QPushButton::clicked, this, [this] { conditionEditor_.testSendSettings(); });
  auto* line = new QHBoxLayout;
  line->addStretch(1);
  line->addWidget(send);
  form->addRow(line);
  return frame;
}

QWidget* OptionsWindow::buildSaveTab() {
  auto* frame = new QWidget;
  auto* form = new QFormLayout(frame);
  form->addRow(binding_.checkBox(SettingId::LogData, "計測項目の値を保存"));
  QStringList formats;
  // The combo lists the format names in kLogFormats' order, converted from UTF-8.
  for (const auto& f : kLogFormats) formats << QString::fromUtf8(f.name.data(), static_cast<qsizetype>(f.name.size()));
  form->addRow("保存形式", binding_.comboBox(SettingId::LogFormat, "保存形式", formats));
  auto* browseLog = browseButton("Command2_2", "保存場所");
  connect(browseLog, &QPushButton::clicked, this, [this] {
    if (browseLogFile(app_)) binding_.show();
  });
  form->addRow("保存場所", pathLine(binding_.lineEdit(SettingId::LogPath, "保存場所"), browseLog));
  form->addRow("テーブル名", binding_.lineEdit(SettingId::TableName, "テーブル名"));
  form->addRow(binding_.checkBox(SettingId::SavePicture, "更新と同時に描画シートも保存する"));
  auto* browsePicture = browseButton("Command2_1", "描画シートの保存場所");
  connect(browsePicture, &QPushButton::clicked, this, [this] {
    if (browsePicturePath(app_)) binding_.show();
  });
  form->addRow("保存場所", pathLine(binding_.lineEdit(SettingId::PicturePath, "描画シートの保存場所"), browsePicture));
  form->addRow(binding_.checkBox(SettingId::AddRemarks, "最後に備考を追加する"));
  // Labels of the rows: their boxes are the buddies.
  for (int r = 0; r < form->rowCount(); ++r) {
    auto* label = qobject_cast<QLabel*>(
        form->itemAt(r, QFormLayout::LabelRole) ? form->itemAt(r, QFormLayout::LabelRole)->widget() : nullptr);
    QLayoutItem* field = form->itemAt(r, QFormLayout::FieldRole);
    if (!label || !field) continue;
    QWidget* box = field->widget() ? field->widget() : field->layout()->itemAt(0)->widget();
    label->setBuddy(box);
  }
  return frame;
}

QTableWidget* OptionsWindow::grid() const { return items_->grid(); }

void OptionsWindow::refresh() {
  items_->refresh();
  conditions_->refresh();
  historianPage_->refresh();
  binding_.show();
}

void OptionsWindow::loadOptionsWindow() {
  // Shows and hides the window once without leaving it visible, then clears any minimised or
  // maximised state before the contents are refreshed.
  show();
  hide();
  setWindowState(Qt::WindowNoState);
  refresh();
}

void OptionsWindow::webValueShown(const std::string& value) {
  // Kept in webValue_ and passed on to the item editor for display.
  webValue_ = value;
  items_->showWebValue(value);
}

void OptionsWindow::closeWithOk() {
  // The sheet size is applied before binding_.show(), so the controls show the values after it is
  // applied.
  applyOptionsSheetSize(app_);
  binding_.show();
  hide();
  historian_.update();
  emit closed();
}

void OptionsWindow::closeEvent(QCloseEvent* e) {
  // The close box hides the window; the sheet keeps its size. An edit in
  // progress is kept as if its box had been left.
  e->ignore();
  items_->leaveFocusedBox();
  hide();
  historian_.update();
  // Both closing paths end with the same signal, so listeners treat the button and the close box
  // alike.
  emit closed();
}

}  // namespace vantor
