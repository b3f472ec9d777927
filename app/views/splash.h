#pragma once
#include <QWidget>

namespace vantor {

// The about window shown while the program starts.
class Splash final : public QWidget {
  Q_OBJECT
 public:
  Splash();
};

}  // namespace vantor
