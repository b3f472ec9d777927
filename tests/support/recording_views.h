#pragma once
// One recorder standing for every window. Each call of every view interface
// is kept as one line in one vocabulary: the function's name, and its
// arguments in brackets when it has any, texts as they are and flags as
// true/false ("redraw", "showToolBox(true)", "sheetSizeLabelChanged(描画シートサイズ 500 , 500 )").
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantor/core/views.h"

namespace vantor::test {

class RecordingViews : public AllViews {
 public:
  // Every call so far, in order.
  std::vector<std::string> calls;
  // Runs after each call is recorded, with its line: a window that acts
  // back on the program, or one that fails (throws).
  std::function<void(const std::string& call)> onCall;
  // Whether a picture file can be laid under the sheet (unset: every one can).
  std::function<bool(const std::string& path)> picturesLoad;

  // The calls since the last look.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  // The calls of the functions named, in order; the others are left out.
  std::vector<std::string> of(std::initializer_list<std::string_view> names) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (std::ranges::find(names, nameOf(c)) != names.end()) out.push_back(c);
    return out;
  }
  // How many calls were `call`: a whole line ("showToolBox(true)"), or a
  // bare name that counts the function's calls with any arguments.
  int count(std::string_view call) const {
    int n = 0;
    const bool bare = call.find('(') == std::string_view::npos;
    for (const std::string& c : calls) n += (bare ? nameOf(c) == call : c == call) ? 1 : 0;
    return n;
  }

  void showSplash() override { record("showSplash"); }
  void closeSplash() override { record("closeSplash"); }
  void showMainWindow() override { record("showMainWindow"); }
  bool setBackgroundPicture(const std::string& path) override {
    record("setBackgroundPicture", path);
    return !picturesLoad || picturesLoad(path);
  }
  void clearBackgroundPicture() override { record("clearBackgroundPicture"); }
  void redraw() override { record("redraw"); }
  void statusChanged() override { record("statusChanged"); }
  void sheetSizeLabelChanged(const std::string& caption) override { record("sheetSizeLabelChanged", caption); }
  void stateChanged() override { record("stateChanged"); }
  void showValueWindow(bool shown) override { record("showValueWindow", flag(shown)); }
  void showTrendWindow(bool shown) override { record("showTrendWindow", flag(shown)); }
  void setClockTimer(bool on) override { record("setClockTimer", flag(on)); }
  void applyGeometry() override { record("applyGeometry"); }
  void layout() override { record("layout"); }
  void quit() override { record("quit"); }

  void placeToolBox() override { record("placeToolBox"); }
  void showToolBox(bool onTop) override { record("showToolBox", flag(onTop)); }
  void hideToolBox() override { record("hideToolBox"); }
  void setToolBoxOnTop(bool onTop) override { record("setToolBoxOnTop", flag(onTop)); }

  void loadOptionsWindow() override { record("loadOptionsWindow"); }
  void refresh() override { record("refresh"); }
  void webValueShown(const std::string& value) override { record("webValueShown", value); }

  void clearObjectList() override { record("clearObjectList"); }

 private:
  static std::string_view nameOf(std::string_view call) { return call.substr(0, call.find('(')); }
  static const char* flag(bool b) { return b ? "true" : "false"; }
  void record(const char* name) { done(name); }
  void record(const char* name, const std::string& argument) { done(std::string(name) + "(" + argument + ")"); }
  void done(std::string call) {
    calls.push_back(std::move(call));
    if (onCall) onCall(std::string(calls.back()));  // a copy: the call may record more
  }
};

}  // namespace vantor::test
