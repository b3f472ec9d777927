/*
 * Checks that QtSheetPicture saves the canvas a Sheet was drawn on as a JPEG of the same size and
 * content, and that a failed save through Engine shows two messages. The failure is checked twice:
 * once through run.savePicture, which also ends measuring, and once through saveSheetPicture
 * alone, which only reports and returns false.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "fakes.h"
#include "sheet_picture.h"
#include "vantor/engine/engine.h"

using namespace vantor;

namespace {
// A Timer whose start and stop do nothing, so the engine built here never gets timed passes.
struct NoTimer : Timer {
  void start(std::int64_t) override {}
  void stop() override {}
};

// The colour test is loose because JPEG is lossy, so pixels drawn pure red come back only close to
// red.
bool reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
}  // namespace

TEST(SheetPicture, JpegShowsTheSheetAsDrawn) {
  test::TempDir dir;
  QtCanvas canvas(200, 100);
  Sheet sheet;
  sheet.objects.append("red", "1,Box,f#20,f#20,f#80,f#80,FF,F");
  ItemTable items;
  sheet.redraw(canvas, items, false);
  QtSheetPicture picture(canvas);
  const std::string path = dir.file("sheet.jpg");
  ASSERT_TRUE(picture.saveJpeg(path));
  ASSERT_TRUE(picture.saveJpeg(path));  // overwriting works too
  QImage back(QString::fromStdString(path));
  ASSERT_EQ(back.size(), QSize(200, 100));
  EXPECT_TRUE(reddish(back.pixel(50, 50)));    // inside the box (sheet y grows upward)
  EXPECT_FALSE(reddish(back.pixel(150, 50)));  // outside
  // (50,5) is in the same column as the inside point but near the top edge, so this checks where
  // the box sits vertically.
  EXPECT_FALSE(reddish(back.pixel(50, 5)));
}

TEST(SheetPicture, FailedSaveShowsBothMessagesAndTheRunEnds) {
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  NoTimer timer;
  Engine engine(dir.path(), ui, clock, timer);
  QtCanvas canvas(50, 50);
  QtSheetPicture picture(canvas);
  engine.setPicture(&picture);
  // The folders in this path do not exist, so writing the JPEG fails.
  engine.app.options.picturePath = dir.file("no/such/folder/sheet.jpg");
  engine.app.measuring = true;
  engine.run.savePicture();  // menu "計測画面を保存"
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].text,
            "「SaveJPG.dll」ファイルが見つかりませんでした。のでシステムフォルダに「SaveJPG.dll」をコピーします。");
  EXPECT_EQ(ui.shown[1].text,
            "「SaveJPG.dll」ファイルを使用しようとしましたがエラーが発生したため\n計測は停止されました");
  EXPECT_EQ(ui.shown[1].title, "計測エラー");
  EXPECT_EQ(ui.shown[1].icon, Icon::Error);
  EXPECT_FALSE(engine.app.measuring);
  // The writer only reports; ending the run is the run's part.
  engine.app.measuring = true;
  EXPECT_FALSE(engine.saveSheetPicture());
  // Two more messages, so the count goes from 2 to 4.
  EXPECT_EQ(ui.shown.size(), 4u);
  EXPECT_TRUE(engine.app.measuring);
  ui.shown.clear();
  // A good path: no message.
  engine.app.options.picturePath = dir.file("ok.jpg");
  EXPECT_TRUE(engine.saveSheetPicture());
  EXPECT_TRUE(ui.shown.empty());
}
