#pragma once
// The options window frmOptions: five tabs over the live settings, with the
// measurement item grid on the first. It is created once and only hidden.
#include <QDialog>

#include "setting_binding.h"
#include "vantor/core/app.h"

class QTableWidget;
class QTabWidget;

namespace vantor {

class OptionsWindow final : public QDialog, public OptionsView {
  Q_OBJECT
 public:
  OptionsWindow(App& app, QWidget* parent);

  // OptionsView.
  void loadOptionsWindow() override;
  // Shows the live state again (after a load or an edit elsewhere).
  void refresh() override;
  // Kept for the item editor's value display, and shown there (Text3) when
  // the editor has one.
  void webValueShown(const std::string& value) override;

  QTableWidget* grid() const { return grid_; }
  const std::string& webValue() const { return webValue_; }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  App& app_;
  SettingBinding binding_;
  QTabWidget* tabs_ = nullptr;
  QTableWidget* grid_ = nullptr;
  std::string webValue_;
};

}  // namespace vantor
