/*
 * Provides three small controls for the option windows: a caption label tied to its control, an
 * arrow pair that steps a text box's whole number, and a caption widget that sets boxes into
 * stretches of blanks in its text. CaptionWithBoxes scans its caption once, in the constructor,
 * into runs of blanks. place() then turns those runs and the label's font metrics into each box's
 * geometry, both at construction and on every resize.
 */
#include "option_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vantor {

QLabel* caption(const QString& text, QWidget* control, const char* name) {
  auto* l = new QLabel(text);
  if (name) l->setObjectName(name);
  // The buddy link lets the label's mnemonic move focus to the control.
  l->setBuddy(control);
  control->setAccessibleName(QString(text).remove('&'));
  return l;
}

UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), buddy_(buddy), min_(minimum), max_(maximum) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // Each arrow is half the box's preferred height, and never less than 8 pixels, so the pair
  // stands about as tall as the box: a 22 pixel box gets two 11 pixel arrows.
  const int h = std::max(8, buddy->sizeHint().height() / 2);
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(16, h);
    // Holding an arrow repeats its clicked signal, and each repeat steps by one.
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
  connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void UpDown::stepBy(int steps) {
  bool ok = false;
  const double now = buddy_->text().trimmed().toDouble(&ok);
  // Text that is no number, such as an empty box, goes to min_ whatever the direction. Otherwise
  // the result is clamped: with the range 0 to 1440, "1440" stepped up stays 1440.
  const double next = ok ? std::clamp(now + steps, static_cast<double>(min_), static_cast<double>(max_)) : min_;
  // The cast drops any fraction, so "2.5" stepped up gives 3.5 and then "3".
  const QString text = QString::number(static_cast<long long>(next));
  // Nothing is inserted when the text would not change, such as at a bound, so listeners see no
  // edit.
  if (text == buddy_->text()) return;
  // Through the box's editing, as typed: its textEdited listeners take it.
  buddy_->selectAll();
  buddy_->insert(text);
}

namespace {
bool blank(QChar c) { return c == QChar(' ') || c == QChar(0x3000); }
constexpr int kMinRun = 3;
constexpr int kGap = 4;
}  // namespace

CaptionWithBoxes::CaptionWithBoxes(const QString& caption, std::vector<QWidget*> boxes, QWidget* parent)
    : QWidget(parent), boxes_(std::move(boxes)) {
  label_ = new QLabel(caption, this);
  // Each longest stretch of blanks that is at least kMinRun long becomes a Run, in text order. For
  // example, "ab" followed by four blanks and "cd" gives {2, 4}.
  for (int i = 0; i < caption.size();) {
    if (!blank(caption[i])) {
      ++i;
      continue;
    }
    int j = i;
    while (j < caption.size() && blank(caption[j])) ++j;
    if (j - i >= kMinRun) runs_.push_back({i, j - i});
    i = j;
  }
  // Reparenting makes this widget own the boxes and lets place() position them in its coordinates.
  for (QWidget* b : boxes_) b->setParent(this);
  // Tab order follows the boxes' order, not the order they were made in.
  for (std::size_t i = 1; i < boxes_.size(); ++i) setTabOrder(boxes_[i - 1], boxes_[i]);
  place();
}

int CaptionWithBoxes::boxWidth(std::size_t i) const {
  const QFontMetrics fm(label_->font());
  // A box after the caption is as wide as the last box inside it.
  if (i >= runs_.size()) {
    if (runs_.empty()) return boxes_[i]->sizeHint().width();
    i = runs_.size() - 1;
  }
  const Run& r = runs_[i];
  // The run's pixel width less kGap at each end, and never below 24. A run 60 pixels wide gives a
  // 52 pixel box.
  return std::max(24, fm.horizontalAdvance(label_->text().mid(r.start, r.length)) - 2 * kGap);
}

QSize CaptionWithBoxes::sizeHint() const {
  const QFontMetrics fm(label_->font());
  int width = fm.horizontalAdvance(label_->text());
  int height = label_->sizeHint().height();
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    height = std::max(height, boxes_[i]->sizeHint().height());
    // Only boxes past the runs add width; boxes in runs lie inside the caption's own width.
    if (i >= runs_.size()) width += kGap + boxWidth(i);
  }
  return {width, height};
}

void CaptionWithBoxes::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place();
}

void CaptionWithBoxes::place() {
  const QFontMetrics fm(label_->font());
  const QString text = label_->text();
  const int height = sizeHint().height();
  const int labelWidth = fm.horizontalAdvance(text);
  label_->setGeometry(0, (height - label_->sizeHint().height()) / 2, labelWidth, label_->sizeHint().height());
  int after = labelWidth + kGap;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    QWidget* b = boxes_[i];
    const int h = b->sizeHint().height(), w = boxWidth(i);
    if (i < runs_.size()) {
      // The box starts kGap into its run and, being 2 * kGap narrower, ends kGap before the run's
      // end.
      b->setGeometry(fm.horizontalAdvance(text.left(runs_[i].start)) + kGap, (height - h) / 2, w, h);
    } else {
      // Leftover boxes line up after the caption, kGap apart.
      b->setGeometry(after, (height - h) / 2, w, h);
      after += w + kGap;
    }
  }
}

}  // namespace vantor
