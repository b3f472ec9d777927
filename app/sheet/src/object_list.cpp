/*
 * Links the selection in the sheet's object store with the tool box pages. select marks an object,
 * starts the blink timer and splits its code line into the Line, Box or Text page so it can be
 * edited and applied back. deselect, clearSelection and deleteSelected each undo that state to a
 * different depth. Coordinate fields are read back from the "f#" and "a...#" forms that shapeBody
 * writes.
 */
#include "vantor/sheet/object_list.h"

#include "vantor/base/fields.h"
#include "vantor/core/views.h"
#include "vantor/core/run.h"
#include "vantor/sheet/sheet.h"
#include "vantor/sheet/tool_box_model.h"

namespace vantor {

// Text for a coordinate box: the part after "#" for a fixed or bound field, e.g. "f#120" gives
// "120" and "aWidth#-5" gives "-5". Without "#", a fixed field loses its first two characters and
// a bound one shows nothing; any other field is shown whole.
std::string coordinateBoxText(const std::string& field) {
  if (!field.empty() && (field[0] == 'f' || field[0] == 'a')) {
    const std::size_t hash = field.find('#');
    // A bound field without "#" has no offset to show.
    if (hash == std::string::npos) return field[0] == 'f' ? field.substr(std::min<std::size_t>(2, field.size())) : "";
    return field.substr(hash + 1);
  }
  return field;
}

// The item name between "a" and "#", e.g. "aWidth#-5" gives "Width", or the rest of the field when
// there is no "#"; every other field counts as fixed.
std::string coordinateBinding(const std::string& field) {
  if (!field.empty() && field[0] == 'a') return field.substr(1, field.find('#') - 1);
  return std::string(kFixedChoice);
}

ObjectList::ObjectList(const Views& views, Sheet& sheet, ToolBoxModel& toolBox, Timer& blinkTimer)
    : views_(views), sheet_(sheet), box_(toolBox), timer_(blinkTimer) {}

int ObjectList::selected() const { return sheet_.objects.selected(); }

void ObjectList::select(int position) {
  ObjectStore& store = sheet_.objects;
  // Out-of-range positions change nothing; an object of a kind without a page is selected but
  // fills no page.
  if (position < 0 || position >= store.size()) return;
  store.setSelected(position);
  timer_.start(kBlinkMs);
  const std::string& code = store.codeLine(position + 1);
  switch (kindOf(code)) {
    case ObjectKind::Line:
    case ObjectKind::Box: fillShapePage(position, code); break;
    case ObjectKind::Text: fillTextPage(position, code); break;
    case ObjectKind::Other: break;
  }
  box_.touch();
}

void ObjectList::fillShapePage(int position, const std::string& code) {
  const std::vector<std::string> f = splitFields(code, ',');
  const ObjectKind kind = kindOf(code);
  ShapePage& page = box_.shapePage(kind);
  page.name = sheet_.objects.name(position);
  // Fields 2 to 5 are the four coordinates after the number and the kind; missing ones come out as
  // an empty box with a fixed binding.
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string field = 2 + k < f.size() ? f[2 + k] : std::string();
    page.coords[k] = coordinateBoxText(field);
    page.bindings[k] = coordinateBinding(field);
  }
  page.editable = true;
  // The colour as the renderer reads it, so that "FF-F" and "FF,F" both show red.
  const ParsedCodeLine& parsed = sheet_.objects.parsed(position + 1);
  // For a filled object the last two characters, the fill mark and its separator, are cut off
  // before the hex colour is read; a colour that does not parse leaves the page's colour as it
  // was.
  if (auto c =
          parseHexColour(parsed.colourText.substr(0, parsed.filled ? parsed.colourText.size() - 2 : std::string::npos)))
    page.colour = *c;
  page.applyEnabled = true;
  box_.showPage(kind == ObjectKind::Box ? ToolPage::Box : ToolPage::Line);
}

// Reads the fields in the order placeText writes them: size, font, decimal colour, x, y, mode,
// then text or item. Any mode other than "t" is taken as value mode.
void ObjectList::fillTextPage(int position, const std::string& code) {
  const std::vector<std::string> f = splitFields(code, ',');
  auto field = [&f](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
  TextPage& page = box_.text;
  page.name = sheet_.objects.name(position);
  page.fontName = field(3);
  page.fontSize = field(2);
  if (auto c = parseDecimalColour(field(4))) page.colour = *c;
  page.x = field(5);
  page.y = field(6);
  if (field(7) == "t") {
    box_.chooseLiteralMode();
    page.text = field(8);
  } else {
    box_.chooseValueMode();
    page.item = field(8);
  }
  page.applyEnabled = true;
  box_.showPage(ToolPage::Text);
}

// Does nothing without a selection; otherwise it clears the selection and disables Apply, but
// leaves the blink timer running and the pages' editable flags as they are.
void ObjectList::deselect() {
  if (sheet_.objects.selected() < 0) return;
  sheet_.objects.setSelected(-1);
  box_.line.applyEnabled = box_.box.applyEnabled = box_.text.applyEnabled = false;
  box_.touch();
}

// A fuller reset than deselect that runs even with no selection: it also stops the blink timer and
// makes the Line and Box pages read-only.
void ObjectList::clearSelection() {
  sheet_.objects.setSelected(-1);
  box_.line.editable = box_.box.editable = false;
  box_.line.applyEnabled = box_.box.applyEnabled = box_.text.applyEnabled = false;
  timer_.stop();
  box_.touch();
}

void ObjectList::deleteSelected() {
  ObjectStore& store = sheet_.objects;
  const int p = store.selected();
  if (p < 0) return;
  // remove clears the store's selection itself, so only Apply is disabled here before the main
  // view repaints.
  store.remove(p);
  box_.line.applyEnabled = box_.box.applyEnabled = box_.text.applyEnabled = false;
  box_.touch();
  views_.main->redraw();
}

}  // namespace vantor
