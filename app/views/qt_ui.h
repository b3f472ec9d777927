#pragma once
// The Ui port on Qt: message boxes, file dialogs, busy cursor, event loop.
#include <QWidget>

#include "vantor/core/ports.h"

namespace vantor {

class QtUi final : public Ui {
 public:
  void setParent(QWidget* parent) { parent_ = parent; }
  Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override;
  std::optional<std::string> openFile(const std::string& filter, const std::string& initial) override;
  std::optional<std::string> saveFile(const std::string& filter, const std::string& initial) override;
  std::optional<std::uint32_t> chooseColour(std::uint32_t colour) override;
  void setBusy(bool busy) override;
  void yield() override;

 private:
  QWidget* parent_ = nullptr;
  bool busy_ = false;
};

// "*.pnm|*.pnm" -> "*.pnm (*.pnm)"
QString qtFilter(const std::string& filter);

}  // namespace vantor
