/*
 * Reads and writes code lines, which are comma-separated records of the form "number,Kind,…". Line
 * and Box lines hold four coordinates, each fixed ("f#n" or a plain number) or bound to an item
 * ("aNAME#offset"), then a hex colour and an optional F for filled. Text lines hold size, font,
 * decimal colour, x, y, mode and text. Parsed coordinates are resolved against an ItemTable's
 * values. Settings-file lines are code lines without the number, with the first field break
 * written as a space; the converters at the end turn one form into the other.
 */
#include "vantor/sheet/code_line.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "vantor/base/vbconv.h"
#include "vantor/core/item_table.h"

namespace vantor {

namespace {

// ASCII only; the words compared against are plain ASCII and already in lower case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsLower(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != lowerWord[i]) return false;
  return true;
}

bool startsWithLower(std::string_view text, std::string_view lowerWord) {
  return text.size() >= lowerWord.size() && equalsLower(text.substr(0, lowerWord.size()), lowerWord);
}

// Empty fields are kept: "a,,b" gives three fields, and a line with no comma gives one. The views
// point into `line`.
void splitCommas(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      out.push_back(line.substr(start));
      return;
    }
    out.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

ObjectKind kindWord(std::string_view word) {
  if (equalsLower(word, "line")) return ObjectKind::Line;
  if (equalsLower(word, "box")) return ObjectKind::Box;
  if (equalsLower(word, "text")) return ObjectKind::Text;
  return ObjectKind::Other;
}

bool number(std::string_view text, double& out) {
  const auto n = readNumber(text, NumberForm::Whole);
  if (!n || !std::isfinite(*n)) return false;
  out = *n;
  return true;
}

}  // namespace

// The kind is the second field: "3,Box,…" gives Box. A line with no comma gives Other.
ObjectKind kindOf(std::string_view codeLine) {
  std::size_t first = codeLine.find(',');
  if (first == std::string_view::npos) return ObjectKind::Other;
  std::string_view rest = codeLine.substr(first + 1);
  return kindWord(rest.substr(0, rest.find(',')));
}

// Upper-case hex without leading zeros: 255 gives "FF".
std::string colourToHex(std::uint32_t colour) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(colour));
  return buf;
}

// Written as a signed 32-bit number, so colours with the top bit set come out negative.
std::string colourToDecimal(std::uint32_t colour) { return std::to_string(static_cast<std::int32_t>(colour)); }

std::optional<std::uint32_t> parseHexColour(std::string_view text) {
  // Colour numbers are 32-bit and unsigned here: "FFFF" is yellow, not a
  // 16-bit -1, and "80000010" is the system colour it names.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

std::optional<std::uint32_t> parseDecimalColour(std::string_view text) {
  double d;
  if (!number(text, d)) return std::nullopt;
  d = roundHalfEven(d, 0);
  // Accepts both the signed and the unsigned 32-bit range; the mask maps negatives back, so -1
  // gives 0xFFFFFFFF, which colourToDecimal writes as -1 again.
  if (d < -2147483648.0 || d > 4294967295.0) return std::nullopt;
  auto whole = static_cast<long long>(d);
  return static_cast<std::uint32_t>(whole & 0xFFFFFFFFll);
}

CoordinateField parseCoordinateField(std::string_view text) {
  CoordinateField f;
  if (text.empty()) return f;
  std::size_t hash = text.find('#');
  // An "f" field without "#" and a number after it keeps its default form.
  if (text[0] == 'f') {
    if (hash != std::string_view::npos && number(text.substr(hash + 1), f.number))
      f.form = CoordinateField::Form::Fixed;
  } else if (text[0] == 'a') {
    if (hash == std::string_view::npos) return f;
    f.form = CoordinateField::Form::Bound;
    // The item name runs from after "a" up to the first "#": "aW#5" gives item "W" with offset 5.
    // A bad offset still leaves the field Bound, but with offsetOk false.
    f.item.assign(text.substr(1, hash - 1));
    f.offsetOk = number(text.substr(hash + 1), f.number);
    if (!f.offsetOk) f.number = 0;
  } else if (number(text, f.number)) {
    f.form = CoordinateField::Form::Fixed;
  }
  return f;
}

ParsedCodeLine parseCodeLine(std::string_view codeLine) {
  ParsedCodeLine p;
  if (codeLine.empty()) return p;
  std::vector<std::string_view> f;
  splitCommas(codeLine, f);
  if (f.size() < 2) return p;
  p.kind = kindWord(f[1]);
  switch (p.kind) {
    case ObjectKind::Other: return p;
    case ObjectKind::Line:
    case ObjectKind::Box: {
      if (f.size() < 7) return p;
      bool ok = true;
      for (int k = 0; k < 4; ++k) {
        p.coords[static_cast<std::size_t>(k)] = parseCoordinateField(f[static_cast<std::size_t>(2 + k)]);
        if (p.coords[static_cast<std::size_t>(k)].form == CoordinateField::Form::Bad) ok = false;
      }
      p.colourText.assign(f[6]);
      // A separate eighth field is joined on with "-", so ",FF,F" takes the same form as the older
      // "FF-F".
      if (f.size() == 8) {
        p.colourText += '-';
        p.colourText.append(f[7]);
      }
      std::string_view colour = p.colourText;
      // Only a Box drops the "-F" suffix. On a Line it stays, the hex parse fails and the line
      // cannot be drawn.
      if (p.kind == ObjectKind::Box && colour.size() >= 2 && colour[colour.size() - 2] == '-' &&
          lower(colour.back()) == 'f') {
        p.filled = true;
        colour.remove_suffix(2);
      }
      auto c = parseHexColour(colour);
      if (!c) ok = false;
      else p.colour = *c;
      p.drawable = ok;
      return p;
    }
    case ObjectKind::Text: {
      if (f.size() < 9) return p;
      // Text fields: 2 size, 3 font, 4 colour, 5 x, 6 y, 7 mode, 8 text. The colour is kept even
      // when another number fails.
      auto c = parseDecimalColour(f[4]);
      bool ok = number(f[2], p.fontSize) && c && number(f[5], p.x) && number(f[6], p.y);
      if (c) p.colour = *c;
      p.fontName.assign(f[3]);
      p.mode.assign(f[7]);
      p.text.assign(f[8]);
      p.drawable = ok;
      return p;
    }
  }
  return p;
}

BoundItems findBoundItems(const ParsedCodeLine& line, const ItemTable& items) {
  BoundItems bound = kNoBoundItems;
  if (line.kind == ObjectKind::Text) {
    // Only a Text in mode "i" is bound, and only in slot 0, to the item its text names.
    if (line.mode == "i") bound[0] = items.find(line.text);
  } else if (line.kind == ObjectKind::Line || line.kind == ObjectKind::Box) {
    for (std::size_t k = 0; k < 4; ++k)
      if (line.coords[k].form == CoordinateField::Form::Bound) bound[k] = items.find(line.coords[k].item);
  }
  return bound;
}

std::optional<std::array<double, 4>> resolveCoordinates(const ParsedCodeLine& line, const ItemTable& items) {
  return resolveCoordinates(line, items, findBoundItems(line, items));
}

std::optional<std::array<double, 4>> resolveCoordinates(const ParsedCodeLine& line, const ItemTable& items,
                                                        const BoundItems& boundItems) {
  if (!line.drawable || (line.kind != ObjectKind::Line && line.kind != ObjectKind::Box)) return std::nullopt;
  std::array<double, 4> v{};
  std::array<bool, 4> bound{};
  // The numbers in the bound items' values, as the table read them.
  std::array<const TextNumber*, 4> value{};
  const auto& c = line.coords;

  // A bound coordinate whose item exists keeps the item's value; one whose
  // item is missing stays at its offset.
  for (std::size_t k = 0; k < 4; ++k) {
    if (c[k].form == CoordinateField::Form::Fixed) {
      v[k] = c[k].number;
    } else if (c[k].form == CoordinateField::Form::Bound) {
      const int item = boundItems[k];
      if (item >= 0) {
        bound[k] = true;
        value[k] = &items.number(item);
      } else {
        if (!c[k].offsetOk) return std::nullopt;
        v[k] = c[k].number;
      }
    } else {
      return std::nullopt;
    }
  }

  // Both X bound: each is its value plus its own offset.
  if (bound[0] && bound[2]) {
    if (!c[0].offsetOk || !c[2].offsetOk) return std::nullopt;
    v[0] = value[0]->leading + c[0].number;
    v[2] = value[2]->leading + c[2].number;
    bound[0] = bound[2] = false;
  }
  // Both Y bound: offset minus value, and the value must be a number.
  if (bound[1] && bound[3]) {
    // This case uses the item's whole value, not its leading number. Example: "aH#200" with value
    // 50 gives y = 150.
    const std::optional<double>&a = value[1]->whole, &b = value[3]->whole;
    if (!c[1].offsetOk || !c[3].offsetOk || !a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
    v[1] = c[1].number - *a;
    v[3] = c[3].number - *b;
    bound[1] = bound[3] = false;
  }
  // One bound, its partner fixed: measured from the partner.
  if (bound[0]) v[0] = value[0]->leading + v[2];
  if (bound[1]) v[1] = value[1]->leading + v[3];
  if (bound[2]) v[2] = value[2]->leading + v[0];
  if (bound[3]) v[3] = value[3]->leading + v[1];

  for (double d : v)
    if (!std::isfinite(d)) return std::nullopt;
  return v;
}

std::optional<ResolvedShape> resolveShape(std::string_view codeLine, const ItemTable& items) {
  ParsedCodeLine p = parseCodeLine(codeLine);
  auto coords = resolveCoordinates(p, items);
  if (!coords) return std::nullopt;
  return ResolvedShape{*coords, p.colour, p.filled};
}

std::string coordinateText(const CoordinateChoice& choice) {
  // An empty item or the fixed choice gives "f#n"; any other item gives "aNAME#n".
  if (choice.item.empty() || choice.item == kFixedChoice) return "f#" + singleToText(choice.number);
  return "a" + choice.item + "#" + singleToText(choice.number);
}

std::string buildShapeLine(int number, ObjectKind kind, const std::array<CoordinateChoice, 4>& coords,
                           std::uint32_t colour, bool filled) {
  std::string s = std::to_string(number);
  s += kind == ObjectKind::Box ? ",Box" : ",Line";
  for (const auto& c : coords) {
    s += ',';
    s += coordinateText(c);
  }
  s += ',';
  s += colourToHex(colour);
  // The fill flag is written only for a Box. For example, a filled Box in colour 255 ends in
  // ",FF,F".
  if (filled && kind == ObjectKind::Box) s += ",F";
  return s;
}

std::string buildTextLine(int number, double fontSize, std::string_view fontName, std::uint32_t colour, double x,
                          double sheetY, std::string_view mode, std::string_view text) {
  std::string s = std::to_string(number);
  s += ",Text,";
  s += singleToText(fontSize);
  s += ',';
  s += fontName;
  s += ',';
  s += colourToDecimal(colour);
  s += ',';
  s += singleToText(x);
  s += ',';
  s += singleToText(sheetY);
  s += ',';
  s += mode;
  s += ',';
  s += text;
  return s;
}

// Drops the number and turns the comma after the kind into a space: "3,Box,f#0,…" gives "Box
// f#0,…". A line with no comma gives "".
std::string codeLineToFileLine(std::string_view codeLine) {
  std::size_t first = codeLine.find(',');
  if (first == std::string_view::npos) return {};
  std::string s(codeLine.substr(first + 1));
  std::size_t comma = s.find(',');
  if (comma != std::string::npos) s[comma] = ' ';
  return s;
}

std::optional<std::string> normaliseFileLine(std::string_view fileLine) {
  if (fileLine.empty()) return std::nullopt;
  std::string s(fileLine);
  if (startsWithLower(s, "box") || startsWithLower(s, "line")) {
    // The older notation wrote "x1,y1-x2,y2,colour[-F]": fewer comma fields
    // than today's five. Only there do dashes stand for field breaks.
    std::size_t commas = 0;
    for (char ch : s) commas += ch == ',';
    // Example: "Box 1,2-3,4,FF-F" has three commas, so its first two dashes become commas, giving
    // "Box 1,2,3,4,FF,F". No more than two dashes are changed.
    if (commas < 4) {
      std::size_t dash = s.find('-');
      if (dash != std::string::npos) {
        s[dash] = ',';
        dash = s.find('-', dash + 1);
        if (dash != std::string::npos) s[dash] = ',';
      }
    }
  }
  // Lines without a space have no kind/field break and are rejected.
  if (s.find(' ') == std::string::npos) return std::nullopt;
  return s;
}

// The inverse of codeLineToFileLine under a new number: "Box 1,2,…" with number 7 gives
// "7,Box,1,2,…".
std::string fileLineToCodeLine(std::string_view normalisedFileLine, int number) {
  std::size_t space = normalisedFileLine.find(' ');
  std::string s = std::to_string(number);
  s += ',';
  if (space == std::string_view::npos) {
    s.append(normalisedFileLine);
    return s;
  }
  s.append(normalisedFileLine.substr(0, space));
  s += ',';
  s.append(normalisedFileLine.substr(space + 1));
  return s;
}

}  // namespace vantor
