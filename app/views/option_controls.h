#pragma once
// Small controls of the windows: captions, and two of the options window.
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vantor {

// A label that names the control it stands before: its buddy, and its text
// (without "&") the control's accessible name. `name` is its object name.
QLabel* caption(const QString& text, QWidget* control, const char* name = nullptr);

// An up-down control beside a text box: its arrows count the box's number
// up or down by one within [minimum, maximum]. The change reaches the box
// as typing does (QLineEdit::textEdited), so whatever listens to the user's
// typing takes it. A box that holds no number counts from `minimum`.
class UpDown final : public QWidget {
 public:
  UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent = nullptr);
  void stepBy(int steps);
  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 private:
  QLineEdit* buddy_;
  int min_, max_;
  QToolButton* up_;
  QToolButton* down_;
};

// A caption drawn with room for its boxes: each run of three or more blanks
// (" " or "　") after the caption's first word holds the next box, and boxes
// left over follow the caption. The caption text stays exactly as given:
// "リフレッシュタイム 　  　　　　　秒" shows the refresh box between
// "リフレッシュタイム" and "秒".
class CaptionWithBoxes final : public QWidget {
 public:
  CaptionWithBoxes(const QString& caption, std::vector<QWidget*> boxes, QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Run {
    int start, length;
  };
  void place();
  // The width of box i: its run of blanks, less a small gap at either end.
  int boxWidth(std::size_t i) const;

  QLabel* label_;
  std::vector<QWidget*> boxes_;
  std::vector<Run> runs_;
};

}  // namespace vantor
