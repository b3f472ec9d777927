/*
 * Draws the sheet's primitives into a retained QImage with a QPainter that is opened lazily at the
 * first primitive and ended whenever the image is read, resized or destroyed. The pen, the font,
 * the last colour and the font metrics are cached, and each cache is marked stale when the
 * painter, the palette or the font changes. Every primitive drops non-finite coordinates and clips
 * or clamps to the surface plus a small margin, so that huge values never reach the painter. Long
 * texts are cut to the part that can reach the surface before they are laid out.
 */
#include "vantor/sheet/qt_canvas.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace vantor {

namespace {

// Process-wide counter, so that no two font lists, from two canvases or from two reloads, share a
// revision number.
std::atomic<std::uint64_t> fontRevisions{0};

constexpr double kMinPoints = 1;
constexpr double kMaxPoints = 2048;
constexpr double kMargin = 2;  // drawing beyond the edges by this much is invisible

// Cuts the segment to the rectangle [x0, x1] × [y0, y1]; false when nothing is left.
bool clipLine(double& ax, double& ay, double& bx, double& by, double x0, double y0, double x1, double y1) {
  // Parametric clipping along t in [0, 1]. For example, (-10,5)–(10,5) in [0,100]² gives r = -10 /
  // -20 = 0.5 at the left edge, so t0 = 0.5 and the start moves to (0,5).
  double t0 = 0, t1 = 1;
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - x0, x1 - ax, ay - y0, y1 - ay};
  for (int k = 0; k < 4; ++k) {
    // A zero p means the segment runs parallel to that edge; it lies wholly outside when q < 0.
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  // The start is kept because ax and ay are overwritten before the end point is computed from it.
  const double sx = ax, sy = ay;
  ax = sx + t0 * dx;
  ay = sy + t0 * dy;
  bx = sx + t1 * dx;
  by = sy + t1 * dy;
  return true;
}

bool finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// A text with a character written right to left (or a mark that turns the
// direction) is laid out as a whole: its runs change places.
bool hasRightToLeft(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // ASCII and continuation bytes are skipped; only a lead byte starts decoding.
    if (b < 0xC0) {
      ++i;
      continue;
    }
    const std::size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    // A sequence cut short at the end of the text stops at the end; i then passes the size and the
    // loop ends.
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += n;
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B || c == 0x202E ||
        c == 0x2067)
      return true;
  }
  return false;
}

}  // namespace

std::size_t visibleTextBytes(std::string_view text, double x, double edge,
                             const std::function<double(std::string_view)>& advance) {
  constexpr std::size_t kShort = 4096;
  // Right-to-left texts are reordered as a whole, so any prefix would lay out differently from the
  // full text.
  if (text.size() <= kShort || hasRightToLeft(text)) return text.size();
  // The lengths tried are 4096, 8192, and so on. Each call measures only a prefix, so the work
  // stops soon after the edge is passed.
  for (std::size_t n = kShort; n < text.size(); n *= 2) {
    std::size_t cut = n;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if (x + advance(text.substr(0, cut)) > edge) return cut;
  }
  return text.size();
}

// Sizes are raised to at least 1 because a QImage with a zero side is null. width_ and height_ are
// taken from the image that was actually made.
QtCanvas::QtCanvas(int width, int height)
    : image_(std::max(1, width), std::max(1, height), QImage::Format_RGB32),
      width_(image_.width()),
      height_(image_.height()),
      palette_(QGuiApplication::palette()) {
  image_.fill(backColour_);
  reloadFonts();
}

// The painter must end before the image it paints on is destroyed.
QtCanvas::~QtCanvas() { endPainting(); }

void QtCanvas::resize(int width, int height) {
  // The painter holds the old image and the metrics were made for it, so both are dropped before
  // the image is replaced.
  endPainting();
  image_ = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  width_ = image_.width();
  height_ = image_.height();
  metrics_.reset();
  clear();
}

// Both setters take effect only at the next clear().
void QtCanvas::setBackgroundColour(const QColor& colour) { backColour_ = colour; }
void QtCanvas::setBackgroundPicture(const QImage& picture) { background_ = picture; }

void QtCanvas::setPalette(const QPalette& palette) {
  palette_ = palette;
  // Forces the next colour lookup, so system colours are read from the new palette.
  lastColour_ = CanvasColour(0xFFFFFFFFu);
}

void QtCanvas::reloadFonts() {
  fonts_.clear();
  const QStringList families = QFontDatabase::families();
  fonts_.reserve(static_cast<std::size_t>(families.size()));
  for (const QString& f : families) fonts_.push_back(f.toStdString());
  fontRevision_ = ++fontRevisions;
}

std::vector<std::string> QtCanvas::installedFonts() const { return fonts_; }

std::string QtCanvas::fallbackFont(const std::vector<std::string>& installed) const {
  // The named faces are tried in order, then any installed face that Qt lists for Japanese, then
  // the base class's choice.
  static const char* const kPreferred[] = {"IPAGothic", "IPAPGothic", "Noto Sans CJK JP", "VL Gothic", "TakaoGothic"};
  for (const char* name : kPreferred)
    if (std::find(installed.begin(), installed.end(), name) != installed.end()) return name;
  // Any face that can write Japanese, before one that cannot.
  for (const QString& f : QFontDatabase::families(QFontDatabase::Japanese)) {
    std::string name = f.toStdString();
    if (std::find(installed.begin(), installed.end(), name) != installed.end()) return name;
  }
  return Canvas::fallbackFont(installed);
}

const QImage& QtCanvas::image() {
  // Ending the painter flushes its drawing; the next primitive opens a new painter.
  endPainting();
  return image_;
}

QPainter& QtCanvas::painter() {
  if (!painter_) {
    // A new painter starts with the default pen and font, so both caches are marked stale.
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    penSet_ = false;
    fontDirty_ = true;
  }
  return *painter_;
}

void QtCanvas::endPainting() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

// Maps a system colour index to a palette group and role. Unknown indexes give NoRole, which
// toQColor turns into black.
void QtCanvas::systemRole(int index, QPalette::ColorGroup& group, QPalette::ColorRole& role) {
  group = QPalette::Active;
  switch (index) {
    case kSysScrollBar: role = QPalette::Button; break;
    case kSysDesktop: role = QPalette::Mid; break;
    case kSysActiveCaption: role = QPalette::Highlight; break;
    case kSysInactiveCaption:
      group = QPalette::Inactive;
      role = QPalette::Highlight;
      break;
    case kSysMenu: role = QPalette::Window; break;
    case kSysWindow: role = QPalette::Base; break;
    case kSysWindowFrame: role = QPalette::Shadow; break;
    case kSysMenuText: role = QPalette::WindowText; break;
    case kSysWindowText: role = QPalette::Text; break;
    case kSysCaptionText: role = QPalette::HighlightedText; break;
    case kSysActiveBorder: role = QPalette::Window; break;
    case kSysInactiveBorder:
      group = QPalette::Inactive;
      role = QPalette::Window;
      break;
    case kSysAppWorkspace: role = QPalette::Mid; break;
    case kSysHighlight: role = QPalette::Highlight; break;
    case kSysHighlightText: role = QPalette::HighlightedText; break;
    case kSysButtonFace: role = QPalette::Button; break;
    case kSysButtonShadow: role = QPalette::Dark; break;
    case kSysGrayText:
      group = QPalette::Disabled;
      role = QPalette::Text;
      break;
    case kSysButtonText: role = QPalette::ButtonText; break;
    case kSysInactiveCaptionText:
      group = QPalette::Inactive;
      role = QPalette::HighlightedText;
      break;
    case kSysButtonHighlight: role = QPalette::Light; break;
    case kSys3dDarkShadow: role = QPalette::Shadow; break;
    case kSys3dLight: role = QPalette::Midlight; break;
    case kSysInfoText: role = QPalette::ToolTipText; break;
    case kSysInfoBackground: role = QPalette::ToolTipBase; break;
    default: role = QPalette::NoRole; break;
  }
}

QColor QtCanvas::toQColor(CanvasColour colour) const {
  if (!colour.isSystem()) return QColor(colour.red(), colour.green(), colour.blue());
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  systemRole(colour.systemIndex(), group, role);
  if (role == QPalette::NoRole) return QColor(Qt::black);
  return palette_.color(group, role);
}

// One-entry cache: repeated primitives in the same colour skip the palette lookup.
const QColor& QtCanvas::colourFor(CanvasColour colour) {
  if (!(colour == lastColour_)) {
    lastColour_ = colour;
    lastQColour_ = toQColor(colour);
  }
  return lastQColour_;
}

void QtCanvas::usePen(const QColor& colour) {
  QPainter& p = painter();
  if (!penSet_ || pen_ != colour) {
    // Width 0 is Qt's cosmetic pen, one pixel wide.
    p.setPen(QPen(colour, 0));
    pen_ = colour;
    penSet_ = true;
  }
}

void QtCanvas::clear() {
  QPainter& p = painter();
  // Source mode writes the background as is instead of blending it. The default mode is restored
  // for the picture.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(image_.rect(), backColour_);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (!background_.isNull()) p.drawImage(0, 0, background_);
}

void QtCanvas::line(double x1, double y1, double x2, double y2, CanvasColour colour) {
  if (!finite(x1, y1, x2, y2)) return;
  if (!clipLine(x1, y1, x2, y2, -kMargin, -kMargin, width() + kMargin, height() + kMargin)) return;
  // usePen() opens the painter, so painter_ is valid on the next line.
  usePen(colourFor(colour));
  painter_->drawLine(QLineF(x1, y1, x2, y2));
}

void QtCanvas::rectangle(double x1, double y1, double x2, double y2, CanvasColour colour) {
  if (!finite(x1, y1, x2, y2)) return;
  // Each edge is clamped separately, so a rectangle far off one side keeps its visible edges.
  const double l = std::clamp(std::min(x1, x2), -kMargin, width() + kMargin);
  const double r = std::clamp(std::max(x1, x2), -kMargin, width() + kMargin);
  const double t = std::clamp(std::min(y1, y2), -kMargin, height() + kMargin);
  const double b = std::clamp(std::max(y1, y2), -kMargin, height() + kMargin);
  usePen(colourFor(colour));
  painter_->setBrush(Qt::NoBrush);
  painter_->drawRect(QRectF(l, t, r - l, b - t));
}

void QtCanvas::filledRectangle(double x1, double y1, double x2, double y2, CanvasColour colour) {
  if (!finite(x1, y1, x2, y2)) return;
  const double l = std::clamp(std::min(x1, x2), -kMargin, width() + kMargin);
  const double r = std::clamp(std::max(x1, x2), -kMargin, width() + kMargin);
  const double t = std::clamp(std::min(y1, y2), -kMargin, height() + kMargin);
  const double b = std::clamp(std::max(y1, y2), -kMargin, height() + kMargin);
  // Both corners included, as with the outline.
  painter().fillRect(QRectF(l, t, r - l + 1, b - t + 1), colourFor(colour));
}

void QtCanvas::setFont(std::string_view name, double points) {
  // A NaN or infinite size becomes the minimum, and any other size is clamped to 1 .. 2048 points.
  if (!std::isfinite(points)) points = kMinPoints;
  points = std::clamp(points, kMinPoints, kMaxPoints);
  // An unchanged font keeps its metrics and leaves the painter's font alone.
  if (name == fontName_ && points == fontPoints_) return;
  fontName_.assign(name);
  fontPoints_ = points;
  font_ = name.empty() ? QFont() : QFont(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  font_.setPointSizeF(points);
  metrics_.reset();
  fontDirty_ = true;
}

const QFontMetricsF& QtCanvas::metrics() {
  if (!metrics_) {
    // Measured on image_ so that sizes match the resolution the text is painted at.
    metrics_.emplace(font_, &image_);
    ascent_ = metrics_->ascent();
    lineHeight_ = metrics_->height();
  }
  return *metrics_;
}

void QtCanvas::applyFont() {
  QPainter& p = painter();
  if (fontDirty_) {
    p.setFont(font_);
    fontDirty_ = false;
  }
}

double QtCanvas::textWidth(std::string_view text) {
  return metrics().horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// The height is the font's line height, whatever the text.
double QtCanvas::textHeight(std::string_view) {
  metrics();
  return lineHeight_;
}

void QtCanvas::printText(double x, double y, std::string_view text, CanvasColour colour) {
  if (!std::isfinite(x) || !std::isfinite(y) || text.empty()) return;
  // Text starting far left of the surface cannot reach it.
  if (x > width() + kMargin || y > height() + kMargin || x < -1e6) return;
  metrics();
  // Skips text whose whole line lies above the surface.
  if (y + lineHeight_ < -kMargin) return;
  // Of a long text (a page of megabytes) only what can reach the surface is
  // laid out: all of it would cost seconds at every redraw. Characters that
  // begin a few lines' height beyond the right edge change nothing that can
  // be seen (a glyph reaches back less than that).
  text = text.substr(
      0, visibleTextBytes(text, x, width() + kMargin + 4 * lineHeight_, [this](std::string_view part) {
        return metrics().horizontalAdvance(QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())));
      }));
  // metrics() ran first, so ascent_ is current; applyFont() also opens the painter that painter_
  // uses below.
  applyFont();
  usePen(colourFor(colour));
  // QPainter draws at the baseline, so the top y is moved down by the ascent.
  painter_->drawText(QPointF(x, y + ascent_), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace vantor
