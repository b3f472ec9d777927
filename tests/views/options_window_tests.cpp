#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "fake_sender.h"
#include "fakes.h"
#include "window_fixture.h"
#include "sim_launcher.h"
#include "vantor/board/modbus_board.h"
#include "item_editor.h"
#include "main_window.h"
#include "option_controls.h"
#include "options_driver.h"
#include "options_window.h"
#include "vantor/core/options_commands.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/core/settings_table.h"

using namespace vantor;
using test::screenshots;

namespace {

const QString kPort0 = "Port0 電圧(PinNumber:1-26)";
const QString kPort5 = "Port5 温度(基盤上のセンサー)";

// A started program in an empty folder: the main window over a real engine,
// with the message boxes and file dialogs answered by a script and the mail
// library's SendMail by a fake.
struct Sender {
  test::FakeSender sender;
};
struct Program : Sender, test::WindowFixture, test::OptionsDriver {
  Program() : test::WindowFixture(&sender) {
    attach(w);
    start();
  }
};

struct OptionsWindowTest : ::testing::Test, Program {
  OptionsWindowTest() { openOptions(); }
};

}  // namespace

TEST_F(OptionsWindowTest, TabsControlsAndTheirCaptions) {
  EXPECT_TRUE(opt->isVisible());
  EXPECT_FALSE(w.isEnabled());
  EXPECT_EQ(opt->windowTitle().toStdString(), "ｵﾌﾟｼｮﾝ");
  auto* tabs = find<QTabWidget>("tbsOptions");
  QStringList names;
  for (int i = 0; i < tabs->count(); ++i) names << tabs->tabText(i) + "=" + tabs->widget(i)->objectName();
  EXPECT_EQ(names.join(" ").toStdString(),
            "計測項目=Frame1_0 その他=Frame1_1 E-Mail通知①=Frame1_2 E-Mail通知②=Frame1_3 データの保存=Frame1_4 "
            "ヒストリアン=Frame1_5");
  EXPECT_EQ(tabs->currentIndex(), 0);

  // Every caption as it is written, blanks included.
  QStringList captions;
  for (auto* l : opt->findChildren<QLabel*>()) captions << l->text();
  for (auto* b : opt->findChildren<QAbstractButton*>()) captions << b->text();
  for (auto* g : opt->findChildren<QGroupBox*>()) captions << g->title();
  for (const char* c : {"リフレッシュタイム 　  　　　　　秒",
                        "描画シートサイズ　縦　 　　　　　横",
                        "送信最小ピッチ     　　　　　　分",
                        "描画シートにピクチャを張る",
                        "参照",
                        "起動時に前回の計測設定ファイルを読み込む",
                        "イベントログを保存",
                        "ツールボックスを前面に表示",
                        "マウスで描画する際は10単位とする",
                        "Picnicからデータが取得できなかった場合",
                        "何もしない",
                        "すぐにリトライ",
                        "前回のデータを反映",
                        "取得値が「0」の場合も取得できなかったと判定",
                        "E-mailによる通知を行う",
                        "送信元メールアドレス",
                        "配信先メールアドレス",
                        "使用するSMTPサーバー",
                        "計測項目の値を保存",
                        "保存形式",
                        "保存場所",
                        "テーブル名",
                        "更新と同時に描画シートも保存する",
                        "最後に備考を追加する",
                        "PicnicのIPアドレス",
                        "更新",
                        "行追加",
                        "行削除",
                        "検索キーワード",
                        "スキップ文字数",
                        "取得文字数",
                        "応答が無い場合は再トライする",
                        "条件名",
                        "計測項目",
                        "条件",
                        "基準値",
                        "題名",
                        "内容",
                        "新規追加",
                        "削除",
                        "適用",
                        "テスト表示",
                        "...",
                        "閉じる"})
    EXPECT_TRUE(captions.contains(QString(c))) << c;
  EXPECT_EQ(captions.count("メール送信テスト"), 2);  // beside the settings and beside the conditions
  QStringList comparisons;
  for (int i = 0; i < find<QComboBox>("Combo7")->count(); ++i) comparisons << find<QComboBox>("Combo7")->itemText(i);
  EXPECT_EQ(comparisons.join("|").toStdString(), "以上|同じ|以下");
  EXPECT_EQ(find<QLineEdit>("Text15")->text().toStdString(), "3");

  // Every setting has its control, by object name.
  for (const Setting& s : settingsTable()) {
    const QString control = QString::fromUtf8(s.control.data(), static_cast<qsizetype>(s.control.size()));
    if (control.startsWith("mnu") || control == "frmMain" || control == "Text2" || control.startsWith("Text3_"))
      continue;
    const QString name = s.id == SettingId::SheetSize ? "Text11_0" : control;
    EXPECT_NE(opt->findChild<QWidget*>(name), nullptr) << name.toStdString();
  }
  EXPECT_NE(opt->findChild<QWidget*>("Text11_1"), nullptr);
  for (const char* name :
       {"MSFlexGrid1", "Text1",      "Combo2",     "Text2",    "Text3",      "Text4",      "Combo1_0", "Text5",
        "Text19_0",    "Text19_1",   "Text19_2",   "Text19_3", "Command8_0", "Command8_1", "cmdOK",    "cmdUpdate",
        "Command2_0",  "Command2_1", "Command2_2", "Frame2_0", "Frame2_4",   "mnuMain",    "UpDown1",  "List2",
        "Text12",      "Combo3",     "Combo7",     "Text15",   "Text20",     "Text21"})
    EXPECT_NE(opt->findChild<QObject*>(name), nullptr) << name;
  const char* labels[] = {"式", "Port", "値", "略名", "デバイス", "項目"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(find<QLabel>(QString("Label1_%1").arg(i).toUtf8().constData())->text().toStdString(), labels[i]);
  QStringList devices, ports;
  for (int i = 0; i < find<QComboBox>("Combo2")->count(); ++i) devices << find<QComboBox>("Combo2")->itemText(i);
  for (int i = 0; i < find<QComboBox>("Combo1_0")->count(); ++i) ports << find<QComboBox>("Combo1_0")->itemText(i);
  EXPECT_EQ(devices.join("|").toStdString(), "PicNic|式|数値入力|WebText");
  EXPECT_EQ(ports.join("|").toStdString(), "|" + kPort0.toStdString() +
                                               "|Port1 電圧(PinNumber:2-25)|Port2 電圧(PinNumber:3-24)|Port3 "
                                               "電圧(PinNumber:4-23)|" +
                                               kPort5.toStdString());
  EXPECT_EQ(find<QLineEdit>("Text19_1")->text().toStdString(), "[米ドル円]");
  EXPECT_EQ(find<QLineEdit>("Text19_2")->text().toStdString(), "6");
  EXPECT_EQ(find<QLineEdit>("Text19_3")->text().toStdString(), "15");
  const QStringList header = {"", "ID", "項目", "デバイス", "略名", "値"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(opt->grid()->horizontalHeaderItem(c)->text(), header[c]);

  // Every input control carries its caption as accessible name.
  for (QWidget* c : opt->findChildren<QWidget*>()) {
    if (!qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c) && !qobject_cast<QAbstractButton*>(c) &&
        !qobject_cast<QTableWidget*>(c) && !qobject_cast<QListWidget*>(c) && !qobject_cast<QPlainTextEdit*>(c))
      continue;
    // The tab strip's scroll arrows and the grid's corner: no input.
    if ((c->parent() && c->parent()->inherits("QTabBar")) || c->inherits("QTableCornerButton")) continue;
    EXPECT_FALSE(c->accessibleName().isEmpty() &&
                 !(qobject_cast<QAbstractButton*>(c) && !qobject_cast<QAbstractButton*>(c)->text().isEmpty()))
        << c->metaObject()->className() << " " << c->objectName().toStdString() << " in "
        << (c->parent() ? c->parent()->metaObject()->className() : "");
  }

  // "ツールボックスを前面に表示" keeps the tool box above the other windows.
  auto* toolBox = w.findChild<QDialog*>("Dialog");
  showTab(1);
  click("Check9");
  EXPECT_TRUE(toolBox->windowFlags() & Qt::WindowStaysOnTopHint);
  click("Check9");
  EXPECT_FALSE(toolBox->windowFlags() & Qt::WindowStaysOnTopHint);

  // The up-down control counts the box's number as typing does.
  showTab(2);
  auto* pitch = find<QLineEdit>("Text17");
  QTest::mouseClick(find<UpDown>("UpDown1")->upButton(), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(app.options.mailPitch, "2");
  EXPECT_EQ(pitch->text().toStdString(), "2");
  screenshots(opt, "empty");
}

TEST_F(OptionsWindowTest, CloseAppliesTheSheetSizeTheCloseBoxDoesNot) {
  auto* sheet = w.findChild<QWidget*>("Picture1");
  auto* caption = w.findChild<QLabel*>("Label5");
  showTab(1);
  ASSERT_EQ(find<QTabWidget>("tbsOptions")->currentWidget()->objectName().toStdString(), "Frame1_1");

  // The close box: the boxes keep what was typed, the sheet its size.
  type("Text11_0", "300");
  type("Text11_1", "400");
  opt->close();
  EXPECT_FALSE(opt->isVisible());
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(sheet->size(), QSize(500, 500));
  EXPECT_EQ(caption->text().toStdString(), "描画シートサイズ 500 , 500 ");
  EXPECT_EQ(app.options.sheetHeight, "300");

  // "閉じる": a sheet 300 high and 400 wide, the caption under its lower right corner.
  openOptions();
  EXPECT_EQ(find<QTabWidget>("tbsOptions")->currentIndex(), 1);  // the tab in front survives hiding
  click("cmdOK");
  EXPECT_FALSE(opt->isVisible());
  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(sheet->size(), QSize(400, 300));
  EXPECT_EQ(caption->text().toStdString(), "描画シートサイズ 300 , 400 ");
  EXPECT_EQ(caption->y(), sheet->y() + sheet->height());
  EXPECT_EQ(caption->x() + caption->width(), sheet->x() + sheet->width());

  // A sheet narrower than its caption: the caption goes to the left edge.
  openOptions();
  type("Text11_1", "50");
  click("cmdOK");
  EXPECT_EQ(sheet->width(), 50);
  EXPECT_EQ(caption->x(), 0);

  // Not a number: a message, the old size, and the boxes show it again.
  openOptions();
  type("Text11_0", "abc");
  click("cmdOK");
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].title, "描画シート設定エラー");
  EXPECT_EQ(sheet->size(), QSize(50, 300));
  EXPECT_EQ(find<QLineEdit>("Text11_0")->text().toStdString(), "300");
  EXPECT_EQ(caption->text().toStdString(), "描画シートサイズ 300 , 50 ");
}

TEST_F(OptionsWindowTest, TheItemEditorByClicks) {
  auto* grid = opt->grid();
  auto* remove = find<QPushButton>("Command8_1");
  auto* frames = find<QStackedWidget>("Frame2");
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_FALSE(remove->isEnabled());

  // "行追加": a row with ID 1 and the marker; the new row's frame.
  click("Command8_0");
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(cell(1, 0), "*");
  EXPECT_EQ(cell(1, 1), "1");
  EXPECT_EQ(app.items[0].text(), "1\t\t\t\t\t");
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_EQ(frames->currentWidget()->objectName().toStdString(), "Frame2_0");

  // A name, then a device: its frame; leaving the list commits it.
  app.toolBox.numericValue = "12";
  type("Text1", "入力");
  choose("Combo2", "数値入力");
  EXPECT_EQ(frames->currentWidget()->objectName().toStdString(), "Frame2_3");
  click("Text2");  // leaves the device list
  EXPECT_EQ(app.items[0].text(), "1\t入力\t数値入力\t\t12\t");
  EXPECT_EQ(cell(1, 2), "入力");
  EXPECT_EQ(cell(1, 3), "数値入力");
  EXPECT_EQ(cell(1, 5), "12");
  EXPECT_EQ(find<QLineEdit>("Text3")->text().toStdString(), "12");

  // A second row by the pop-up menu of the right mouse button; a 式 with its value at once.
  // The right button's press reaches the grid as its context menu event.
  QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(20, 100), grid->viewport()->mapToGlobal(QPoint(20, 100)));
  QApplication::sendEvent(grid->viewport(), &press);
  auto* menu = find<QMenu>("mnuMain");
  ASSERT_TRUE(menu->isVisible());
  QStringList entries;
  for (QAction* a : menu->actions()) entries << a->objectName() + "=" + a->text();
  EXPECT_EQ(entries.join(" ").toStdString(), "mnuAddLine=行の追加 mnuDelLine=行の削除");
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->property("tag").toString().toStdString(), "2");
  EXPECT_EQ(cell(1, 0), "");
  EXPECT_EQ(cell(2, 0), "*");
  type("Text1", "倍");
  type("Text2", "D");
  choose("Combo2", "式");
  ASSERT_TRUE(find<QLineEdit>("Text4")->isVisible());
  type("Text4", "2*3");
  click("Text1");
  EXPECT_EQ(app.items[1].text(), "2\t倍\t式\tD\t6\t2*3");
  EXPECT_EQ(cell(2, 5), "6");

  // The header greys the editor and hides frames 0 and 1; a row brings its fields back.
  QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(grid->horizontalHeader()->sectionViewportPosition(2) + 5, 5));
  EXPECT_FALSE(find<QLabel>("Label1_5")->isEnabled());
  EXPECT_FALSE(find<QWidget>("Frame2_0")->isVisible());
  EXPECT_FALSE(find<QWidget>("Frame2_1")->isVisible());
  EXPECT_NE(find<QLineEdit>("Text1")->palette().color(QPalette::Base),
            find<QLineEdit>("Text3")->palette().color(QPalette::Base));
  clickRow(1);
  EXPECT_TRUE(find<QLabel>("Label1_5")->isEnabled());
  EXPECT_EQ(find<QLineEdit>("Text1")->text().toStdString(), "入力");
  EXPECT_EQ(find<QComboBox>("Combo2")->currentText().toStdString(), "数値入力");
  EXPECT_EQ(cell(1, 0), "*");
  EXPECT_EQ(cell(2, 0), "");

  // "行削除" twice: the header row stays, the editor greys, the button disables itself.
  click("Command8_1");
  clickRow(1);
  click("Command8_1");
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_EQ(app.items.size(), 0);
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_FALSE(find<QLabel>("Label1_5")->isEnabled());
  EXPECT_TRUE(ui.shown.empty());
  screenshots(opt, "editor");

  // The close box while a name is typed: the name is kept.
  click("Command8_0");
  type("Text1", "途中");
  opt->close();
  EXPECT_EQ(app.items[0].name(), "途中");
  openOptions();
  click("Command8_1");
  // With no row marked a device choice only switches the frame.
  choose("Combo2", "WebText");
  click("Text19_0");
  EXPECT_EQ(frames->currentWidget()->objectName().toStdString(), "Frame2_4");
  EXPECT_EQ(app.items.size(), 0);
  screenshots(opt, "web");
}

namespace {

// The options window on its tab "E-Mail通知①" over two items.
struct MailTabTest : OptionsWindowTest {
  MailTabTest() {
    app.items.append(ItemRecord::parse("1\t温度\t式\t\t31.5\t\t"));
    app.items.append(ItemRecord::parse("2\t湿度\t式\t\t40\t\t"));
    app.showState();
    showTab(2);
  }
  QListWidget* list() { return find<QListWidget>("List2"); }
  QStringList listed() {
    QStringList out;
    for (int i = 0; i < list()->count(); ++i) out << list()->item(i)->text();
    return out;
  }
  void clickEntry(int row) {
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(list()->item(row)).center());
  }
  // Clicks into the content box and types, a line break by the Return key.
  void typeContent(const QString& text) {
    click("Text21");
    auto* box = find<QPlainTextEdit>("Text21");
    ASSERT_TRUE(box->hasFocus());
    box->selectAll();
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, c == '\n' ? Qt::Key_Return : 0, Qt::NoModifier,
                      c == '\n' ? QString() : QString(c));
      QApplication::sendEvent(box, &press);
    }
  }
  void fill(const QString& name, const QString& item, const QString& reference, const QString& comparison,
            const QString& subject, const QString& content) {
    type("Text12", name);
    choose("Combo3", item);
    type("Text15", reference);
    choose("Combo7", comparison);
    type("Text20", subject);
    typeContent(content);
  }
  std::string text(const char* name) { return find<QLineEdit>(name)->text().toStdString(); }
  const std::vector<std::string>& conditions() { return app.options.mailConditions; }
};

}  // namespace

TEST_F(MailTabTest, TheConditionEditorByClicks) {
  // "新規追加": the list shows the name, the template holds the content and CR LF.
  fill("高温", "温度", "30", "以上", "高温注意", "温度は'温度'度です\n確認してください");
  click("cmdAddCondition");
  EXPECT_EQ(listed(), QStringList{"高温"});
  EXPECT_EQ(conditions(), (std::vector<std::string>{"高温,温度,30,以上,高温注意"}));
  EXPECT_EQ(test::slurp(dir.file("高温注意.msg")), toCp932("温度は'温度'度です\r\n確認してください\r\n"));
  EXPECT_EQ(list()->currentRow(), 0);
  EXPECT_TRUE(ui.shown.empty());

  // The same name again, and an empty one: refused, nothing changes.
  for (const QString& name : {QString("高温"), QString()}) {
    type("Text12", name);
    click("cmdAddCondition");
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().text, "すでに同じ名前の条件が設定されています");
  }
  EXPECT_EQ(listed(), QStringList{"高温"});
  EXPECT_EQ(conditions().size(), 1u);

  fill("低湿", "湿度", "10", "以下", "低湿注意", "湿度'湿度'");
  click("cmdAddCondition");
  EXPECT_EQ(listed(), (QStringList{"高温", "低湿"}));
  EXPECT_EQ(list()->currentRow(), 1);

  // Selecting an entry fills the fields.
  clickEntry(0);
  EXPECT_EQ(text("Text12"), "高温");
  EXPECT_EQ(find<QComboBox>("Combo3")->currentText().toStdString(), "温度");
  EXPECT_EQ(text("Text15"), "30");
  EXPECT_EQ(find<QComboBox>("Combo7")->currentText().toStdString(), "以上");
  EXPECT_EQ(text("Text20"), "高温注意");
  EXPECT_EQ(find<QPlainTextEdit>("Text21")->toPlainText().toStdString(), "温度は'温度'度です\n確認してください\n");

  // "適用": the condition takes the fields, the list keeps its text.
  type("Text15", "31");
  choose("Combo7", "同じ");
  type("Text12", "改名");
  click("cmdApplyCondition");
  EXPECT_EQ(conditions(), (std::vector<std::string>{"改名,温度,31,同じ,高温注意", "低湿,湿度,10,以下,低湿注意"}));
  EXPECT_EQ(listed(), (QStringList{"高温", "低湿"}));

  // "テスト表示": the subject and the content box with the item's value put in.
  click("cmdTestDisplay");
  EXPECT_EQ(ui.shown.back().text, "題名：高温注意\r\n内容：温度は31.5度です\r\n確認してください\r\n");
  EXPECT_EQ(ui.shown.back().title, "");

  // "メール送信テスト" beside the conditions: the selected condition's mail,
  // holding or not, from its template (the box's content and CR LF).
  const std::string body = "温度は31.5度です\r\n確認してください\r\n\r\n";
  sender.plan({{true, ""}, {true, "553 no such user"}});
  click("cmdTestSendCondition");
  engine.notifier.finish();
  ASSERT_EQ(sender.calls().size(), 1u);
  EXPECT_EQ(sender.calls()[0].subject, "高温注意");
  EXPECT_EQ(sender.calls()[0].body, body);
  EXPECT_EQ(ui.shown.back().text, "E-mailは送られました\r\n\r\n送信内容\r\n" + body);
  EXPECT_EQ(ui.shown.back().title, "E-Mail通知");
  EXPECT_EQ(ui.shown.back().icon, Icon::Information);
  click("cmdTestSendCondition");
  engine.notifier.finish();
  EXPECT_EQ(ui.shown.back().text, "問題が発生したため、E-Mailは送る事ができませんでした");
  EXPECT_EQ(ui.shown.back().icon, Icon::Error);

  // "メール送信テスト" beside the mail settings, with two recipients.
  showTab(3);
  type("Text18", "vantor@example.com");
  type("Text10", "a@example.com,b@example.com");
  type("Text16", "127.0.0.1");
  sender.plan({{true, ""}, {true, "553 no such user"}});
  click("cmdTestSendSettings");
  engine.notifier.finish();
  ASSERT_EQ(sender.calls().size(), 3u);
  EXPECT_EQ(sender.calls()[2], (MailArgs{"127.0.0.1", "a@example.com\tb@example.com", "vantor@example.com", "Vantor",
                                         "このメールはVantorのメール送信テスト機能によって送信されました", ""}));
  EXPECT_EQ(ui.shown.back().text, "E-mailは送られました");
  EXPECT_EQ(ui.shown.back().title, "E-Mail通知");
  EXPECT_EQ(ui.shown.back().icon, Icon::Information);
  click("cmdTestSendSettings");
  engine.notifier.finish();
  EXPECT_EQ(ui.shown.back().text, "問題が発生したため、E-Mailは送る事ができませんでした\r\n\r\n553 no such user");
  EXPECT_EQ(ui.shown.back().icon, Icon::Error);
  showTab(2);
  screenshots(opt, "conditions");

  // "...": a template file fills the subject and the content.
  test::TempDir other;
  ASSERT_TRUE(writeBytesAtomic(other.file("警報.msg"), toCp932("中身\r\n")));
  ui.files.push_back(other.file("警報.msg"));
  click("cmdOpenTemplate");
  EXPECT_EQ(ui.dialogs.back(), "open|*.msg(メッセージテンプレートファイル)|*.msg|" + dir.path());
  EXPECT_EQ(text("Text20"), "警報");
  EXPECT_EQ(find<QPlainTextEdit>("Text21")->toPlainText().toStdString(), "中身\n");

  // "削除" keeps list and conditions in step, clears the fields, leaves the template.
  click("cmdDeleteCondition");
  EXPECT_EQ(listed(), QStringList{"低湿"});
  EXPECT_EQ(conditions(), (std::vector<std::string>{"低湿,湿度,10,以下,低湿注意"}));
  EXPECT_EQ(text("Text12") + text("Text15") + text("Text20"), "");
  EXPECT_EQ(find<QComboBox>("Combo3")->currentIndex(), -1);
  EXPECT_EQ(find<QComboBox>("Combo7")->currentIndex(), -1);
  EXPECT_TRUE(find<QPlainTextEdit>("Text21")->toPlainText().isEmpty());
  EXPECT_FALSE(find<QPushButton>("cmdDeleteCondition")->isEnabled());
  EXPECT_TRUE(fileExists(dir.file("高温注意.msg")));
  clickEntry(0);
  click("cmdDeleteCondition");
  EXPECT_TRUE(listed().isEmpty());
  EXPECT_TRUE(conditions().empty());
  fill("再", "温度", "1", "以上", "再件", "x");
  click("cmdAddCondition");
  EXPECT_EQ(listed(), QStringList{"再"});
  EXPECT_EQ(conditions(), (std::vector<std::string>{"再,温度,1,以上,再件"}));
}

TEST_F(MailTabTest, TheItemBoxWarnsWhenTheConditionsItemIsGone) {
  app.options.mailConditions = {"高温,温度,30,以上,高温注意"};
  app.options.mailConditionNames = {"高温"};
  app.showState();
  clickEntry(0);
  app.items.setField(0, kFieldName, "気温");
  click("Combo3");
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "条件に設定されている計測項目がありません。再度選択しなおしてください。");
  EXPECT_EQ(ui.shown[0].icon, Icon::Warning);
  auto* box = find<QComboBox>("Combo3");
  box->hidePopup();
  EXPECT_TRUE(box->hasFocus());
  EXPECT_EQ(box->currentIndex(), -1);
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items, (QStringList{"気温", "湿度"}));
  // Coming back to the box: nothing to warn about any more.
  click("Text12");
  click("Combo3");
  box->hidePopup();
  EXPECT_EQ(ui.shown.size(), 1u);
}

TEST_F(MailTabTest, ComparisonsOfOlderFilesAreShown) {
  app.options.mailConditions = {"旧,温度,25,True,旧件名", "低,温度,5,False,低件名", "変,温度,5,超,変件名"};
  app.options.mailConditionNames = {"旧", "低", "変"};
  app.showState();
  EXPECT_EQ(listed(), (QStringList{"旧", "低", "変"}));
  auto* comparison = find<QComboBox>("Combo7");
  clickEntry(0);
  EXPECT_EQ(comparison->currentText().toStdString(), "以上");
  clickEntry(1);
  EXPECT_EQ(comparison->currentText().toStdString(), "以下");
  clickEntry(2);  // none of the choices: shown as it is
  EXPECT_EQ(comparison->currentIndex(), -1);
  EXPECT_EQ(comparison->placeholderText().toStdString(), "超");
  // A load that replaced the conditions leaves none selected.
  app.options.mailConditions = {"新,温度,1,以上,新"};
  app.options.mailConditionNames = {"新"};
  app.showState();
  EXPECT_EQ(listed(), QStringList{"新"});
  EXPECT_EQ(list()->currentRow(), -1);
  EXPECT_FALSE(find<QPushButton>("cmdApplyCondition")->isEnabled());
}

// The demo setup built through the windows alone: two board items on
// 127.0.0.1 (the board simulator), a 式 item, a 数値入力 item and logging;
// saved with 保存, loaded into a fresh program with 読込 and measured.
TEST(DemoSetup, BuiltThroughTheWindowsSavedLoadedAndMeasured) {
  boardsim::Launcher sim;
  ASSERT_TRUE(sim.start({BOARDSIM_PATH, "--listen", "127.0.0.1:0", "-s", "0=const:512", "-s", "5=const:51"}))
      << sim.output();
  ModbusBoardSettings settings;
  settings.port = sim.port();
  ModbusBoardControl board(settings);
  test::TempDir files;
  const std::string pnm = files.file("demo.pnm"), db = files.file("demo.db");
  {
    Program a;
    a.engine.acquisition.setBoard(&board);
    a.app.toolBox.numericValue = "5";  // the tool box's numeric input
    a.openOptions();

    a.click("Command8_0");
    a.type("Text1", "電圧");
    a.type("Text2", "V");
    a.choose("Combo2", "PicNic");
    a.type("Text5", "127.0.0.1");  // leaves the device list: no port yet, nothing is read
    a.choose("Combo1_0", kPort0);  // the port: read at once
    EXPECT_EQ(a.cell(1, 5), "2.502");

    a.click("Command8_0");
    a.type("Text1", "温度");
    a.choose("Combo2", "PicNic");
    a.choose("Combo1_0", kPort5);
    EXPECT_EQ(a.cell(2, 5), "24.9");

    a.click("Command8_0");
    a.type("Text1", "電圧mV");
    a.choose("Combo2", "式");
    a.type("Text4", "V*1000");
    a.click("Text1");
    EXPECT_EQ(a.cell(3, 5), "2502");

    a.click("Command8_0");
    a.type("Text1", "設定値");
    a.choose("Combo2", "数値入力");
    a.click("Text1");
    EXPECT_EQ(a.cell(4, 5), "5");
    a.clickRow(1);
    screenshots(a.opt, "demo");

    a.showTab(4);
    a.click("Check1");
    EXPECT_EQ(a.find<QComboBox>("Combo1")->currentText().toStdString(), "SQLite");
    a.ui.files.push_back(db);
    a.click("Command2_2");
    a.click("cmdOK");
    EXPECT_TRUE(a.ui.shown.empty());

    a.ui.files.push_back(pnm);
    a.w.action("mnuSave")->trigger();
  }
  const std::string saved = test::slurpUtf8(pnm);
  EXPECT_NE(saved.find("項目数=4\r\n1=1\t電圧\tPicNic\tV\t2.502\t127.0.0.1\t" + kPort0.toStdString() + "\r\n"),
            std::string::npos)
      << saved;

  Program b;
  b.engine.acquisition.setBoard(&board);
  b.app.toolBox.numericValue = "5";
  b.ui.files.push_back(pnm);
  b.w.action("mnuLoad")->trigger();
  b.openOptions();
  ASSERT_EQ(b.opt->grid()->rowCount(), 4);
  EXPECT_EQ(b.cell(3, 3), "式");
  EXPECT_EQ(b.find<QCheckBox>("Check1")->isChecked(), true);
  b.click("cmdOK");
  b.w.action("mnuMeasureStart")->trigger();
  ASSERT_TRUE(b.app.measuring);
  bool due = false;
  for (int i = 0; i < 4 && !due; ++i) {
    b.clock.ms += 1000;
    due = b.engine.run.tick();
  }
  EXPECT_TRUE(due);
  b.w.action("mnuMeasureStop")->trigger();
  std::vector<std::string> values;
  for (int k = 0; k < 4; ++k) values.push_back(b.app.items[k].value());
  EXPECT_EQ(values, (std::vector<std::string>{"2.502", "24.9", "2502", "5"}));
  // The log holds the measurements: one column per item.
  EXPECT_EQ(test::logRows(db), "電圧,温度,電圧mV,設定値|2.502,24.9,2502,5");
  b.ui.answers.push_back(Answer::No);
  b.w.action("mnuEnd")->trigger();
}
