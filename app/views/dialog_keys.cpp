#include "dialog_keys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace vantor {

namespace {

void clearDefaults(QDialog* dialog) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
}

constexpr const char* kName = "noDefaultButton";

class ReturnKeys final : public QObject {
 public:
  explicit ReturnKeys(QDialog* dialog) : QObject(dialog), dialog_(dialog) {
    setObjectName(kName);
    clearDefaults(dialog);
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != dialog_) return false;
    // A button box makes its accept button the default when it is shown,
    // before the dialog picks one of its own.
    if (e->type() == QEvent::Show) clearDefaults(dialog_);
    if (e->type() != QEvent::KeyPress) return false;
    // A key the focused control left alone reaches the dialog here.
    const auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) ||
        (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return false;
    auto* button = qobject_cast<QAbstractButton*>(dialog_->focusWidget());
    if (button && button->isEnabled() && (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
      button->click();
    return true;
  }

 private:
  QDialog* dialog_;
};

}  // namespace

void noDefaultButton(QDialog* dialog) {
  if (!dialog->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) new ReturnKeys(dialog);
}

}  // namespace vantor
