#pragma once
// The drawing surface the sheet renderer paints on. Coordinates are surface
// coordinates in sheet units (pixels): x to the right, y downward from the
// top-left corner. Every primitive names its colour; the only state the
// surface keeps between calls is its current font.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// A font family as users know it. The platform names a family that several
// foundries make with the foundry in brackets ("Nimbus Sans [urw]",
// "Nimbus Sans [UKWN]"); the name is the part before them. Either name
// selects the family.
inline std::string_view familyName(std::string_view installed) {
  if (installed.size() < 4 || installed.back() != ']') return installed;
  const std::size_t open = installed.rfind(" [");
  return open == std::string_view::npos || open == 0 ? installed : installed.substr(0, open);
}

// A colour number as stored in code lines: 0x00BBGGRR, or, with the top bit
// set, a reference to a system colour (the low bits give its index, e.g.
// 0x80000010 = button shadow). The surface maps system colours to its own
// palette when it paints.
struct CanvasColour {
  std::uint32_t value = 0;

  static constexpr std::uint32_t kSystemBit = 0x80000000u;

  constexpr CanvasColour() = default;
  constexpr explicit CanvasColour(std::uint32_t v) : value(v) {}
  static constexpr CanvasColour rgb(int r, int g, int b) {
    return CanvasColour(static_cast<std::uint32_t>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)));
  }
  static constexpr CanvasColour system(int index) {
    return CanvasColour(kSystemBit | (static_cast<std::uint32_t>(index) & 0x7FFFFFFFu));
  }

  constexpr bool isSystem() const { return (value & kSystemBit) != 0; }
  constexpr int systemIndex() const { return static_cast<int>(value & 0x7FFFFFFFu); }
  constexpr int red() const { return static_cast<int>(value & 0xFF); }
  constexpr int green() const { return static_cast<int>((value >> 8) & 0xFF); }
  constexpr int blue() const { return static_cast<int>((value >> 16) & 0xFF); }

  friend constexpr bool operator==(CanvasColour a, CanvasColour b) { return a.value == b.value; }
};

// System colour indices (the platform's numbering, as colour numbers carry it).
enum SystemColour : int {
  kSysScrollBar = 0,
  kSysDesktop = 1,
  kSysActiveCaption = 2,
  kSysInactiveCaption = 3,
  kSysMenu = 4,
  kSysWindow = 5,
  kSysWindowFrame = 6,
  kSysMenuText = 7,
  kSysWindowText = 8,
  kSysCaptionText = 9,
  kSysActiveBorder = 10,
  kSysInactiveBorder = 11,
  kSysAppWorkspace = 12,
  kSysHighlight = 13,
  kSysHighlightText = 14,
  kSysButtonFace = 15,
  kSysButtonShadow = 16,
  kSysGrayText = 17,
  kSysButtonText = 18,
  kSysInactiveCaptionText = 19,
  kSysButtonHighlight = 20,
  kSys3dDarkShadow = 21,
  kSys3dLight = 22,
  kSysInfoText = 23,
  kSysInfoBackground = 24,
};

inline constexpr CanvasColour kButtonShadow = CanvasColour::system(kSysButtonShadow);  // 0x80000010

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Inner size in sheet units.
  virtual double width() const = 0;
  virtual double height() const = 0;

  // Wipes everything drawn; a background picture, if the surface has one, stays.
  virtual void clear() = 0;
  virtual void line(double x1, double y1, double x2, double y2, CanvasColour colour) = 0;
  // Outline and filled rectangle between two opposite corners (any order),
  // both corners included.
  virtual void rectangle(double x1, double y1, double x2, double y2, CanvasColour colour) = 0;
  virtual void filledRectangle(double x1, double y1, double x2, double y2, CanvasColour colour) = 0;

  // Selects the font for the following text calls. An empty name asks for
  // the surface's default face. Sizes are in points.
  virtual void setFont(std::string_view name, double points) = 0;
  virtual double textWidth(std::string_view text) = 0;
  virtual double textHeight(std::string_view text) = 0;
  // Prints `text` (UTF-8) in the current font with its top-left corner at (x, y).
  virtual void printText(double x, double y, std::string_view text, CanvasColour colour) = 0;

  // Names of the installed screen fonts, in the platform's order.
  virtual std::vector<std::string> installedFonts() const = 0;
  // Changes whenever installedFonts() would return a different list, so
  // callers may cache it.
  virtual std::uint64_t fontListRevision() const { return 0; }
  // The face that text in a font the machine lacks is drawn in, chosen from
  // `installed` (the list installedFonts() gave): the first one unless the
  // surface knows a better face for Japanese text.
  virtual std::string fallbackFont(const std::vector<std::string>& installed) const {
    return installed.empty() ? std::string() : installed.front();
  }
};

}  // namespace vantor
