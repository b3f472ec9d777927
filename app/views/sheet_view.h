#pragma once
// The drawing sheet Picture1: shows the canvas's retained image and, over
// it, what the editor draws while the mouse works: the rubber band (Line1,
// Shape1), the text preview Label3 and the pointer label Label1. The band is
// an overlay: moving it repaints the strip it leaves and the strip it
// covers, never the sheet's objects.
#include <QLabel>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <functional>

#include "vantor/sheet/editor.h"

namespace vantor {

class QtCanvas;

class SheetView final : public QWidget {
  Q_OBJECT
 public:
  SheetView(QtCanvas& canvas, QWidget* parent);

  // The mouse in surface coordinates (whole units).
  std::function<void(double x, double y, bool shift)> moved;
  std::function<void(MouseButton button, double x, double y, bool shift)> pressed;
  std::function<void()> left;

  // The canvas image changed: paint it again.
  void sheetChanged() { update(); }
  // Shows the editor's band, preview and pointer label.
  void showEditor(const SheetEditor& editor);

  QLabel* pointerLabel() const { return label1_; }
  QLabel* preview() const { return label3_; }
  // What the band covers on screen (empty when hidden).
  const QRegion& bandRegion() const { return band_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QRegion bandOf(const SheetEditor::RubberLine& line, const SheetEditor::RubberRect& rect) const;
  void showPreview(const SheetEditor::Preview& p);
  void showPointerLabel(const SheetEditor::PointerLabel& l);

  QtCanvas& canvas_;
  SheetEditor::RubberLine line1_;
  SheetEditor::RubberRect shape1_;
  QRegion band_;
  QLabel* label1_ = nullptr;
  QLabel* label3_ = nullptr;
  // What the preview pixmap shows, to render it only when it changes.
  SheetEditor::Preview previewShown_;
  bool pointerKnown_ = false;
  QPoint pointer_;
};

}  // namespace vantor
