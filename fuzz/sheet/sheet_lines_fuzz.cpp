// Code lines and settings-file object lines from any input. Lines starting
// with "=" define items ("=name<TAB>value"); every other line is parsed and
// resolved as a code line and loaded as a file line. The loaded sheet is then
// drawn, saved and loaded again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantor/core/item_table.h"
#include "vantor/sheet/code_line.h"
#include "vantor/sheet/sheet.h"

using namespace vantor;

namespace {

class NullCanvas : public Canvas {
 public:
  double width() const override { return 120; }
  double height() const override { return 90; }
  void clear() override {}
  void line(double, double, double, double, CanvasColour) override {}
  void rectangle(double, double, double, double, CanvasColour) override {}
  void filledRectangle(double, double, double, double, CanvasColour) override {}
  void setFont(std::string_view, double) override {}
  double textWidth(std::string_view t) override { return static_cast<double>(t.size()); }
  double textHeight(std::string_view) override { return 12; }
  void printText(double, double, std::string_view, CanvasColour) override {}
  std::vector<std::string> installedFonts() const override { return {"A", "B"}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  ItemTable items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line[0] == '=') {
      std::string_view def = line.substr(1);
      std::size_t tab = def.find('\t');
      std::string name(def.substr(0, tab));
      std::string value(tab == std::string_view::npos ? std::string_view() : def.substr(tab + 1));
      const int k = items.append(vantor::ItemRecord::parse("1\t" + name + "\t式\t\t"));
      items.setValue(k, value);
      continue;
    }
    lines.emplace_back(line);
    ParsedCodeLine p = parseCodeLine(line);
    (void)resolveCoordinates(p, items);
    (void)kindOf(line);
    (void)codeLineToFileLine(line);
  }

  Sheet sheet;
  sheet.objects.append("first", "1,Line,f#0,f#0,f#10,f#10,0");
  sheet.objects.loadFileLines(lines);
  // A file line in today's form (four commas or more) is kept as it stands.
  for (const auto& line : lines) {
    auto normal = normaliseFileLine(line);
    std::size_t commas = 0;
    for (char c : line) commas += c == ',';
    if (normal && commas >= 4 && *normal != line) __builtin_trap();
  }
  sheet.objects.setSelected(sheet.objects.size() - 1);
  NullCanvas canvas;
  ValueTable values;
  sheet.redraw(canvas, items, true, &values);
  sheet.redraw(canvas, items, false, nullptr);

  ObjectStore again;
  again.loadFileLines(sheet.objects.fileLines());
  for (int i = 1; i <= again.upperBound(); ++i) (void)again.parsed(i);
  (void)again.newNumber();
  return 0;
}
