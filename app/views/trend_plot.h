#pragma once
// The trend window's plot: the picture of a PlotFrame, and the mouse and
// keys that zoom and pan it.
#include <QPoint>
#include <QWidget>
#include <optional>

#include "vantor/trend/axis.h"
#include "vantor/trend/trend_painter.h"

class QRubberBand;

namespace vantor {

// The plot: paints a PlotFrame and turns the mouse and keys into changes of
// the x range (and of the shared y axis).
//  - wheel: zoom the time around the pointer (with Shift: the shared y axis)
//  - left drag: zoom to the rubber band (time, and values on a shared axis)
//  - right or middle drag, or Shift + left drag: pan
//  - double click or Home: show all again, following the newest values
//  - Left/Right: pan, +/-: zoom
class TrendPlot final : public QWidget {
  Q_OBJECT
 public:
  explicit TrendPlot(QWidget* parent);

  void setFrame(trend::PlotFrame frame);
  const trend::PlotFrame& frame() const { return frame_; }
  trend::XRange& range() { return range_; }
  const trend::PlotGeometry& geometry() const { return geometry_; }
  // The shared axis' range chosen with a rubber band, if any.
  std::optional<trend::YRange>& manualY() { return manualY_; }
  // Back to the whole history, following the newest rows.
  void resetView();
  // The picture as shown, without the cursor.
  QImage picture();
  // The cursor's text (time and values), empty when the pointer is away.
  QString cursorText() const;

 signals:
  void viewChanged();
  void cursorChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void updateExtent();
  void setCursorX(std::optional<double> x);
  trend::PlotFrame frame_;
  trend::TrendPainter painter_;
  trend::PlotGeometry geometry_;
  trend::XRange range_;
  std::optional<trend::YRange> manualY_;
  std::optional<double> cursor_;
  QRubberBand* band_ = nullptr;
  QPoint pressAt_;
  enum class Drag { None, Band, Pan } drag_ = Drag::None;
  double panFrom_ = 0;
};

}  // namespace vantor
