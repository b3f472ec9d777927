#include "tool_box.h"

#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "vantor/core/app.h"

namespace vantor {

ToolBox::ToolBox(QWidget* mainWindow) : QDialog(mainWindow, Qt::Tool) {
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

void ToolBox::placeToolBox() {
  QWidget* main = parentWidget();
  const int dpi = main->logicalDpiX();
  auto twips = [dpi](int px) { return px * 1440.0 / dpi; };
  QRect screen = main->screen() ? main->screen()->geometry() : QRect(0, 0, 1280, 1024);
  QRect frame = main->frameGeometry();
  MainGeometry g;
  g.top = twips(frame.top());
  g.left = twips(frame.left());
  g.width = twips(frame.width());
  g.height = twips(frame.height());
  Point p = toolBoxPosition(g, twips(frameGeometry().width()), twips(frameGeometry().height()), twips(screen.width()),
                            twips(screen.height()));
  move(static_cast<int>(p.x * dpi / 1440.0 + 0.5), static_cast<int>(p.y * dpi / 1440.0 + 0.5));
}

void ToolBox::showToolBox(bool onTop) {
  setOnTop(onTop);
  show();
}

void ToolBox::hideToolBox() {
  hide();
  showFirstPage();
}

void ToolBox::setToolBoxOnTop(bool onTop) { setOnTop(onTop); }

}  // namespace vantor
