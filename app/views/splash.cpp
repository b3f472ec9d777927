/*
 * Builds a frameless splash window that shows the program title, the build's version macro and a
 * one-line description, each centred in a vertical column.
 */
#include "splash.h"

#include <QLabel>
#include <QVBoxLayout>

#include "vantor/core/app.h"

namespace vantor {

Splash::Splash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("frmSplash");
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QString("<h1>%1</h1>").arg(App::kTitle));
  auto* version = new QLabel(QString("Version %1").arg(VANTOR_VERSION));
  auto* note = new QLabel("計測・監視プログラム");
  for (auto* l : {title, version, note}) {
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
  }
  resize(360, 200);
}

}  // namespace vantor
