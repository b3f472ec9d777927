#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include "vantor/core/item_table.h"
#include "vantor/sheet/qt_canvas.h"
#include "vantor/sheet/sheet.h"

using namespace vantor;

namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "sheet_qt_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication instance(argc, argv);
  return instance;
}

bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

}  // namespace

TEST(QtCanvas, FilledRedBoxPaintsInsideOnly) {
  app();
  QtCanvas canvas(100, 80);
  Sheet sheet;
  // Sheet y is upward: the box covers surface x 20..60, y 30..60.
  sheet.objects.append("box", "1,Box,f#20,f#20,f#60,f#50,FF,F");
  sheet.redraw(canvas, ItemTable(), false);
  const QImage& img = canvas.image();
  ASSERT_EQ(img.size(), QSize(100, 80));
  for (QPoint in : {QPoint(20, 30), QPoint(40, 45), QPoint(60, 60)})
    EXPECT_TRUE(isRed(img.pixel(in))) << in.x() << "," << in.y();
  for (QPoint out : {QPoint(5, 5), QPoint(19, 45), QPoint(61, 45), QPoint(40, 29), QPoint(40, 61), QPoint(90, 70)})
    EXPECT_FALSE(isRed(img.pixel(out))) << out.x() << "," << out.y();

  // Clearing keeps nothing of it.
  canvas.clear();
  EXPECT_FALSE(isRed(canvas.image().pixel(40, 45)));
}

TEST(QtCanvas, SystemColoursComeFromThePalette) {
  app();
  QtCanvas canvas(10, 10);
  QPalette pal;
  pal.setColor(QPalette::Active, QPalette::Dark, QColor(1, 2, 3));
  pal.setColor(QPalette::Active, QPalette::Base, QColor(4, 5, 6));
  canvas.setPalette(pal);
  EXPECT_EQ(canvas.toQColor(kButtonShadow), QColor(1, 2, 3));
  EXPECT_EQ(canvas.toQColor(CanvasColour::system(kSysWindow)), QColor(4, 5, 6));
  EXPECT_EQ(canvas.toQColor(CanvasColour(0x00FF8040)), QColor(0x40, 0x80, 0xFF));
}

TEST(QtCanvas, MissingFontsFallBackToAJapaneseGothic) {
  app();
  QtCanvas canvas(120, 40);
  // Installed with the program; a face that sorts first (a math or symbol
  // face) must not stand in for it.
  EXPECT_EQ(canvas.fallbackFont(canvas.installedFonts()), "IPAGothic");

  auto draw = [&](const char* font) {
    Sheet sheet;
    sheet.objects.append("t", std::string("1,Text,12,") + font + ",0,5,35,t,温度 25.0");
    sheet.redraw(canvas, ItemTable(), false);
    return canvas.image().copy();
  };
  EXPECT_EQ(draw("ＭＳ ゴシック"), draw("IPAGothic"));
}

// Of a long text only what can reach the surface is laid out: the work
// follows the surface, not the text, and what is seen stays the same.
TEST(QtCanvas, LongTextsAreLaidOutOnlyAsFarAsTheSurfaceReaches) {
  std::size_t measured = 0;
  auto onePixelABye = [&measured](std::string_view part) {
    measured += part.size();
    return static_cast<double>(part.size());
  };
  const std::string page(64u << 20, 'x');
  const std::size_t laid = visibleTextBytes(page, 10, 10000, onePixelABye);
  EXPECT_GT(10 + laid, 10000u);
  EXPECT_LE(laid, 16384u);
  EXPECT_LE(measured, 32768u);
  // Cut between characters; whole when it never gets that far or when it
  // holds text written right to left.
  const std::string kanji = [] {
    std::string s;
    for (int i = 0; i < 3000; ++i) s += "温度";
    return s;
  }();
  EXPECT_EQ(visibleTextBytes(kanji, 0, 100, onePixelABye) % 3, 0u);
  EXPECT_EQ(visibleTextBytes(kanji, 0, 1e9, onePixelABye), kanji.size());
  EXPECT_EQ(visibleTextBytes(kanji + "שלום", 0, 100, onePixelABye), kanji.size() + 8);

  app();
  QtCanvas canvas(300, 40);
  auto draw = [&](const std::string& text) {
    Sheet sheet;
    sheet.objects.append("t", "1,Text,12,IPAGothic,0,5,35,t," + text);
    sheet.redraw(canvas, ItemTable(), false);
    return canvas.image().copy();
  };
  std::string mixed;
  while (mixed.size() < (1u << 20)) mixed += "温度 25.0℃ abc ";
  // The first 4 KiB reach far beyond the edge and are drawn whole.
  std::string head = mixed.substr(0, 4000);
  while ((static_cast<unsigned char>(head.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(head.back()) >= 0xC0)
    head.pop_back();
  EXPECT_EQ(draw(mixed), draw(head));
}
