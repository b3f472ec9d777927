/*
 * Builds the 計測項目 tab: a read-only item table with a pop-up menu and add, delete and update
 * buttons, a column of boxes for the chosen item, and a stack of frames holding each device's
 * extra boxes. Every click or choice goes through act(), which calls the ItemEditor and then
 * refresh() shows the grid, the boxes and the bound settings again from the editor's state. Typing
 * only copies text into editor_.boxes. The name, short-name, expression and device values are
 * committed when their box loses the focus or gets Return, through eventFilter() and left(). The
 * editor counts rows from 1, while the Qt table counts from 0.
 */
#include "item_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "option_controls.h"
#include "setting_binding.h"
#include "twips.h"
#include "vantor/core/app.h"
#include "vantor/core/item_table.h"

namespace vantor {

namespace {

// The view need not end in a null byte, so its pointer and length are passed together.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

void setText(QLineEdit* e, const std::string& text) {
  const QString t = qs(text);
  // Only differing text is written, because QLineEdit::setText moves the cursor to the end and
  // clears the undo history. Writing every time would disturb a box the user is typing in whenever
  // refresh() runs.
  if (e->text() != t) e->setText(t);
}

// Shows `text` in a list that has no such choice as its empty-choice text.
void showChoice(QComboBox* box, const std::string& text) {
  // The list's signals are held back while the choice is set from the editor, so showing a state
  // never looks like a change made by the user.
  const QSignalBlocker quiet(box);
  const int i = box->findText(qs(text));
  // findText gives -1 for a text that is not in the list, and index -1 leaves the list with no
  // current entry; the placeholder then shows the text itself. A stored device name that is no
  // longer a choice still appears, while a known one clears the placeholder.
  box->setCurrentIndex(i);
  box->setPlaceholderText(i < 0 ? qs(text) : QString());
}

}  // namespace

// editor_ is built before any widget so the code below can read its state. buildEditor() has to
// run before name_ is asked for its height further down.
ItemEditorView::ItemEditorView(App& app, Acquisition& acquisition, SettingBinding& binding, QWidget* parent)
    : QWidget(parent),
      app_(app),
      binding_(binding),
      editor_({app.items, app.options, app.toolBox, app.ui()}, acquisition) {
  // The grid across the tab, its buttons under it, and the editor below:
  // the item's boxes beside the frame of its device.
  auto* layout = new QVBoxLayout(this);

  // The table starts with no rows; showGrid() sizes it to the item table on each refresh.
  grid_ = new QTableWidget(0, ItemGrid::kColumns, this);
  grid_->setObjectName("MSFlexGrid1");
  grid_->setAccessibleName("計測項目");
  grid_->verticalHeader()->hide();
  // Cells are never edited in place: a click only selects the item, whose values are changed in
  // the boxes below.
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setWordWrap(false);
  QStringList header;
  for (auto h : ItemGrid::kHeader) header << qs(h);
  grid_->setHorizontalHeaderLabels(header);
  // Column widths are given in twips and converted for this widget's screen.
  for (int c = 0; c < ItemGrid::kColumns; ++c)
    grid_->setColumnWidth(c, twipsToPixels(this, ItemGrid::kColumnWidthsTwips[c]));
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->horizontalHeader()->setHighlightSections(false);
  layout->addWidget(grid_, 1);

  // The pop-up menu of the grid.
  menu_ = new QMenu(this);
  menu_->setObjectName("mnuMain");
  QAction* addLine = menu_->addAction("行の追加");
  addLine->setObjectName("mnuAddLine");
  QAction* delLine = menu_->addAction("行の削除");
  delLine->setObjectName("mnuDelLine");
  // The menu and the buttons call the same editor actions but pass From::Menu or From::Button, so
  // ItemEditor can tell the two sources apart.
  connect(addLine, &QAction::triggered, this, [this] { act([this] { editor_.addRow(ItemEditor::From::Menu); }); });
  connect(delLine, &QAction::triggered, this, [this] { act([this] { editor_.deleteRow(ItemEditor::From::Menu); }); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(grid_->viewport()->mapToGlobal(at)); });

  // Qt's row 0 is the editor's row 1. A click on the header selects the editor's row 0, which
  // showGrid() shows as no selection.
  connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) { act([&] { editor_.selectRow(row + 1); }); });
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int) { act([this] { editor_.selectRow(0); }); });

  auto* buttons = new QHBoxLayout;
  add_ = new QPushButton("行追加");
  add_->setObjectName("Command8_0");
  delete_ = new QPushButton("行削除");
  delete_->setObjectName("Command8_1");
  auto* update = new QPushButton("更新");
  update->setObjectName("cmdUpdate");
  connect(add_, &QPushButton::clicked, this, [this] { act([this] { editor_.addRow(ItemEditor::From::Button); }); });
  connect(delete_, &QPushButton::clicked, this,
          [this] { act([this] { editor_.deleteRow(ItemEditor::From::Button); }); });
  connect(update, &QPushButton::clicked, this, [this] { act([this] { editor_.update(); }); });
  buttons->addWidget(add_);
  buttons->addWidget(delete_);
  buttons->addStretch(1);
  // The retry check box belongs to the setting binding, not to the editor, so it is shown again by
  // binding_.show() in refresh().
  buttons->addWidget(binding.checkBox(SettingId::RetryNoResponse, "応答が無い場合は再トライする"));
  buttons->addWidget(update);
  layout->addLayout(buttons);
  // buildEditor() creates name_ and the other boxes that the row height and the event filters
  // below use.
  layout->addWidget(buildEditor(binding));

  // Header and rows as high as a single-line box.
  const int rowHeight = name_->sizeHint().height();
  grid_->horizontalHeader()->setFixedHeight(rowHeight);
  grid_->verticalHeader()->setDefaultSectionSize(rowHeight);
  grid_->verticalHeader()->setMinimumSectionSize(rowHeight);

  // Only these four boxes commit on leaving. value_ is read-only, the port list acts at once, and
  // the web boxes store their text as it is typed.
  for (QWidget* w : std::initializer_list<QWidget*>{name_, shortName_, expression_, device_})
    w->installEventFilter(this);
  // The first showing fills the grid and the boxes from the editor.
  refresh();
}

QWidget* ItemEditorView::buildEditor(SettingBinding& binding) {
  auto* panel = new QWidget;
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);

  name_ = new QLineEdit;
  name_->setObjectName("Text1");
  device_ = new QComboBox;
  device_->setObjectName("Combo2");
  for (auto d : kDeviceChoices) device_->addItem(qs(d));
  shortName_ = new QLineEdit;
  shortName_->setObjectName("Text2");
  value_ = new QLineEdit;
  value_->setObjectName("Text3");
  // The box is read-only; its value comes from the editor's boxes or, for a web item, from
  // showWebValue().
  value_->setReadOnly(true);
  expression_ = new QLineEdit;
  expression_->setObjectName("Text4");
  port_ = new QComboBox;
  port_->setObjectName("Combo1_0");
  for (auto p : kPortChoices) port_->addItem(qs(p));

  // textEdited fires only on the user's typing, not on setText, so refresh() writing the boxes
  // does not feed back into editor_.boxes. No refresh follows here; the value is committed when
  // the box is left.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { editor_.boxes.name = t.toStdString(); });
  connect(shortName_, &QLineEdit::textEdited, this,
          [this](const QString& t) { editor_.boxes.shortName = t.toStdString(); });
  connect(expression_, &QLineEdit::textEdited, this,
          [this](const QString& t) { editor_.boxes.expression = t.toStdString(); });
  // activated fires only on the user's choice. The device goes to the editor by its index, the
  // port by its text.
  connect(device_, &QComboBox::activated, this, [this](int i) { act([&] { editor_.chooseDevice(i); }); });
  connect(port_, &QComboBox::activated, this,
          [this](int i) { act([&] { editor_.choosePort(port_->itemText(i).toStdString()); }); });

  // Label1(5) .. (2): 項目, デバイス, 略名, 値.
  auto* boxes = new QGridLayout;
  // captions_ is indexed by the Label1 number, and entries 1 and 0 are filled with the frames
  // below. showEditor() uses all six, so each one must be set.
  captions_[5] = caption("項目", name_, "Label1_5");
  captions_[4] = caption("デバイス", device_, "Label1_4");
  captions_[3] = caption("略名", shortName_, "Label1_3");
  captions_[2] = caption("値", value_, "Label1_2");
  int line = 0;
  for (auto [label, box] : {std::pair<QLabel*, QWidget*>{captions_[5], name_},
                            {captions_[4], device_},
                            {captions_[3], shortName_},
                            {captions_[2], value_}}) {
    boxes->addWidget(label, line, 0);
    boxes->addWidget(box, line++, 1);
  }
  // A stretch under the last line keeps the boxes at the top of the panel.
  boxes->setRowStretch(line, 1);
  row->addLayout(boxes, 1);

  // The device frames, stacked: the frontmost visible one is shown.
  frames_ = new QStackedWidget;
  frames_->setObjectName("Frame2");
  // Frame 0 has no title, and each frame f from 1 on is titled with device choice f - 1; for
  // example, frame 1 gets the first choice. Frames that get no rows below stay empty.
  for (int f = 0; f < ItemEditor::kFrames; ++f) {
    auto* frame = new QGroupBox(f == 0 ? QString() : qs(kDeviceChoices[static_cast<std::size_t>(f - 1)]));
    frame->setObjectName(QString("Frame2_%1").arg(f));
    new QFormLayout(frame);
    frames_->addWidget(frame);
  }
  // The cast is valid because each frame was given a QFormLayout just above.
  auto form = [this](int f) { return static_cast<QFormLayout*>(frames_->widget(f)->layout()); };

  // (1) PicNic: the board address (the setting "PicIp") and the port.
  QLineEdit* ip = binding.lineEdit(SettingId::PicIp, "PicnicのIPアドレス");
  form(1)->addRow(caption("PicnicのIPアドレス", ip), ip);
  captions_[1] = caption("Port", port_, "Label1_1");
  form(1)->addRow(captions_[1], port_);
  // (2) 式.
  captions_[0] = caption("式", expression_, "Label1_0");
  form(2)->addRow(captions_[0], expression_);
  // (4) WebText: address, keyword, and the two counts with up-down controls.
  static const char* const kWebCaptions[] = {"Webアドレス", "検索キーワード", "スキップ文字数", "取得文字数"};
  for (int i = 0; i < 4; ++i) {
    // Each web box stores its text straight into editor_.boxes.web[i]. Boxes 0 and 1 are plain
    // rows, while boxes 2 and 3 get an up-down control.
    QLineEdit* box = web_[static_cast<std::size_t>(i)] = new QLineEdit;
    box->setObjectName(QString("Text19_%1").arg(i));
    connect(box, &QLineEdit::textEdited, this,
            [this, i](const QString& t) { editor_.boxes.web[static_cast<std::size_t>(i)] = t.toStdString(); });
    QLabel* label = caption(kWebCaptions[i], box);
    if (i < 2) {
      form(4)->addRow(label, box);
      continue;
    }
    auto* counted = new QHBoxLayout;
    // The up-down control is given the box and the range 0 to 32767. Its name counts from 0, so
    // box 2 gets UpDown2_0.
    auto* upDown = new UpDown(box, 0, 32767);
    upDown->setObjectName(QString("UpDown2_%1").arg(i - 2));
    upDown->upButton()->setAccessibleName(QString("%1を増やす").arg(kWebCaptions[i]));
    upDown->downButton()->setAccessibleName(QString("%1を減らす").arg(kWebCaptions[i]));
    counted->addWidget(box);
    counted->addWidget(upDown);
    form(4)->addRow(label, counted);
  }
  row->addWidget(frames_, 1);
  return panel;
}

// Every forwarded action ends in refresh(), so the grid, the boxes and the bound settings show the
// state after the action.
template <typename F>
void ItemEditorView::act(F&& action) {
  action();
  refresh();
}

bool ItemEditorView::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    // Return ends the typing in the box as leaving it does; the box keeps
    // the focus and the window presses no button.
    const int key = static_cast<QKeyEvent*>(e)->key();
    // The key is not eaten: the base filter's result is returned, so the box still receives it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) left(watched);
  }
  if (e->type() == QEvent::FocusOut) {
    // Leaving the box: not when its list pops up or another window takes over.
    const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
    if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason) left(watched);
  }
  return QWidget::eventFilter(watched, e);
}

void ItemEditorView::left(QObject* box) {
  // Other watched objects commit nothing. Each commit goes through act(), so the grid shows its
  // result.
  if (box == name_) act([this] { editor_.commitName(); });
  else if (box == shortName_) act([this] { editor_.commitShortName(); });
  else if (box == expression_) act([this] { editor_.commitExpression(); });
  else if (box == device_) act([this] { editor_.commitDevice(); });
}

void ItemEditorView::leaveFocusedBox() {
  // Only a focus inside this view is left, and left() ignores widgets that are not one of the four
  // boxes.
  if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f)) left(f);
}

void ItemEditorView::refresh() {
  showGrid();
  showEditor();
  binding_.show();  // the row selection may have set the board address
}

void ItemEditorView::showWebValue(const std::string& value) {
  editor_.showWebValue(value);
  // Only the value box is written. The rest of the view keeps its state, because no refresh()
  // runs.
  setText(value_, editor_.boxes.value);
}

void ItemEditorView::showGrid() {
  const ItemGrid& g = editor_.grid();
  const ItemTable& t = g.table();
  const int rows = t.size();
  // gridRevision_ starts at all ones, so the first call redraws. After that, the grid is touched
  // only when the table, the markers or the row count changed.
  if (t.revision() != gridRevision_ || g.markerRevision() != markerRevision_ || grid_->rowCount() != rows) {
    auto show = [&](int r) {
      for (int c = 0; c < ItemGrid::kColumns; ++c) {
        // r counts from 1 as in the editor, so the table's row is r - 1. Cells are made on first
        // use and kept, and only text that differs is written.
        QTableWidgetItem* item = grid_->item(r - 1, c);
        if (!item) {
          item = new QTableWidgetItem;
          item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
          // The id column is right-aligned and every other column left-aligned.
          item->setTextAlignment((c == ItemGrid::kColumnId ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
          grid_->setItem(r - 1, c, item);
        }
        const QString text = qs(g.cell(r, c));
        if (item->text() != text) item->setText(text);
      }
    };
    // Only the rows written since the last look, when the table can say which.
    std::vector<int> written;
    // The partial path needs the same row count and a table that reports the rows written since
    // gridRevision_. written holds indices from 0, shown as row k + 1, and indices out of range
    // are skipped.
    if (grid_->rowCount() == rows && t.changedSince(gridRevision_, written)) {
      for (int k : written)
        if (k >= 0 && k < rows) show(k + 1);
      // The marker column is checked on every row, because a marker change is not among the
      // written rows.
      for (int r = 1; r <= rows; ++r) {
        const QString marker = qs(g.cell(r, ItemGrid::kColumnMarker));
        if (grid_->item(r - 1, 0)->text() != marker) grid_->item(r - 1, 0)->setText(marker);
      }
    } else {
      // Otherwise the table is sized to the item count and every row is written again.
      grid_->setRowCount(rows);
      for (int r = 1; r <= rows; ++r) show(r);
    }
    // Both revisions are kept so the next call can skip an unchanged state.
    gridRevision_ = t.revision();
    markerRevision_ = g.markerRevision();
  }
  // The grid's tag: the marked row's number, for whoever looks at the grid.
  grid_->setProperty("tag", QString::fromStdString(editor_.tag()));
  const int current = editor_.currentRow();
  // Editor row 3 selects the table's row 2 at the id column. Row 0, or a row beyond the table,
  // clears the current cell and the selection.
  if (current >= 1 && current <= rows) {
    if (grid_->currentRow() != current - 1) grid_->setCurrentCell(current - 1, ItemGrid::kColumnId);
  } else {
    grid_->setCurrentCell(-1, -1);
    grid_->clearSelection();
  }
}

void ItemEditorView::showEditor() {
  const ItemEditor::Boxes& b = editor_.boxes;
  setText(name_, b.name);
  setText(shortName_, b.shortName);
  setText(value_, b.value);
  setText(expression_, b.expression);
  for (std::size_t i = 0; i < web_.size(); ++i) setText(web_[i], b.web[i]);
  showChoice(device_, b.device);
  showChoice(port_, b.port);

  // Active: the window background; inactive: the button face.
  const QPalette normal = palette();
  // The four committing boxes take the Base colour when the editor says they are active, and the
  // Button colour otherwise.
  const QColor background = editor_.boxesActive() ? normal.color(QPalette::Base) : normal.color(QPalette::Button);
  for (QWidget* w : std::initializer_list<QWidget*>{name_, shortName_, expression_, device_}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, background);
    // The device list also gets its Button role set, so its face follows the same colour.
    if (w == device_) p.setColor(QPalette::Button, background);
    w->setPalette(p);
  }
  for (QLabel* c : captions_) c->setEnabled(editor_.captionsEnabled());
  const int shown = editor_.shownFrame();
  // A negative frame number hides the whole stack; otherwise the stack shows that page.
  if (shown >= 0) frames_->setCurrentIndex(shown);
  frames_->setVisible(shown >= 0);
  delete_->setEnabled(editor_.deleteEnabled());
}

}  // namespace vantor
