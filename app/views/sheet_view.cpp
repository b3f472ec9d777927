/*
 * Paints the canvas image into the widget and draws the editor's rubber band over it, repainting
 * only small rectangles around the band's old and new edges. showEditor compares the editor's band
 * with the copy kept here and, when it differs, invalidates the old band region together with the
 * new one. paintEvent copies the image for the damaged region and strokes the line and the
 * rectangle clipped to it. The text preview and the pointer label are child labels that let mouse
 * events pass, so this widget's handlers see every move and press. Those handlers floor positions
 * to whole pixels and forward them to the moved, pressed and left callbacks.
 */
#include "sheet_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "vantor/sheet/qt_canvas.h"

namespace vantor {

namespace {

constexpr int kBandMargin = 2;  // beyond the band's pixels: the pen and antialiasing never reach further
// The length of each piece a segment is cut into. A diagonal is then covered by a staircase of
// small rectangles instead of one large bounding box.
constexpr double kBandPiece = 32;

Qt::PenStyle penStyle(LineStyle s) {
  switch (s) {
    case LineStyle::Dash: return Qt::DashLine;
    case LineStyle::Dot: return Qt::DotLine;
    case LineStyle::DashDot: return Qt::DashDotLine;
    case LineStyle::DashDotDot: return Qt::DashDotDotLine;
    // Transparent maps to no pen, although paintEvent already skips band parts in that style.
    case LineStyle::Transparent: return Qt::NoPen;
    case LineStyle::Solid:
    // Both solid kinds use a solid pen; InsideSolid differs only by the rectangle shrink in
    // paintEvent.
    case LineStyle::InsideSolid: break;
  }
  return Qt::SolidLine;
}

QColor qColour(std::uint32_t c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The pixels around the segment from a to b, as a few small rectangles.
QRegion segmentRegion(QPointF a, QPointF b) {
  QRegion r;
  const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
  // Example: a segment 70 units long gives 70 / 32 = 2, plus 1, so 3 pieces of about 23.3 units
  // each. A zero-length segment still gives one piece.
  const int pieces = static_cast<int>(length / kBandPiece) + 1;
  for (int i = 0; i < pieces; ++i) {
    const QPointF p = a + (b - a) * (static_cast<double>(i) / pieces);
    const QPointF q = a + (b - a) * (static_cast<double>(i + 1) / pieces);
    // Each piece's box is rounded outward to whole pixels and then widened by kBandMargin on every
    // side.
    r += QRectF(p, q).normalized().toAlignedRect().adjusted(-kBandMargin, -kBandMargin, kBandMargin, kBandMargin);
  }
  return r;
}

bool sameLine(const SheetEditor::RubberLine& a, const SheetEditor::RubberLine& b) {
  // Exact comparison of every field: any difference at all leads to a repaint.
  return a.visible == b.visible && a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.style == b.style;
}
bool sameRect(const SheetEditor::RubberRect& a, const SheetEditor::RubberRect& b) {
  return a.visible == b.visible && a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
         a.style == b.style;
}

}  // namespace

SheetView::SheetView(QtCanvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
  setObjectName("Picture1");
  setAccessibleName("描画シート");
  // Tracking makes moves arrive without a button held, which the pointer label and the band need.
  setMouseTracking(true);
  // paintEvent covers every pixel of its region, with the image or with white, so Qt need not
  // erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  label1_ = new QLabel(this);
  label1_->setObjectName("Label1");
  label1_->setAutoFillBackground(true);
  // Mouse events pass through the label to the sheet, so the label under the pointer never
  // swallows moves or presses.
  label1_->setAttribute(Qt::WA_TransparentForMouseEvents);
  label1_->hide();
  label3_ = new QLabel(this);
  label3_->setObjectName("Label3");
  label3_->setAttribute(Qt::WA_TransparentForMouseEvents);
  label3_->hide();
}

QRegion SheetView::bandOf(const SheetEditor::RubberLine& line, const SheetEditor::RubberRect& rect) const {
  QRegion r;
  if (line.visible) r += segmentRegion({line.x1, line.y1}, {line.x2, line.y2});
  // A rectangle is banded as its four edges only. Its interior stays out of the region because
  // only the outline is drawn.
  if (rect.visible) {
    const QPointF tl(rect.left, rect.top), tr(rect.left + rect.width, rect.top);
    const QPointF bl(rect.left, rect.top + rect.height), br(rect.left + rect.width, rect.top + rect.height);
    r += segmentRegion(tl, tr);
    r += segmentRegion(tr, br);
    r += segmentRegion(br, bl);
    r += segmentRegion(bl, tl);
  }
  return r;
}

void SheetView::showEditor(const SheetEditor& editor) {
  if (!sameLine(line1_, editor.line1()) || !sameRect(shape1_, editor.shape1())) {
    line1_ = editor.line1();
    shape1_ = editor.shape1();
    const QRegion band = bandOf(line1_, shape1_);
    // The union repaints the strip the old band covered, which erases it, and the strip the new
    // band covers, which draws it. band_ then becomes the new region for the next comparison.
    update(band_ + band);
    band_ = band;
  }
  // The preview and the pointer label are updated on every call, even when the band did not
  // change.
  showPreview(editor.label3());
  showPointerLabel(editor.label1());
}

void SheetView::showPreview(const SheetEditor::Preview& p) {
  if (!p.visible) {
    label3_->hide();
    return;
  }
  const SheetEditor::Preview& was = previewShown_;
  // The text is rendered again only when something it shows changes, or when the label has no
  // pixmap yet. A move alone just repositions the label.
  if (p.text != was.text || p.fontName != was.fontName || p.points != was.points || p.colour != was.colour ||
      p.width != was.width || p.height != was.height || label3_->pixmap().isNull()) {
    // Drawn as the canvas prints it: same face, size and image resolution.
    QImage image(std::max(1, static_cast<int>(p.width)), std::max(1, static_cast<int>(p.height)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFont font(QString::fromStdString(p.fontName));
    // A size of 0 or less keeps the font's default size.
    if (p.points > 0) font.setPointSizeF(p.points);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(qColour(p.colour));
    // The baseline is placed at the font's ascent, so the top of the text sits at row 0. The
    // metrics use the image as their device, so they match its resolution.
    painter.drawText(QPointF(0, QFontMetricsF(font, &image).ascent()), QString::fromStdString(p.text));
    painter.end();
    label3_->setPixmap(QPixmap::fromImage(image));
    label3_->resize(image.size());
    label3_->setAccessibleName(QString::fromStdString(p.text));
    previewShown_ = p;
  }
  // floor rather than truncation keeps negative positions right: -0.5 goes to -1, not to 0.
  label3_->move(static_cast<int>(std::floor(p.left)), static_cast<int>(std::floor(p.top)));
  label3_->show();
}

void SheetView::showPointerLabel(const SheetEditor::PointerLabel& l) {
  if (!l.visible) {
    label1_->hide();
    return;
  }
  const QString text = QString::fromStdString(l.text);
  if (label1_->text() != text) {
    label1_->setText(text);
    // The label is resized only when the text changes, so pointerLabelPlace below works with the
    // size of the current text.
    label1_->adjustSize();
  }
  const QColor background = qColour(l.background);
  // The palette is replaced only when the background differs, not on every mouse move, and the
  // text is always black.
  if (label1_->palette().color(QPalette::Window) != background) {
    QPalette pal = label1_->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, Qt::black);
    label1_->setPalette(pal);
  }
  // The place depends on the pointer, the label's size and the sheet's size, and it is floored to
  // whole pixels like the preview.
  LabelPlace at = pointerLabelPlace(l.x, l.y, label1_->width(), label1_->height(), width(), height());
  label1_->move(static_cast<int>(std::floor(at.left)), static_cast<int>(std::floor(at.top)));
  label1_->show();
}

void SheetView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QImage& image = canvas_.image();
  // Each damaged rectangle is copied from the same rectangle of the image.
  for (const QRect& r : e->region()) p.drawImage(r.topLeft(), image, r);
  // Beyond the picture (a sheet widget larger than its canvas for a moment).
  for (const QRect& r : e->region() - QRegion(image.rect())) p.fillRect(r, Qt::white);
  // Without a band nothing is drawn over the image.
  if (!line1_.visible && !shape1_.visible) return;
  p.setClipRegion(e->region());
  // Width 0 is Qt's cosmetic pen, always one pixel wide, which stays within kBandMargin of the
  // band region.
  QPen pen(Qt::black, 0);
  if (line1_.visible && line1_.style != LineStyle::Transparent) {
    pen.setStyle(penStyle(line1_.style));
    p.setPen(pen);
    p.drawLine(QPointF(line1_.x1, line1_.y1), QPointF(line1_.x2, line1_.y2));
  }
  if (shape1_.visible && shape1_.style != LineStyle::Transparent) {
    pen.setStyle(penStyle(shape1_.style));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF r(shape1_.left, shape1_.top, shape1_.width, shape1_.height);
    // Drawn inside: the outline keeps within the rectangle's own pixels.
    if (shape1_.style == LineStyle::InsideSolid && r.width() >= 1 && r.height() >= 1) r.adjust(0, 0, -1, -1);
    // Example: left 0 and width 10 become width 9, so the strokes at x 0 and x 9 span exactly ten
    // pixels. Without the shrink the right stroke would fall at x 10, outside the rectangle.
    p.drawRect(r);
  }
}

void SheetView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint at(static_cast<int>(std::floor(e->position().x())), static_cast<int>(std::floor(e->position().y())));
  // The pointer is remembered so that a press can tell whether it needs to report a move first.
  pointerKnown_ = true;
  pointer_ = at;
  // Each callback is optional; an unset one is skipped.
  if (moved) moved(at.x(), at.y(), e->modifiers().testFlag(Qt::ShiftModifier));
}

void SheetView::mousePressEvent(QMouseEvent* e) {
  const QPoint at(static_cast<int>(std::floor(e->position().x())), static_cast<int>(std::floor(e->position().y())));
  const bool shift = e->modifiers().testFlag(Qt::ShiftModifier);
  // The pointer got here before it pressed, even when no move was reported.
  if (!pointerKnown_ || at != pointer_) {
    pointerKnown_ = true;
    pointer_ = at;
    if (moved) moved(at.x(), at.y(), shift);
  }
  const MouseButton b = e->button() == Qt::LeftButton    ? MouseButton::Left
                        : e->button() == Qt::RightButton ? MouseButton::Right
                                                         : MouseButton::Other;
  if (pressed) pressed(b, at.x(), at.y(), shift);
}

void SheetView::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  // Forgetting the pointer makes the next press report a move first, even at the same place.
  pointerKnown_ = false;
  if (left) left();
}

}  // namespace vantor
