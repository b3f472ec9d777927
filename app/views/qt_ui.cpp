/*
 * Implements the Ui port with Qt's modal dialogs, each parented to the widget given to setParent.
 * While busy, a wait cursor is kept on the override stack, and each dialog pushes an arrow over it
 * for as long as it is open. Colours cross the port as integers with red in the low byte, green in
 * the next and blue in the third.
 */
#include "qt_ui.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "vantor/core/app.h"

namespace vantor {

Answer QtUi::message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) {
  QMessageBox box(parent_);
  // An empty title falls back to the application title.
  box.setWindowTitle(QString::fromStdString(title.empty() ? App::kTitle : title));
  box.setText(QString::fromStdString(text));
  switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
  }
  switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
  }
  // The arrow is pushed only while busy, and popped afterwards so that the wait cursor comes back.
  if (busy_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  int r = box.exec();
  if (busy_) QApplication::restoreOverrideCursor();
  switch (r) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    // Any other result, such as Ok or a close without one of the listed buttons, reads as Cancel
    // when the box offers Cancel and as Ok otherwise.
    default: return buttons == Buttons::YesNoCancel || buttons == Buttons::OkCancel ? Answer::Cancel : Answer::Ok;
  }
}

QString qtFilter(const std::string& filter) {
  QString f = QString::fromStdString(filter);
  QStringList parts = f.split('|');
  QStringList out;
  // Example: "Pictures|*.jpg|All|*.*" becomes "Pictures (*.jpg);;All (*.*)". A last part without
  // its pattern is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + parts[i + 1] + ")";
  return out.join(";;");
}

std::optional<std::string> QtUi::openFile(const std::string& filter, const std::string& initial) {
  QString name = QFileDialog::getOpenFileName(parent_, QString(), QString::fromStdString(initial), qtFilter(filter));
  // A cancelled dialog returns an empty name, which becomes nullopt.
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

std::optional<std::string> QtUi::saveFile(const std::string& filter, const std::string& initial) {
  QString name = QFileDialog::getSaveFileName(parent_, QString(), QString::fromStdString(initial), qtFilter(filter));
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

std::optional<std::uint32_t> QtUi::chooseColour(std::uint32_t colour) {
  // Example: 0x0000FF80 gives red 0x80, green 0xFF and blue 0.
  const QColor initial(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                       static_cast<int>((colour >> 16) & 0xFF));
  if (busy_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  const QColor chosen = QColorDialog::getColor(initial, parent_);
  if (busy_) QApplication::restoreOverrideCursor();
  // An invalid colour means the dialog was cancelled.
  if (!chosen.isValid()) return std::nullopt;
  return static_cast<std::uint32_t>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
}

void QtUi::setBusy(bool busy) {
  // Only a real change touches the override cursor stack, so repeated calls with the same flag
  // never push or pop twice.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

// Runs pending events so that the window keeps painting and answering during long work.
void QtUi::yield() { QApplication::processEvents(); }

}  // namespace vantor
