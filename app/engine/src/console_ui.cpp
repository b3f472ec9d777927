#include "vantor/engine/console_ui.h"

#include "vantor/core/app.h"

namespace vantor {

Answer ConsoleUi::message(const std::string& text, const std::string& title, Icon, Buttons buttons) {
  err_ << (title.empty() ? App::kTitle : title) << ": " << text << std::endl;
  // The default button is the first one.
  switch (buttons) {
    case Buttons::YesNo:
    case Buttons::YesNoCancel: return Answer::Yes;
    default: return Answer::Ok;
  }
}

}  // namespace vantor
