#pragma once
// The object list lstCodelist without its window: picking an object loads
// it into its page of the tool box and makes it blink on the sheet; the
// context menu mnulstCodelist deletes it ("削除") or clears the selection
// ("選択解除"), as do a double click and the code window's "×" button.
// The selected position itself is the object store's (ObjectStore::selected()),
// which the renderer reads for the blink.
#include <string>

namespace vantor {

class Sheet;
class Timer;
class ToolBoxModel;
struct Views;

class ObjectList {
 public:
  static constexpr int kBlinkMs = 500;

  // `blinkTimer` is the main window's Timer1; each of its ticks redraws the
  // sheet. `views`: the main window redraws the sheet after a deletion.
  ObjectList(const Views& views, Sheet& sheet, ToolBoxModel& toolBox, Timer& blinkTimer);

  int selected() const;

  // Left mouse button on the entry at `position`: it becomes the selection,
  // the blink timer starts and the object's page is filled and shown (a code
  // line of no known kind fills nothing).
  void select(int position);
  // The selection alone is dropped, as picking a drawing tool does; the
  // pages and the blink timer stay as they are.
  void deselect();
  // "選択解除", a double click, "×": no selection, the coordinate boxes of
  // the Line and Box pages locked, apply disabled, the blink timer stopped.
  void clearSelection();
  // "削除": the selected object leaves the store and the list (later ones
  // move up); nothing happens without a selection.
  void deleteSelected();

 private:
  void fillShapePage(int position, const std::string& code);
  void fillTextPage(int position, const std::string& code);

  const Views& views_;
  Sheet& sheet_;
  ToolBoxModel& box_;
  Timer& timer_;
};

// What a coordinate box shows for a code-line coordinate field: the number
// after "f#", the offset after "#" of a bound field, a plain number as it is.
std::string coordinateBoxText(const std::string& field);
// The binding selector's text for a coordinate field: the item of a bound
// field, "固定" otherwise.
std::string coordinateBinding(const std::string& field);

}  // namespace vantor
