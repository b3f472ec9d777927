#pragma once
// The sheet's drawing surface on Qt: a retained QImage painted with
// QPainter. Sheet units are pixels. System colours are taken from a QPalette.
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantor/sheet/canvas.h"

namespace vantor {

// How much of a UTF-8 text is laid out when it is drawn at x: a start whose
// `advance` takes it beyond `edge` (the right edge and a little more), tried
// in doubling lengths, so that the work follows what can be seen, not the
// text's length. All of a short text, of one that does not get that far and
// of one written right to left (whose runs change places).
std::size_t visibleTextBytes(std::string_view text, double x, double edge,
                             const std::function<double(std::string_view)>& advance);

class QtCanvas : public Canvas {
 public:
  // A white surface of the given size, with the application's palette.
  QtCanvas(int width, int height);
  ~QtCanvas() override;
  QtCanvas(const QtCanvas&) = delete;
  QtCanvas& operator=(const QtCanvas&) = delete;

  // New size; the image is cleared to the background.
  void resize(int width, int height);
  // What clear() leaves: the background colour, then the picture at the
  // top-left corner, unscaled. A null picture removes it.
  void setBackgroundColour(const QColor& colour);
  void setBackgroundPicture(const QImage& picture);
  void setPalette(const QPalette& palette);
  // Re-reads the installed fonts (after fonts were added or removed).
  void reloadFonts();

  // The picture as drawn so far (ends any painting in progress).
  const QImage& image();

  // The colour a colour number paints with on this surface.
  QColor toQColor(CanvasColour colour) const;
  // The palette entry used for a system colour index.
  static void systemRole(int index, QPalette::ColorGroup& group, QPalette::ColorRole& role);

  double width() const override { return width_; }
  double height() const override { return height_; }
  void clear() override;
  void line(double x1, double y1, double x2, double y2, CanvasColour colour) override;
  void rectangle(double x1, double y1, double x2, double y2, CanvasColour colour) override;
  void filledRectangle(double x1, double y1, double x2, double y2, CanvasColour colour) override;
  void setFont(std::string_view name, double points) override;
  double textWidth(std::string_view text) override;
  double textHeight(std::string_view text) override;
  void printText(double x, double y, std::string_view text, CanvasColour colour) override;
  std::vector<std::string> installedFonts() const override;
  std::uint64_t fontListRevision() const override { return fontRevision_; }
  // Settings files made elsewhere name faces such as "ＭＳ ゴシック" that no
  // Linux machine has: they fall back to a Japanese sans-serif face
  // (IPAGothic, installed with the program) rather than to whatever face
  // sorts first.
  std::string fallbackFont(const std::vector<std::string>& installed) const override;

 private:
  QPainter& painter();
  void endPainting();
  void applyFont();
  const QColor& colourFor(CanvasColour colour);
  void usePen(const QColor& colour);
  const QFontMetricsF& metrics();

  QImage image_;
  double width_ = 0, height_ = 0;  // of image_, asked for every primitive
  QImage background_;
  QColor backColour_ = Qt::white;
  QPalette palette_;
  std::unique_ptr<QPainter> painter_;

  // Current font as asked for, and whether the painter has it yet.
  std::string fontName_;
  double fontPoints_ = 0;
  QFont font_;
  bool fontDirty_ = true;
  std::optional<QFontMetricsF> metrics_;
  // Of the current font, read with the metrics: every text needs them.
  double ascent_ = 0, lineHeight_ = 0;

  // Last colour looked up, and the pen the painter holds, to skip repeated
  // conversions and pen changes.
  CanvasColour lastColour_{0xFFFFFFFFu};
  QColor lastQColour_;
  bool penSet_ = false;
  QColor pen_;

  std::vector<std::string> fonts_;
  std::uint64_t fontRevision_ = 0;
};

}  // namespace vantor
