/*
 * Builds Qt controls bound to entries of the settings table. Each factory names the control, sends
 * the user's change through changed() to changeSetting, and stores in shows_ a closure that writes
 * the setting's current value back into the control. That closure runs once at creation, so a new
 * control starts out showing its setting. show() runs every stored closure, so after any change
 * all bound controls reflect what the change's behaviour left behind.
 */
#include "setting_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include "vantor/core/app.h"

namespace vantor {

namespace {

// Every show closure compares its control with this text form of the setting.
QString valueOf(App& app, SettingId id) { return QString::fromStdString(settingText(app, id)); }

// The control's object name and accessible name.
void name(QWidget* w, SettingId id, const QString& caption) {
  const std::string_view control = setting(id).control;
  // The object name comes from the setting's control field in the table.
  w->setObjectName(QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size())));
  w->setAccessibleName(caption);
}

}  // namespace

SettingBinding::SettingBinding(App& app, QObject* parent) : QObject(parent), app_(app) {}

void SettingBinding::changed(SettingId id, const std::string& text) {
  changeSetting(app_, id, text);
  // The behaviour may have changed this setting back or another one.
  show();
}

void SettingBinding::show() {
  for (auto& f : shows_) f();
}

QLineEdit* SettingBinding::lineEdit(SettingId id, const QString& caption) {
  auto* e = new QLineEdit;
  name(e, id, caption);
  // textEdited fires only for the user's typing, not for setText, so the show closure writing the
  // text does not loop back into changed.
  connect(e, &QLineEdit::textEdited, this, [this, id](const QString& t) { changed(id, t.toStdString()); });
  shows_.push_back([this, e, id] {
    // Setting the same text again would move the cursor of the box being typed in.
    const QString v = valueOf(app_, id);
    if (e->text() != v) e->setText(v);
  });
  shows_.back()();
  return e;
}

QLineEdit* SettingBinding::pairLineEdit(SettingId id, int part, const QString& caption) {
  auto* e = new QLineEdit;
  name(e, id, caption);
  e->setObjectName(e->objectName() + "_" + QString::number(part));
  // The pair is looked up again on every call. Part 0 reads the pair's first text and any other
  // part reads its second.
  auto text = [this, id, part]() -> NumberText& {
    const TextPair pair = std::get<TextPair>(setting(id).at(app_));
    return *(part == 0 ? pair.first : pair.second);
  };
  // The typed text goes straight into the NumberText, not through changeSetting, so no behaviour
  // runs and the other controls are not shown again.
  connect(e, &QLineEdit::textEdited, this, [text](const QString& t) { text() = t.toStdString(); });
  shows_.push_back([e, text] {
    const QString v = QString::fromStdString(text().text());
    if (e->text() != v) e->setText(v);
  });
  shows_.back()();
  return e;
}

QCheckBox* SettingBinding::checkBox(SettingId id, const QString& caption) {
  auto* c = new QCheckBox(caption);
  name(c, id, caption);
  // The check state reaches the setting as "1" or "0", and the show closure compares with "1".
  connect(c, &QCheckBox::toggled, this, [this, id](bool on) { changed(id, on ? "1" : "0"); });
  shows_.push_back([this, c, id] {
    // Blocking signals keeps the programmatic setChecked from firing toggled, which would call
    // changed and show again.
    const QSignalBlocker quiet(c);
    c->setChecked(valueOf(app_, id) == "1");
  });
  shows_.back()();
  return c;
}

QComboBox* SettingBinding::comboBox(SettingId id, const QString& caption, const QStringList& items) {
  auto* b = new QComboBox;
  name(b, id, caption);
  b->addItems(items);
  connect(b, &QComboBox::currentTextChanged, this, [this, id](const QString& t) { changed(id, t.toStdString()); });
  shows_.push_back([this, b, id] {
    const QSignalBlocker quiet(b);
    const int i = b->findText(valueOf(app_, id));
    // A value that is not in the list leaves the current choice as it is.
    if (i >= 0) b->setCurrentIndex(i);
  });
  shows_.back()();
  return b;
}

QRadioButton* SettingBinding::radioButton(SettingId id, const QString& caption) {
  auto* r = new QRadioButton(caption);
  name(r, id, caption);
  connect(r, &QRadioButton::toggled, this, [this, id](bool on) {
    // Only the button that becomes checked writes "True". The buttons it unchecks write nothing,
    // and the show() run by changed() then shows each of them from its own setting.
    if (on) changed(id, "True");
  });
  shows_.push_back([this, r, id] {
    const QSignalBlocker quiet(r);
    // An exclusive button cannot be unchecked by itself; none selected is a state too.
    const bool exclusive = r->autoExclusive();
    r->setAutoExclusive(false);
    r->setChecked(valueOf(app_, id) == "True");
    r->setAutoExclusive(exclusive);
  });
  shows_.back()();
  return r;
}

}  // namespace vantor
