#pragma once
// The Ui port without a display: message boxes go to standard error as
// "title: text" and take their default answer; file and colour dialogs are
// cancelled.
#include <ostream>

#include "vantor/core/ports.h"

namespace vantor {

class ConsoleUi final : public Ui {
 public:
  explicit ConsoleUi(std::ostream& err) : err_(err) {}
  Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override;
  std::optional<std::string> openFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> saveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::uint32_t> chooseColour(std::uint32_t) override { return std::nullopt; }
  void setBusy(bool) override {}
  void yield() override {}

 private:
  std::ostream& err_;
};

}  // namespace vantor
