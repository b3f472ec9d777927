// Twips and pixels: rounded to the nearest pixel, and a size in pixels
// stored as twips reads back as the same pixels.
#include <gtest/gtest.h>

#include <QWidget>

#include "twips.h"

using namespace vantor;

TEST(Twips, RoundedToTheNearestPixelAndBackAgain) {
  QWidget w;
  if (w.logicalDpiX() == 96) {  // 15 twips to the pixel
    const struct {
      double twips;
      int pixels;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {1000, 67}, {8535, 569}, {2600, 173}};
    for (const auto& c : cases) EXPECT_EQ(twipsToPixels(&w, c.twips), c.pixels) << c.twips;
  }
  for (int px = 0; px <= 4000; ++px) ASSERT_EQ(twipsToPixels(&w, pixelsToTwips(&w, px)), px);
}
