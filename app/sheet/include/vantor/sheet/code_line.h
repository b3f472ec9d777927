#pragma once
// Code lines: the text form of the sheet's Line, Box and Text objects.
//
//   3,Line,f#100,f#50,f#300,f#50,FF
//   4,Box,f#0,f#0,f#40,f#120,FF0000,F
//   5,Text,12,ＭＳ ゴシック,0,100,200,i,温度
//
// Field 0 is the object number, field 1 the kind word (any case). Line and
// Box carry four coordinate fields (X1, Y1, X2, Y2 in sheet coordinates, y
// upward) and a hexadecimal colour, a Box optionally a fill marker. A Text
// carries size, font, decimal colour, x, sheet y of its top-left corner, a
// mode ("t" literal, "i" item value) and the text or item name.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

class ItemTable;

enum class ObjectKind { Other, Line, Box, Text };

// Kind of a code line from field 1, compared case-insensitively.
ObjectKind kindOf(std::string_view codeLine);

// Colours: hexadecimal (upper case, no prefix, no leading zeros) for Line
// and Box, decimal for Text. A colour with the top bit set is written in
// decimal as the signed 32-bit number.
std::string colourToHex(std::uint32_t colour);
std::string colourToDecimal(std::uint32_t colour);
// "FF" -> 0xFF, "ff0000" -> 0xFF0000; 1 to 8 hex digits, else nullopt.
std::optional<std::uint32_t> parseHexColour(std::string_view text);
// "255" -> 0xFF, "-2147483632" -> 0x80000010; any whole number in 32 bits.
std::optional<std::uint32_t> parseDecimalColour(std::string_view text);

// One coordinate field of a Line or Box.
struct CoordinateField {
  enum class Form { Fixed, Bound, Bad };
  Form form = Form::Bad;
  double number = 0;      // Fixed: the coordinate; Bound: the offset (when offsetOk)
  bool offsetOk = false;  // Bound: the text after "#" is a number
  std::string item;       // Bound: the item name
};
CoordinateField parseCoordinateField(std::string_view text);

// A code line taken apart once; resolving against the item table happens at
// every draw (see resolveCoordinates).
struct ParsedCodeLine {
  ObjectKind kind = ObjectKind::Other;
  // False when a field the object needs is missing or not a number; such an
  // object is never drawn. Bound coordinates are checked only on resolving.
  bool drawable = false;

  // Line and Box.
  std::array<CoordinateField, 4> coords;  // X1, Y1, X2, Y2
  std::string colourText;                 // field 6, or fields 6 and 7 joined by "-"
  std::uint32_t colour = 0;
  bool filled = false;  // Box only

  // Text.
  double fontSize = 0;
  std::string fontName;
  double x = 0, y = 0;  // sheet coordinates of the top-left corner
  std::string mode;     // "t" or "i"; anything else prints nothing
  std::string text;     // literal text or item name (field 8 only)
};
ParsedCodeLine parseCodeLine(std::string_view codeLine);

// The four coordinates X1, Y1, X2, Y2 in sheet units, bound coordinates
// resolved against the current item values; nullopt when the object cannot
// be drawn (a coordinate or, in the all-bound Y case, a value is no number).
std::optional<std::array<double, 4>> resolveCoordinates(const ParsedCodeLine& line, const ItemTable& items);

// The items an object shows, as indices into the table (-1: no item of that
// name): for a Line or Box the item of each bound coordinate (X1, Y1, X2,
// Y2), for a Text in value mode its item in [0]. They stay right until the
// code line changes or the table's names revision does.
using BoundItems = std::array<int, 4>;
inline constexpr BoundItems kNoBoundItems = {-1, -1, -1, -1};
BoundItems findBoundItems(const ParsedCodeLine& line, const ItemTable& items);
// resolveCoordinates() with the items of findBoundItems() already known.
std::optional<std::array<double, 4>> resolveCoordinates(const ParsedCodeLine& line, const ItemTable& items,
                                                        const BoundItems& bound);

// Parse and resolve in one go, for callers outside the renderer.
struct ResolvedShape {
  std::array<double, 4> coords{};  // X1, Y1, X2, Y2
  std::uint32_t colour = 0;
  bool filled = false;
};
std::optional<ResolvedShape> resolveShape(std::string_view codeLine, const ItemTable& items);

// Building code lines.
inline constexpr std::string_view kFixedChoice = "固定";

// One coordinate as the editor and the property dialog choose it: the item
// name it is bound to, or kFixedChoice (or empty) for a fixed coordinate;
// `number` is the coordinate (fixed) or the offset (bound).
struct CoordinateChoice {
  std::string item;
  double number = 0;
};
// "f#100" or "aTemp#10".
std::string coordinateText(const CoordinateChoice& choice);
// number,Line|Box,X1,Y1,X2,Y2,HEX[,F]
std::string buildShapeLine(int number, ObjectKind kind, const std::array<CoordinateChoice, 4>& coords,
                           std::uint32_t colour, bool filled);
// number,Text,size,font,colour,x,sheetY,mode,text
std::string buildTextLine(int number, double fontSize, std::string_view fontName, std::uint32_t colour, double x,
                          double sheetY, std::string_view mode, std::string_view text);

// File form <-> memory form.
// The saved text of a code line: without field 0, the first "," made a
// space ("Line f#100,f#50,f#300,f#50,FF"). Empty when nothing follows field 0.
std::string codeLineToFileLine(std::string_view codeLine);
// A file line made ready for the store: nullopt when it is no object (empty,
// or no space between kind word and fields). Lines in the older notation
// (a Line or Box with fewer than five comma fields, e.g. "Line 10,20-30,40,FF")
// get their first two dashes turned into commas; lines in today's form are
// kept as they are, so negative numbers and item names with "-" survive.
std::optional<std::string> normaliseFileLine(std::string_view fileLine);
// The code line of a normalised file line under object number n.
std::string fileLineToCodeLine(std::string_view normalisedFileLine, int number);

}  // namespace vantor
