#pragma once
// The options window frmOptions: the tab strip tbsOptions with six tabs over
// the live settings, the measurement item grid and its editor on the first.
// It is created once and only hidden; the tab in front survives hiding.
#include <QDialog>

#include "setting_binding.h"
#include "vantor/core/app.h"

class QTableWidget;
class QTabWidget;

namespace vantor {

class ConditionEditor;
class ConditionEditorView;
class Engine;
class HistorianFeed;
class HistorianPage;
class ItemEditorView;

class OptionsWindow final : public QDialog, public OptionsView {
  Q_OBJECT
 public:
  OptionsWindow(Engine& engine, QWidget* parent);

  // OptionsView.
  void loadOptionsWindow() override;
  // Shows the live state again (after a load or an edit elsewhere).
  void refresh() override;
  // Kept, and shown in the item editor's value display (Text3).
  void webValueShown(const std::string& value) override;

  QTableWidget* grid() const;
  const std::string& webValue() const { return webValue_; }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;
  // Esc: the close box.
  void reject() override { close(); }

 private:
  QWidget* buildOtherTab();
  QWidget* buildMailTab1();
  QWidget* buildMailTab2();
  QWidget* buildSaveTab();
  // "閉じる": the sheet size takes effect, then the window hides.
  void closeWithOk();

  App& app_;
  ConditionEditor& conditionEditor_;
  SettingBinding binding_;
  QTabWidget* tabs_ = nullptr;
  ItemEditorView* items_ = nullptr;
  ConditionEditorView* conditions_ = nullptr;
  HistorianFeed& historian_;
  HistorianPage* historianPage_ = nullptr;
  std::string webValue_;
};

}  // namespace vantor
