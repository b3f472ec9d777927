/*
 * Keeps the trend's display choices, the settings in [トレンド] and per item a shown flag and colour
 * in [項目], as CP932 text. parseChoices() reads key=value lines, taking each item's value as name,
 * shown and colour separated by tabs; choicesText() writes the same form back with CRLF and
 * numbered keys, so the two round-trip. item() finds or adds an item with the least-used palette
 * colour, and separateColours() recolours curves that share a colour. paletteColour() is a fixed
 * palette, followed by generated colours.
 */
#include "vantor/trend/choices.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"

namespace vantor::trend {

namespace {

constexpr std::string_view kMain = "[トレンド]";
constexpr std::string_view kItems = "[項目]";
constexpr std::size_t kMaxFileBytes = 16 << 20;

// Accepts only "#" followed by six hex digits, all of which from_chars must consume.
bool parseColour(std::string_view s, std::uint32_t& rgb) {
  if (s.size() != 7 || s[0] != '#') return false;
  unsigned v = 0;
  auto r = std::from_chars(s.data() + 1, s.data() + 7, v, 16);
  if (r.ec != std::errc() || r.ptr != s.data() + 7) return false;
  rgb = v;
  return true;
}

}  // namespace

// An index below kPaletteSize is wrapped into range, so a negative index reads from the end of the
// palette. Further indexes step the hue by about 137.5° from 20° and convert HSV to RGB;
// saturation cycles with each index and value every three. For example, the first generated colour
// has hue 20°, saturation 0.85 and value 0.75, giving 0xBF531D.
std::uint32_t paletteColour(int index) {
  // Dark enough to read on white, apart from each other.
  static constexpr std::uint32_t kPalette[kPaletteSize] = {0x1F77B4, 0xD62728, 0x2CA02C, 0xFF7F0E, 0x9467BD,
                                                           0x8C564B, 0xE377C2, 0x17BECF, 0x7F7F7F, 0xBCBD22};
  if (index < kPaletteSize) return kPalette[((index % kPaletteSize) + kPaletteSize) % kPaletteSize];
  // Beyond the palette: hues a golden angle apart, in three strengths and
  // three shades, still dark enough for white.
  const int k = index - kPaletteSize;
  const double hue = std::fmod(20 + k * 137.50776405, 360.0) / 60.0;
  static constexpr double kSaturation[] = {0.85, 0.6, 0.95};
  static constexpr double kValue[] = {0.75, 0.55, 0.9};
  const double sat = kSaturation[k % 3], val = kValue[(k / 3) % 3];
  const int sector = static_cast<int>(hue);
  const double f = hue - sector, p = val * (1 - sat), q = val * (1 - sat * f), t = val * (1 - sat * (1 - f));
  const double rgb[6][3] = {{val, t, p}, {q, val, p}, {p, val, t}, {p, q, val}, {t, p, val}, {val, p, q}};
  const double* c = rgb[sector % 6];
  auto byte = [](double x) { return static_cast<std::uint32_t>(std::lround(x * 255)); };
  return byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// Returns the existing item of that name unchanged. A new item is shown only when its position, by
// default the current count, is below kDefaultShown, and it takes the palette colour used by the
// fewest items, the lowest index on a tie.
ItemChoice& Choices::item(const std::string& name, int position) {
  for (auto& i : items)
    if (i.name == name) return i;
  if (position < 0) position = static_cast<int>(items.size());
  // The first colour of the palette that the fewest items have.
  int best = 0, fewest = INT_MAX;
  for (int k = 0; k < kPaletteSize; ++k) {
    int n = 0;
    for (const auto& i : items) n += i.rgb == paletteColour(k);
    if (n < fewest) fewest = n, best = k;
  }
  items.push_back(ItemChoice{name, position < kDefaultShown, paletteColour(best)});
  return items.back();
}

// Orders the curves with `keep` first when it is among the names, then the names in order; each
// matching item is taken once, and names without an item are dropped. Each later curve that shares
// a colour with an earlier one gets a palette colour no curve uses, the one fewest items have.
// When every palette colour is on a curve, the first generated colour past the palette that no
// curve uses is taken. Returns whether any colour changed.
bool Choices::separateColours(const std::vector<std::string>& names, std::string_view keep) {
  // The curves, in the order they keep their colours.
  std::vector<ItemChoice*> curves;
  auto add = [&](std::string_view name) {
    for (auto& i : items)
      if (i.name == name && std::find(curves.begin(), curves.end(), &i) == curves.end()) curves.push_back(&i);
  };
  if (std::find(names.begin(), names.end(), keep) != names.end()) add(keep);
  for (const auto& n : names) add(n);
  auto drawn = [&](std::uint32_t rgb) {
    return std::any_of(curves.begin(), curves.end(), [rgb](const ItemChoice* c) { return c->rgb == rgb; });
  };
  auto freeColour = [&] {
    int best = -1;
    std::ptrdiff_t fewest = PTRDIFF_MAX;
    for (int k = 0; k < kPaletteSize; ++k) {
      const std::uint32_t rgb = paletteColour(k);
      if (drawn(rgb)) continue;
      const auto n = std::count_if(items.begin(), items.end(), [rgb](const ItemChoice& i) { return i.rgb == rgb; });
      if (n < fewest) fewest = n, best = k;
    }
    if (best < 0)
      for (best = kPaletteSize; drawn(paletteColour(best));) ++best;
    return paletteColour(best);
  };
  bool changed = false;
  for (std::size_t i = 1; i < curves.size(); ++i) {
    const auto before = curves.begin() + static_cast<std::ptrdiff_t>(i);
    if (std::none_of(curves.begin(), before, [&](const ItemChoice* c) { return c->rgb == curves[i]->rgb; })) continue;
    curves[i]->rgb = freeColour();
    changed = true;
  }
  return changed;
}

const ItemChoice* Choices::find(std::string_view name) const {
  for (const auto& i : items)
    if (i.name == name) return &i;
  return nullptr;
}

// A line starting with '[' switches the section; an unknown section ignores the lines after it
// until a known one. Invalid main values leave the defaults. An item line's key is ignored, and
// the line is dropped unless it has two tabs, a shown of "0" or "1" and a valid colour; when a
// name repeats, the first line wins.
Choices parseChoices(std::string_view utf8) {
  Choices c;
  std::string_view section;
  for (const std::string& line : splitLines(utf8)) {
    std::string_view l = line;
    if (l.starts_with('[')) {
      section = l == kMain ? kMain : l == kItems ? kItems : std::string_view("?");
      continue;
    }
    const std::size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = l.substr(0, eq), value = l.substr(eq + 1);
    if (section == kMain) {
      if (key == "表示期間") {
        double v = 0;
        auto r = std::from_chars(value.data(), value.data() + value.size(), v);
        // The whole value must be a finite, non-negative number.
        if (r.ec == std::errc() && r.ptr == value.data() + value.size() && std::isfinite(v) && v >= 0) c.period = v;
      } else if (key == "縦軸") {
        if (value == "共通") c.perItemAxis = false;
        else if (value == "項目ごと") c.perItemAxis = true;
      } else if (key == "ログ") {
        c.logPath = std::string(value);
      } else if (key == "テーブル") {
        c.logTable = std::string(value);
      }
    } else if (section == kItems) {
      const std::size_t t1 = value.find('\t');
      const std::size_t t2 = t1 == std::string_view::npos ? t1 : value.find('\t', t1 + 1);
      if (t2 == std::string_view::npos) continue;
      ItemChoice i;
      i.name = std::string(value.substr(0, t1));
      const std::string_view shown = value.substr(t1 + 1, t2 - t1 - 1);
      if (shown != "0" && shown != "1") continue;
      i.shown = shown == "1";
      if (!parseColour(value.substr(t2 + 1), i.rgb)) continue;
      if (c.find(i.name)) continue;
      c.items.push_back(std::move(i));
    }
  }
  return c;
}

// The period is printed in its shortest round-trip form, items are numbered from 1 and colours are
// masked to 24 bits in uppercase hex.
std::string choicesText(const Choices& c) {
  std::vector<std::string> lines;
  lines.emplace_back(kMain);
  char number[32];
  auto r = std::to_chars(number, number + sizeof number, c.period);
  lines.push_back("表示期間=" + std::string(number, r.ptr));
  lines.push_back(std::string("縦軸=") + (c.perItemAxis ? "項目ごと" : "共通"));
  lines.push_back("ログ=" + c.logPath);
  lines.push_back("テーブル=" + c.logTable);
  lines.emplace_back(kItems);
  int n = 0;
  for (const auto& i : c.items) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(i.rgb & 0xFFFFFF));
    lines.push_back(std::to_string(++n) + "=" + i.name + "\t" + (i.shown ? "1" : "0") + "\t" + colour);
  }
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// Gives default Choices when readBytes() returns nothing; the file is read with a 16 MiB limit and
// converted from CP932.
Choices readChoices(const std::string& path) {
  auto bytes = readBytes(path, kMaxFileBytes);
  if (!bytes) return {};
  return parseChoices(fromCp932(*bytes));
}

// Converts the text to CP932 and hands it to writeBytesAtomic(), which reports any failure through
// `error`.
bool writeChoices(const std::string& path, const Choices& choices, std::string* error) {
  return writeBytesAtomic(path, toCp932(choicesText(choices)), error);
}

}  // namespace vantor::trend
