#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

#include "app_fixture.h"
#include "setting_binding.h"
#include "vantor/core/app.h"

using namespace vantor;
using S = SettingId;

namespace {

// Types `text` into `w` one key at a time, as a user does.
void type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

struct Binding : test::AppFixture {
  QWidget window;
  SettingBinding binding{app, &window};
};

}  // namespace

TEST_F(Binding, ControlsTakeTheirNamesShowTheirSettingsAndForwardChanges) {
  app.options.mailFrom.clear();
  app.options.mailTo = "old@example.jp";
  QLineEdit* to = binding.lineEdit(S::MailTo, "配信先メールアドレス");
  QLineEdit* from = binding.lineEdit(S::MailFrom, "送信元メールアドレス");
  QCheckBox* picture = binding.checkBox(S::UseBackgroundPicture, "描画シートにピクチャを張る");
  QComboBox* format = binding.comboBox(S::LogFormat, "保存形式", {"SQLite", "CSV"});
  QCheckBox* logData = binding.checkBox(S::LogData, "計測項目の値を保存");
  QRadioButton* choices[] = {binding.radioButton(S::FailureDoNothing, "何もしない"),
                             binding.radioButton(S::FailureRetry, "すぐにリトライ"),
                             binding.radioButton(S::FailureKeepPrevious, "前回のデータを反映")};
  for (QWidget* c :
       std::initializer_list<QWidget*>{to, from, picture, format, logData, choices[0], choices[1], choices[2]})
    c->setParent(&window);  // a window's layout does this

  EXPECT_EQ(to->objectName().toStdString(), "Text10");
  EXPECT_EQ(to->accessibleName().toStdString(), "配信先メールアドレス");
  EXPECT_EQ(picture->objectName().toStdString(), "Check4");
  EXPECT_EQ(format->objectName().toStdString(), "Combo1");
  EXPECT_EQ(choices[2]->objectName().toStdString(), "Option2_2");
  EXPECT_EQ(to->text().toStdString(), "old@example.jp");
  EXPECT_TRUE(choices[0]->isChecked());

  // Typing XY,Z into the recipients: the first keystroke fills the empty sender.
  to->clear();
  type(to, "XY,Z");
  EXPECT_EQ(app.options.mailTo, "XY,Z");
  EXPECT_EQ(app.options.mailFrom, "X");
  EXPECT_EQ(from->text().toStdString(), "X");

  // The picture switch with no picture file: the message, and the box is off again.
  app.options.backgroundPicture = dir.file("gone.bmp");
  picture->click();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].title, "ファイル設定エラー");
  EXPECT_EQ(app.options.useBackgroundPicture, 0);
  EXPECT_FALSE(picture->isChecked());

  format->setCurrentText("CSV");
  EXPECT_EQ(app.options.logFormat, "CSV");

  choices[2]->click();
  EXPECT_EQ(app.options.failurePolicy, 2);
  EXPECT_FALSE(choices[0]->isChecked());

  // A change elsewhere (a load) is shown on show(); "none selected" too.
  logData->click();
  EXPECT_EQ(app.options.logData, 1);
  app.options.logData = 2;  // a file's grey state
  app.options.failurePolicy = -1;
  app.options.logFormat = "SQLite";
  app.options.mailTo = "new@example.jp";
  binding.show();
  for (auto* c : choices) EXPECT_FALSE(c->isChecked());
  EXPECT_EQ(format->currentText().toStdString(), "SQLite");
  EXPECT_EQ(to->text().toStdString(), "new@example.jp");
  EXPECT_FALSE(logData->isChecked());
  EXPECT_EQ(app.options.failurePolicy, -1);  // showing changes no setting
  EXPECT_EQ(app.options.logData, 2);
}
