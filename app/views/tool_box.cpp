#include "tool_box.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantor {

ToolBox::ToolBox(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("Dialog");
  setWindowTitle("ツールボックス");
  auto* layout = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  auto* empty = new QLabel;
  empty->setObjectName("Frame1_0");
  pages_->addWidget(empty);
  layout->addWidget(pages_);
  const double perTwip = logicalDpiX() / 1440.0;
  resize(static_cast<int>(3600 * perTwip), static_cast<int>(5400 * perTwip));
}

void ToolBox::showFirstPage() { pages_->setCurrentIndex(0); }

void ToolBox::setOnTop(bool onTop) {
  bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible) show();  // changing the flags hides the window
}

}  // namespace vantor
