/*
 * Builds the tool box dialog as a stack of five pages: the empty hint, line, box, text and value
 * pages, all over a ToolBoxModel that it keeps in step with its widgets. Simple user edits write
 * straight into the model's page structs and call touch(). Choices that need the model's logic
 * call a model operation and then sync(). sync() copies the model back into the widgets, but only
 * when the model's revision differs from the one last shown; the value page is the exception and
 * is refreshed every time. Those updates are made with signals blocked or are heard only through
 * user-only signals such as textEdited, so showing the model never writes back into it. The window
 * ignores close requests; hideToolBox hides it and returns it to the empty page.
 */
#include "tool_box.h"
#include "twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialog_keys.h"
#include "vantor/core/app.h"

namespace vantor {

namespace {

// qs and ss convert between UTF-8 std::string and QString.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// A label that names `buddy`, which takes the caption as its accessible name.
QLabel* caption(const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text);
  l->setBuddy(buddy);
  buddy->setAccessibleName(text);
  return l;
}

// The box is written only when its text differs, so the cursor in a box being typed in stays put.
// The blocker also keeps textChanged quiet.
void setText(QLineEdit* e, const std::string& text) {
  const QString t = qs(text);
  if (e->text() != t) {
    QSignalBlocker b(e);
    e->setText(t);
  }
}

// Keeps the list and the text of a combo box as the model has them.
void setCombo(QComboBox* c, const std::vector<std::string>& items, const std::string& text) {
  // Signals stay blocked throughout, so neither rebuilding the list nor choosing the text reaches
  // the model through currentTextChanged.
  QSignalBlocker b(c);
  bool same = c->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < c->count(); ++i) same = c->itemText(i) == qs(items[static_cast<std::size_t>(i)]);
  // The list is rebuilt only when the count or any item text differs, which avoids clearing and
  // refilling on every sync.
  if (!same) {
    QStringList list;
    for (const auto& s : items) list << qs(s);
    c->clear();
    c->addItems(list);
  }
  const QString t = qs(text);
  // An editable combo shows any text. A fixed one selects the matching item, and a text that is
  // not in the list gives index -1, an empty selection.
  if (c->isEditable()) {
    if (c->currentText() != t) c->setEditText(t);
  } else {
    c->setCurrentIndex(c->findText(t));
  }
}

QColor qColour(std::uint32_t c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

void showColour(QPushButton* b, std::uint32_t colour) {
  // The colour is shown as the button's background through a style sheet, with name() giving the
  // #rrggbb form. The sheet is replaced only when it changes.
  const QString sheet = QString("background-color: %1; border: 1px solid palette(dark);").arg(qColour(colour).name());
  if (b->styleSheet() != sheet) b->setStyleSheet(sheet);
}

// Coordinate boxes: white and open while an object is selected, grey and locked otherwise.
void showEditable(QLineEdit* e, bool editable) {
  // The work is skipped when the read-only state already matches and the look has been applied
  // once. The lookSet property makes sure the first call always sets the palette, even when the
  // read-only flag already matched.
  if (e->isReadOnly() == !editable && e->property("lookSet").toBool()) return;
  e->setReadOnly(!editable);
  QPalette p = e->palette();
  // An open box takes the application's Base colour and a locked one its Window colour.
  p.setColor(QPalette::Base, editable ? QApplication::palette().color(QPalette::Base)
                                      : QApplication::palette().color(QPalette::Window));
  e->setPalette(p);
  e->setProperty("lookSet", true);
}

// The size a face takes when `points` is asked for.
double actualFontSize(std::string_view name, int points) {
  const QString family = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // A scalable face, or one this system does not have, takes the requested size as it is.
  if (QFontDatabase::isScalable(family) || !QFontDatabase::hasFamily(family)) return points;
  const QList<int> sizes = QFontDatabase::pointSizes(family);
  if (sizes.isEmpty()) return points;
  int best = sizes.front();
  for (int s : sizes)
    if (std::abs(s - points) < std::abs(best - points)) best = s;
  return best;
}

// kCoordWidth fixes the width of the coordinate boxes; kBindingWidth fixes the width of the
// binding combos and the colour buttons.
constexpr int kCoordWidth = 56;
constexpr int kBindingWidth = 96;

}  // namespace

ToolBox::ToolBox(QWidget* mainWindow, ToolBoxModel& model) : QDialog(mainWindow, Qt::Tool), model_(model) {
  setObjectName("Dialog");
  setWindowTitle("ツールボックス");
  auto* layout = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("Frames");

  // The pages must be added in the order of ToolPage's values, because sync selects the page by
  // static_cast<int>(model_.page).
  auto* empty = new QWidget;
  empty->setObjectName("Frame1_0");
  auto* emptyLayout = new QVBoxLayout(empty);
  auto* hint = new QLabel(qs(std::string(kSelectToolText)));
  hint->setObjectName("Label1_0");
  hint->setAlignment(Qt::AlignCenter);
  emptyLayout->addWidget(hint);
  pages_->addWidget(empty);
  pages_->addWidget(buildShapePage(ToolPage::Line, line_));
  pages_->addWidget(buildShapePage(ToolPage::Box, box_));
  pages_->addWidget(buildTextPage());
  pages_->addWidget(buildValuePage());
  layout->addWidget(pages_);

  // sync runs before sizeHint is taken, so the fixed size is measured with the widgets as sync
  // leaves them.
  sync();
  setFixedSize(sizeHint());
  noDefaultButton(this);
}

QWidget* ToolBox::buildShapePage(ToolPage page, ShapeControls& c) {
  // The index names the frame Frame1_<index> and is the number applyClicked sends for this page.
  const int index = static_cast<int>(page);
  const QString kind = page == ToolPage::Box ? "Box" : "Line";
  auto* frame = new QWidget;
  frame->setObjectName(QString("Frame1_%1").arg(index));
  auto* g = new QGridLayout(frame);

  c.name = new QLineEdit;
  c.name->setObjectName("txt" + kind + "Name");
  g->addWidget(caption("オブジェクト名", c.name), 0, 0);
  g->addWidget(c.name, 0, 1, 1, 4);
  connect(c.name, &QLineEdit::textEdited, this, [this, page](const QString& t) {
    // shapeOf(page) picks the model's struct for this page, so one handler serves both the line
    // and the box.
    shapeOf(page).name = ss(t);
    model_.touch();
  });

  auto* xAxis = new QLabel("Ｘ軸");
  auto* yAxis = new QLabel("Ｙ軸");
  xAxis->setAlignment(Qt::AlignCenter);
  yAxis->setAlignment(Qt::AlignCenter);
  g->addWidget(xAxis, 1, 1, 1, 2);
  g->addWidget(yAxis, 1, 3, 1, 2);

  static const char* const kCoordNames[4] = {"X1", "Y1", "X2", "Y2"};
  const QString points[2] = {"第１ポイント", "第２ポイント"};
  for (int k = 0; k < 4; ++k) {
    auto* box = new QLineEdit;
    box->setObjectName("txt" + kind + kCoordNames[k]);
    box->setFixedWidth(kCoordWidth);
    auto* bind = new QComboBox;
    bind->setObjectName("cbo" + kind + kCoordNames[k]);
    bind->setEditable(true);
    bind->setFixedWidth(kBindingWidth);
    // The dialog filters each binding combo's events, so the combo can offer fresh choices when it
    // gets the focus; see eventFilter.
    bind->installEventFilter(this);
    const QString axis = (k % 2 == 0) ? "Ｘ軸" : "Ｙ軸";
    box->setAccessibleName(points[k / 2] + " " + axis);
    bind->setAccessibleName(points[k / 2] + " " + axis + " 項目");
    c.coords[static_cast<std::size_t>(k)] = box;
    c.bindings[static_cast<std::size_t>(k)] = bind;
    // Example: k = 3, the second point's Y, goes to row 3 and column 3, with its binding combo in
    // column 4. The first point uses row 2, and X takes columns 1 and 2.
    const int row = 2 + k / 2, col = 1 + (k % 2) * 2;
    g->addWidget(box, row, col);
    g->addWidget(bind, row, col + 1);
    connect(box, &QLineEdit::textEdited, this, [this, page, k](const QString& t) {
      shapeOf(page).coords[static_cast<std::size_t>(k)] = ss(t);
      model_.touch();
    });
    // On an editable combo, currentTextChanged also fires while the text is typed, so item names
    // reach the model as they are typed.
    connect(bind, &QComboBox::currentTextChanged, this, [this, page, k](const QString& t) {
      shapeOf(page).bindings[static_cast<std::size_t>(k)] = ss(t);
      model_.touch();
    });
  }
  auto* first = new QLabel(points[0]);
  first->setBuddy(c.coords[0]);
  auto* second = new QLabel(points[1]);
  second->setBuddy(c.coords[2]);
  g->addWidget(first, 2, 0);
  g->addWidget(second, 3, 0);

  c.style = new QComboBox;
  c.style->setObjectName("cbo" + kind + "Style");
  for (auto s : kLineStyleChoices) c.style->addItem(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
  g->addWidget(caption("線種", c.style), 4, 0);
  g->addWidget(c.style, 4, 1, 1, 2);
  connect(c.style, &QComboBox::currentTextChanged, this, [this, page](const QString& t) {
    shapeOf(page).style = ss(t);
    model_.touch();
  });

  c.colour = new QPushButton;
  c.colour->setObjectName("cmd" + kind + "Color");
  // The colour button takes the style combo's height, so the row lines up.
  c.colour->setFixedSize(kBindingWidth, c.style->sizeHint().height());
  auto* colourLabel = caption("Color", c.colour);
  colourLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  g->addWidget(colourLabel, 4, 3);
  g->addWidget(c.colour, 4, 4);
  connect(c.colour, &QPushButton::clicked, this, [this, page] {
    // model_.chooseColour does the choosing, and sync then shows the result on the button.
    model_.chooseColour(page);
    sync();
  });

  // Only the box page has a fill box. syncShape tests c.fill before using it, so the line page can
  // do without one.
  if (page == ToolPage::Box) {
    c.fill = new QCheckBox("塗りつぶし");
    c.fill->setObjectName("chkBoxFill");
    c.fill->setAccessibleName("塗りつぶし");
    g->addWidget(c.fill, 5, 0, 1, 2);
    connect(c.fill, &QCheckBox::toggled, this, [this](bool on) {
      model_.box.fill = on;
      model_.touch();
    });
  }
  c.apply = new QPushButton("適用");
  c.apply->setObjectName("cmd" + kind + "Apply");
  g->addWidget(c.apply, 5, 4);
  connect(c.apply, &QPushButton::clicked, this, [this, index] { emit applyClicked(index); });
  g->setRowStretch(6, 1);
  return frame;
}

QWidget* ToolBox::buildTextPage() {
  auto* frame = new QWidget;
  frame->setObjectName("Frame1_3");
  auto* g = new QGridLayout(frame);

  textName_ = new QLineEdit;
  textName_->setObjectName("txtTextName");
  g->addWidget(caption("オブジェクト名", textName_), 0, 0);
  g->addWidget(textName_, 0, 1, 1, 3);
  connect(textName_, &QLineEdit::textEdited, this, [this](const QString& t) {
    model_.text.name = ss(t);
    model_.touch();
  });

  literal_ = new QRadioButton("文字");
  literal_->setObjectName("optLiteral");
  literal_->setAccessibleName("文字");
  value_ = new QRadioButton("値");
  value_->setObjectName("optValue");
  value_->setAccessibleName("値");
  auto* modes = new QHBoxLayout;
  modes->addWidget(literal_);
  modes->addWidget(value_);
  modes->addStretch(1);
  g->addLayout(modes, 1, 0, 1, 4);
  // clicked, unlike toggled, comes only from the user, so syncText setting the buttons never
  // reaches the model.
  connect(literal_, &QRadioButton::clicked, this, [this] {
    model_.chooseLiteralMode();
    sync();
  });
  connect(value_, &QRadioButton::clicked, this, [this] {
    model_.chooseValueMode();
    sync();
  });

  // The text box and the item selector share one place; the mode shows one.
  text_ = new QLineEdit;
  text_->setObjectName("txtText");
  text_->setAccessibleName("文字");
  text_->setFixedHeight(text_->sizeHint().height());
  textItem_ = new QComboBox;
  textItem_->setObjectName("cboTextItem");
  textItem_->setEditable(true);
  textItem_->setAccessibleName("値");
  g->addWidget(text_, 2, 0, 1, 4);
  // Both widgets share one grid cell; syncText shows exactly one of them according to valueMode.
  g->addWidget(textItem_, 2, 0, 1, 4);
  connect(text_, &QLineEdit::textEdited, this, [this](const QString& t) {
    model_.text.text = ss(t);
    model_.touch();
  });
  connect(textItem_, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    model_.text.item = ss(t);
    model_.touch();
  });

  fontName_ = new QComboBox;
  fontName_->setObjectName("cboFontName");
  fontName_->setEditable(true);
  // NoInsert keeps a typed face name out of the list.
  fontName_->setInsertPolicy(QComboBox::NoInsert);
  g->addWidget(caption("FontName", fontName_), 3, 0);
  g->addWidget(fontName_, 3, 1, 1, 3);
  // Typing a face name sets it in the model and restyles the text box at once.
  connect(fontName_, &QComboBox::editTextChanged, this, [this](const QString& t) {
    model_.text.fontName = ss(t);
    model_.touch();
    showTextFont();
  });
  connect(fontName_, &QComboBox::activated, this, [this](int index) {
    // Picking from the list goes through chooseFont, which is given actualFontSize so the model
    // can learn the size a face really takes.
    model_.chooseFont(ss(fontName_->itemText(index)), actualFontSize);
    sync();
    showTextFont();
  });

  fontSize_ = new QComboBox;
  fontSize_->setObjectName("cboFontSize");
  g->addWidget(caption("FontSize", fontSize_), 4, 0);
  g->addWidget(fontSize_, 4, 1);
  // activated comes only from the user's choice, so syncText filling the size combo does not call
  // this.
  connect(fontSize_, &QComboBox::activated, this, [this](int index) {
    model_.chooseFontSize(ss(fontSize_->itemText(index)));
    model_.touch();
    showTextFont();
  });

  textColour_ = new QPushButton;
  textColour_->setObjectName("cmdTextColor");
  textColour_->setFixedSize(kBindingWidth, fontSize_->sizeHint().height());
  auto* colourLabel = caption("Color", textColour_);
  colourLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  g->addWidget(colourLabel, 4, 2);
  g->addWidget(textColour_, 4, 3);
  connect(textColour_, &QPushButton::clicked, this, [this] {
    model_.chooseColour(ToolPage::Text);
    sync();
  });

  textX_ = new QLineEdit;
  textX_->setObjectName("txtTextX");
  // The position boxes only show the place; they stay read-only and keep the locked look.
  textX_->setReadOnly(true);
  textX_->setFixedWidth(kCoordWidth);
  textY_ = new QLineEdit;
  textY_->setObjectName("txtTextY");
  textY_->setReadOnly(true);
  textY_->setFixedWidth(kCoordWidth);
  showEditable(textX_, false);
  showEditable(textY_, false);
  auto* xLabel = caption("x", textX_);
  auto* yLabel = caption("y", textY_);
  xLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  yLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  g->addWidget(xLabel, 5, 0);
  g->addWidget(textX_, 5, 1);
  g->addWidget(yLabel, 5, 2);
  g->addWidget(textY_, 5, 3);

  textApply_ = new QPushButton("適用");
  textApply_->setObjectName("cmdTextApply");
  g->addWidget(textApply_, 6, 3);
  connect(textApply_, &QPushButton::clicked, this, [this] { emit applyClicked(static_cast<int>(ToolPage::Text)); });
  g->setRowStretch(7, 1);
  return frame;
}

QWidget* ToolBox::buildValuePage() {
  auto* frame = new QWidget;
  frame->setObjectName("Frame1_4");
  auto* g = new QGridLayout(frame);

  numeric_ = new QLineEdit;
  numeric_->setObjectName("Text2");
  numeric_->setAccessibleName("数値入力");
  connect(numeric_, &QLineEdit::textEdited, this, [this](const QString& t) {
    model_.setNumericValue(ss(t));
    // sync after a typed value refreshes the slider and the limit boxes from the model.
    sync();
  });

  // The spin control: one step up or down from the value box's number.
  auto* spin = new QWidget;
  spin->setObjectName("UpDown1");
  auto* spinLayout = new QVBoxLayout(spin);
  spinLayout->setContentsMargins(0, 0, 0, 0);
  spinLayout->setSpacing(0);
  up_ = new QToolButton;
  up_->setObjectName("UpDown1Up");
  up_->setArrowType(Qt::UpArrow);
  up_->setAccessibleName("数値入力 +1");
  down_ = new QToolButton;
  down_->setObjectName("UpDown1Down");
  down_->setArrowType(Qt::DownArrow);
  down_->setAccessibleName("数値入力 -1");
  // Each arrow is half the value box's height, so the two stacked arrows make the spin control as
  // tall as the box.
  const int half = numeric_->sizeHint().height() / 2;
  for (QToolButton* b : {up_, down_}) {
    // Holding an arrow keeps clicking, which steps the value again and again.
    b->setAutoRepeat(true);
    b->setFixedSize(half * 2, half);
    spinLayout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] {
    model_.spin(1);
    sync();
  });
  connect(down_, &QToolButton::clicked, this, [this] {
    model_.spin(-1);
    sync();
  });
  auto* valueRow = new QHBoxLayout;
  valueRow->setSpacing(0);
  valueRow->addWidget(numeric_, 1);
  valueRow->addWidget(spin);
  g->addLayout(valueRow, 0, 0, 1, 4);

  slider_ = new QSlider(Qt::Horizontal);
  slider_->setObjectName("Slider1");
  slider_->setAccessibleName("数値入力");
  g->addWidget(slider_, 1, 0, 1, 4);
  // syncValue blocks the slider while it sets the range and the value, so only the user's moves
  // reach sliderMoved.
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    model_.sliderMoved(v);
    sync();
  });

  lower_ = new QLineEdit;
  lower_->setObjectName("Text3_1");
  upper_ = new QLineEdit;
  upper_->setObjectName("Text3_0");
  g->addWidget(caption("下限", lower_), 2, 0);
  g->addWidget(lower_, 2, 1);
  g->addWidget(caption("上限", upper_), 2, 2);
  g->addWidget(upper_, 2, 3);
  connect(lower_, &QLineEdit::textEdited, this, [this](const QString& t) {
    model_.setLowerLimit(ss(t));
    sync();
  });
  connect(upper_, &QLineEdit::textEdited, this, [this](const QString& t) {
    model_.setUpperLimit(ss(t));
    sync();
  });
  g->setRowStretch(3, 1);
  return frame;
}

bool ToolBox::eventFilter(QObject* watched, QEvent* e) {
  // A binding selector getting the focus offers "固定" and the item names again.
  if (e->type() == QEvent::FocusIn) {
    for (ShapeControls* c : {&line_, &box_}) {
      for (QComboBox* bind : c->bindings) {
        if (bind != watched) continue;
        // Clearing the list would reset the edit text, so the text is kept and put back
        // afterwards.
        const QString keep = bind->currentText();
        QSignalBlocker b(bind);
        bind->clear();
        for (const auto& s : model_.bindingChoices()) bind->addItem(qs(s));
        bind->setEditText(keep);
      }
    }
  }
  // The event is passed on and never consumed, so the combo still gets its focus.
  return QDialog::eventFilter(watched, e);
}

void ToolBox::syncShape(const ShapePage& page, ShapeControls& c) {
  setText(c.name, page.name);
  for (std::size_t k = 0; k < 4; ++k) {
    setText(c.coords[k], page.coords[k]);
    showEditable(c.coords[k], page.editable);
    QComboBox* bind = c.bindings[k];
    // The edit text is written only when it differs, and with signals blocked.
    if (bind->currentText() != qs(page.bindings[k])) {
      QSignalBlocker b(bind);
      bind->setEditText(qs(page.bindings[k]));
    }
  }
  {
    QSignalBlocker b(c.style);
    const int i = c.style->findText(qs(page.style));
    // A style text that is not in the list leaves the current choice as it is.
    if (i >= 0) c.style->setCurrentIndex(i);
  }
  showColour(c.colour, page.colour);
  if (c.fill && c.fill->isChecked() != page.fill) {
    QSignalBlocker b(c.fill);
    c.fill->setChecked(page.fill);
  }
  c.apply->setEnabled(page.applyEnabled);
}

void ToolBox::syncText() {
  const TextPage& t = model_.text;
  setText(textName_, t.name);
  {
    // Both radio buttons are set with signals blocked, and their clicked handlers do not fire for
    // programmatic changes anyway.
    QSignalBlocker a(literal_), b(value_);
    literal_->setChecked(!t.valueMode);
    value_->setChecked(t.valueMode);
  }
  text_->setVisible(!t.valueMode);
  textItem_->setVisible(t.valueMode);
  setText(text_, t.text);
  setCombo(textItem_, t.items, t.item);
  // The face is compared before setCombo runs, because afterwards the two would always be equal.
  const bool fontChanged = fontName_->currentText() != qs(t.fontName);
  setCombo(fontName_, t.fontNames, t.fontName);
  setCombo(fontSize_, t.fontSizes, t.fontSize);
  if (fontSize_->currentIndex() < 0 && !t.fontSize.empty()) {
    // A size the list does not hold (from a selected object) still shows.
    QSignalBlocker b(fontSize_);
    fontSize_->addItem(qs(t.fontSize));
    fontSize_->setCurrentIndex(fontSize_->count() - 1);
  }
  showColour(textColour_, t.colour);
  setText(textX_, t.x);
  setText(textY_, t.y);
  textApply_->setEnabled(t.applyEnabled);
  // Only a face change restyles the box here; the size handler calls showTextFont itself.
  if (fontChanged) showTextFont();
}

void ToolBox::syncValue() {
  setText(numeric_, model_.numericValue());
  setText(lower_, model_.lowerLimit());
  setText(upper_, model_.upperLimit());
  QSignalBlocker b(slider_);
  // min and max keep the range valid even when the limits are reversed. Example: valueMin 100 and
  // valueMax 0 give the range 0 to 100.
  slider_->setRange(std::min(model_.valueMin, model_.valueMax), std::max(model_.valueMin, model_.valueMax));
  slider_->setValue(model_.sliderValue());
}

void ToolBox::showTextFont() {
  // The text box writes in the chosen face; its height stays that of one
  // ordinary line, so large sizes are shown as large as it can hold.
  QFont f = font();
  if (!model_.text.fontName.empty()) f.setFamily(qs(model_.text.fontName));
  const double points = model_.fontPoints();
  // The size is capped at 1.3 times the dialog's own font size. Example: with a 9 pt dialog font,
  // 24 pt shows as 11.7 pt.
  if (points > 0) f.setPointSizeF(std::min(points, font().pointSizeF() * 1.3));
  text_->setFont(f);
}

void ToolBox::sync() {
  // The value and limit boxes are settings that a load changes behind the model.
  model_.applyLimits();
  // The value page is refreshed on every sync, even when the revision is unchanged.
  syncValue();
  // Everything else is copied only when the model's revision moved since the last showing.
  if (shown_ == model_.revision()) return;
  shown_ = model_.revision();
  pages_->setCurrentIndex(static_cast<int>(model_.page));
  syncShape(model_.line, line_);
  syncShape(model_.box, box_);
  syncText();
}

int ToolBox::currentPage() const { return pages_->currentIndex(); }

void ToolBox::showFirstPage() {
  model_.showPage(ToolPage::Empty);
  sync();
}

void ToolBox::setOnTop(bool onTop) {
  // An unchanged flag returns early, because setting the flag would hide the window for nothing.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible) show();  // changing the flags hides the window
}

// Closing is refused; the window is only hidden, through hideToolBox.
void ToolBox::closeEvent(QCloseEvent* e) { e->ignore(); }

void ToolBox::placeToolBox() {
  QWidget* main = parentWidget();
  auto twips = [main](int px) { return pixelsToTwips(main, px); };
  // Without a screen, a 1280 by 1024 area stands in for its geometry.
  QRect screen = main->screen() ? main->screen()->geometry() : QRect(0, 0, 1280, 1024);
  QRect frame = main->frameGeometry();
  MainGeometry g;
  g.top = twips(frame.top());
  g.left = twips(frame.left());
  g.width = twips(frame.width());
  g.height = twips(frame.height());
  // The main window's frame, the tool box's own frame and the screen are turned into twips for
  // toolBoxPosition, and the answer is turned back into pixels.
  Point p = toolBoxPosition(g, twips(frameGeometry().width()), twips(frameGeometry().height()), twips(screen.width()),
                            twips(screen.height()));
  move(twipsToPixels(main, p.x), twipsToPixels(main, p.y));
  placed_ = true;
}

void ToolBox::fillFirstTime() {
  // The start routine's filling: the fonts with the window's own face chosen,
  // and the limits applied to the slider and the spin control.
  if (model_.fontListEmpty()) {
    std::vector<std::string> fonts;
    for (const QString& f : QFontDatabase::families()) fonts.push_back(ss(f));
    model_.fillFontList(fonts, ss(QApplication::font().family()));
  }
  model_.applyLimits();
}

void ToolBox::showToolBox(bool onTop) {
  fillFirstTime();
  // The lists and limits are filled before sync, so the first showing already has them.
  sync();
  setOnTop(onTop);
  // show runs only when hidden, since setOnTop already shows the window again after a flag change.
  if (!isVisible()) show();
}

void ToolBox::hideToolBox() {
  hide();
  // Hiding comes first, then the page goes back to the empty one, so the next showing starts
  // there.
  showFirstPage();
}

void ToolBox::setToolBoxOnTop(bool onTop) { setOnTop(onTop); }

}  // namespace vantor
