#pragma once
// The drawing sheet: its objects and the renderer that repaints the whole
// sheet from them (Redraw).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "vantor/base/string_hash.h"
#include "vantor/sheet/canvas.h"
#include "vantor/sheet/object_store.h"
#include "vantor/sheet/value_table.h"

namespace vantor {

class ItemTable;
struct ViewState;

class Sheet {
 public:
  ObjectStore objects;

  // Redraw: clears the canvas, draws the grid when `grid` is on, draws every
  // object in order (the selected one only in every second pass) and, when
  // `values` is given, refreshes that value table by header. Objects that
  // cannot be drawn are skipped silently.
  void redraw(Canvas& canvas, const ItemTable& items, bool grid, ValueTable* values = nullptr);
  // The same with the view switches "グリッド線" (view.grid) and "数値"
  // (view.numbers; `values` is refreshed only when it is checked).
  void redraw(Canvas& canvas, const ItemTable& items, const ViewState& view, ValueTable* values);

  // Draws the object with code-line index i (1-based) alone, as the editor
  // does for a new or changed object. False when it was not drawn.
  bool drawObject(Canvas& canvas, int i, const ItemTable& items);

  // Grid lines every 50 units with their labels, in the button shadow colour.
  static void drawGrid(Canvas& canvas);

  // The blink flag: true ("1") when the selected object was left out of the
  // last pass and is due to be drawn in the next one.
  bool blinkFlag() const { return blink_; }

 private:
  void refreshFonts(const Canvas& canvas);
  // drawObject() on a surface of height h, the font list already checked
  // in this pass when `fontsChecked`.
  bool draw(Canvas& canvas, int i, const ItemTable& items, double h, bool& fontsChecked);
  std::string_view chooseFont(std::string_view name);

  bool blink_ = false;
  bool fontsValid_ = false;
  const Canvas* fontCanvas_ = nullptr;
  std::uint64_t fontRevision_ = 0;
  std::unordered_set<std::string, StringHash, std::equal_to<>> fonts_;
  std::string firstFont_;
  // The last font name asked for and whether it is installed: the texts of
  // a sheet mostly share one font.
  std::string lastFontName_;
  bool lastFontInstalled_ = false;
  bool lastFontValid_ = false;
};

}  // namespace vantor
