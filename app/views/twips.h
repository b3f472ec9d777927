#pragma once
// Twips (1440 to the inch), the unit of the window sizes and positions in
// the settings and of the grids' column widths, and pixels at a widget's
// logical resolution (its horizontal one, for both directions).
class QWidget;

namespace vantor {

// Pixels of `twips` on `widget`'s screen, rounded to the nearest.
int twipsToPixels(const QWidget* widget, double twips);
double pixelsToTwips(const QWidget* widget, int pixels);

}  // namespace vantor
