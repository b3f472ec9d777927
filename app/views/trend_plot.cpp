/*
 * Draws a trend chart of a frame's history and turns wheel, mouse and key input into changes of
 * the visible x range (range_) and, when all items share one y axis, a manual y range (manualY_).
 * Each paint recomputes the data extent, copies the frame with the current view and keeps the
 * geometry the painter returns. The input handlers map pixels to x and y through that kept
 * geometry, so they use the layout of the last paint. View changes call update() and emit
 * viewChanged, and cursor moves emit cursorChanged with the readout text.
 */
#include "trend_plot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>
#include <cmath>

#include "vantor/trend/time_text.h"

namespace vantor {

using trend::History;

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
  setObjectName("picTrend");
  setAccessibleName("トレンドグラフ");
  // Tracking delivers moves with no button held, so the cursor readout follows the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(360, 220);
  band_ = new QRubberBand(QRubberBand::Rectangle, this);
}

void TrendPlot::setFrame(trend::PlotFrame frame) {
  frame_ = std::move(frame);
  updateExtent();
  update();
}

void TrendPlot::updateExtent() {
  const History* h = frame_.history;
  if (h && !h->empty()) range_.setData(h->x(0), h->x(h->size() - 1), true);
  else range_.setData(0, 0, false);
  // For row numbers the narrowest view is 2 rows; for other x values it is 1e-3.
  range_.setMinimumSpan(h && h->xKind() == trend::XKind::Row ? 2 : 1e-3);
}

void TrendPlot::resetView() {
  range_.reset();
  manualY_.reset();
  if (cursor_) setCursorX(std::nullopt);
  update();
  emit viewChanged();
}

// A separate painter draws without a cursor, so geometry_ keeps the layout of the last on-screen
// paint.
QImage TrendPlot::picture() {
  QImage image(size(), QImage::Format_RGB32);
  QPainter p(&image);
  updateExtent();
  trend::PlotFrame f = frame_;
  f.x0 = range_.x0();
  f.x1 = range_.x1();
  // The manual y range applies only when all items share one axis.
  if (!f.perItemAxis) f.y = manualY_;
  f.font = font();
  trend::TrendPainter painter;
  painter.paint(p, image.rect(), f);
  return image;
}

void TrendPlot::paintEvent(QPaintEvent*) {
  updateExtent();
  trend::PlotFrame f = frame_;
  f.x0 = range_.x0();
  f.x1 = range_.x1();
  if (!f.perItemAxis) f.y = manualY_;
  f.font = font();
  QPainter p(this);
  geometry_ = painter_.paint(p, rect(), f, cursor_);
}

QString TrendPlot::cursorText() const {
  const History* h = frame_.history;
  if (!cursor_ || !h || h->empty()) return {};
  // The readout uses the row nearest the cursor and shows a dash for any series with a gap there.
  const std::size_t row = h->nearest(*cursor_);
  QString text = h->xKind() == trend::XKind::Row
                     ? QString("行 %1").arg(QString::fromStdString(trend::valueText(h->x(row))))
                     : QString::fromStdString(trend::japaneseText(h->x(row)));
  for (const auto& s : frame_.series) {
    const double v = h->y(s.column, row);
    text += "   " + QString::fromStdString(h->name(s.column)) + " " +
            (trend::isGap(v) ? QString("—") : QString::fromStdString(trend::valueText(v)));
  }
  return text;
}

void TrendPlot::setCursorX(std::optional<double> x) {
  cursor_ = x;
  update();
  emit cursorChanged(cursorText());
}

void TrendPlot::wheelEvent(QWheelEvent* e) {
  const double steps = e->angleDelta().y() / 120.0;
  if (steps == 0) return;
  // One notch is 120 units, so one notch gives a factor of 0.8 (zoom in) and one notch the other
  // way gives 1.25.
  const double factor = std::pow(0.8, steps);
  const QPointF pos = e->position();
  if ((e->modifiers() & Qt::ShiftModifier) && !frame_.perItemAxis && !geometry_.ranges.empty()) {
    const double at = geometry_.yAt(0, pos.y());
    const trend::YRange y = geometry_.ranges[0];
    // Shift zooms y about the value under the pointer: a range of 0..100 at 50 with a factor of
    // 0.8 becomes 10..90.
    manualY_ = trend::YRange{at - (at - y.lo) * factor, at + (y.hi - at) * factor};
  } else {
    // The pointer is clamped to the plot, so the zoom centre always maps inside the data area.
    const double px = std::clamp<double>(pos.x(), geometry_.plot.left(), geometry_.plot.right());
    range_.zoom(geometry_.xAt(px), factor);
  }
  update();
  emit viewChanged();
  e->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* e) {
  pressAt_ = e->position().toPoint();
  panFrom_ = e->position().x();
  // A left drag without Shift selects a band to zoom; a Shift+left, right or middle drag pans.
  if (e->button() == Qt::LeftButton && !(e->modifiers() & Qt::ShiftModifier)) {
    drag_ = Drag::Band;
    band_->setGeometry(QRect(pressAt_, QSize()));
    band_->show();
  } else if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton || e->button() == Qt::MiddleButton) {
    drag_ = Drag::Pan;
    setCursor(Qt::ClosedHandCursor);
  }
}

void TrendPlot::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (drag_ == Drag::Band) {
    band_->setGeometry(QRect(pressAt_, pos).normalized().intersected(geometry_.plot));
  } else if (drag_ == Drag::Pan) {
    // Pixels become x units by span per plot pixel, with a width of at least 1 to avoid dividing
    // by zero; a drag to the right pans back to earlier x.
    const double dx = (e->position().x() - panFrom_) * range_.span() / std::max(1, geometry_.plot.width());
    panFrom_ = e->position().x();
    range_.pan(-dx);
    update();
    emit viewChanged();
  }
  if (geometry_.plot.contains(pos)) setCursorX(geometry_.xAt(pos.x()));
  else if (cursor_) setCursorX(std::nullopt);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* e) {
  if (drag_ == Drag::Band) {
    band_->hide();
    const QRect r = QRect(pressAt_, e->position().toPoint()).normalized().intersected(geometry_.plot);
    // Bands 4 px wide or less are ignored, so a plain click does not zoom.
    if (r.width() > 4) {
      range_.show(geometry_.xAt(r.left()), geometry_.xAt(r.right()));
      if (!frame_.perItemAxis && r.height() > 4 && !geometry_.lanes.empty())
        manualY_ = trend::YRange{geometry_.yAt(0, r.bottom()), geometry_.yAt(0, r.top())};
      update();
      emit viewChanged();
    }
  }
  if (drag_ == Drag::Pan) unsetCursor();
  drag_ = Drag::None;
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent*) { resetView(); }

void TrendPlot::leaveEvent(QEvent*) {
  if (cursor_) setCursorX(std::nullopt);
}

void TrendPlot::keyPressEvent(QKeyEvent* e) {
  // The arrow keys pan by a tenth of the span, and + and - zoom about the middle by 0.8 and 1.25,
  // which undo each other.
  const double span = range_.span();
  const double mid = (range_.x0() + range_.x1()) / 2;
  switch (e->key()) {
    case Qt::Key_Left: range_.pan(-span * 0.1); break;
    case Qt::Key_Right: range_.pan(span * 0.1); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: range_.zoom(mid, 0.8); break;
    case Qt::Key_Minus: range_.zoom(mid, 1.25); break;
    case Qt::Key_Home: resetView(); return;
    // Keys not handled here go to the base class, which skips the update and the signal below.
    default: QWidget::keyPressEvent(e); return;
  }
  update();
  emit viewChanged();
}

}  // namespace vantor
