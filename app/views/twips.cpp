/*
 * Converts twips to pixels and back at the widget's horizontal logical DPI; 1440 twips at 96 DPI
 * give 96 pixels.
 */
#include "twips.h"

#include <QWidget>

namespace vantor {

int twipsToPixels(const QWidget* widget, double twips) {
  return static_cast<int>(twips * widget->logicalDpiX() / 1440.0 + 0.5);
}

double pixelsToTwips(const QWidget* widget, int pixels) { return pixels * 1440.0 / widget->logicalDpiX(); }

}  // namespace vantor
