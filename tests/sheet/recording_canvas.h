/*
 * Stands in for a drawing surface so tests can inspect what a caller drew. Each drawing and font
 * call becomes a CanvasCall appended, in call order, to the public calls vector, and only() picks
 * out the calls of one kind. Width and height are fixed at construction. The font list comes from
 * fonts_, with fontListReads counting each read, and setFonts raises the revision that
 * fontListRevision reports, so a test can tell whether a caller reads the list again only after it
 * changes.
 */
#pragma once
// A canvas that records every call, for checking what the renderer draws.
// Text is 8 units per byte wide and 12 units high.
#include <string>
#include <vector>

#include "vantor/sheet/canvas.h"

namespace vantor::test {

// One recorded call. For Print, x1 and y1 hold the text position and x2 and y2 stay 0. points is
// set only for Font.
struct CanvasCall {
  enum Op { Clear, Line, Rect, Fill, Font, Print };
  Op op = Clear;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  CanvasColour colour;
  std::string text;  // printed text or font name
  double points = 0;

  // Leaves text empty and points at 0; setFont and printText fill those in afterwards.
  static CanvasCall make(Op op, double x1 = 0, double y1 = 0, double x2 = 0, double y2 = 0, CanvasColour c = {}) {
    CanvasCall call;
    call.op = op;
    call.x1 = x1, call.y1 = y1, call.x2 = x2, call.y2 = y2;
    call.colour = c;
    return call;
  }
};

class RecordingCanvas : public Canvas {
 public:
  RecordingCanvas(double w, double h, std::vector<std::string> fonts = {"Sans", "ＭＳ ゴシック"})
      : w_(w), h_(h), fonts_(std::move(fonts)) {}

  std::vector<CanvasCall> calls;
  // Mutable because installedFonts is const yet must count each read.
  mutable int fontListReads = 0;

  void setFonts(std::vector<std::string> fonts) {
    fonts_ = std::move(fonts);
    ++fontRevision_;
  }
  // Copies the calls of one kind, in the order they were recorded.
  std::vector<CanvasCall> only(CanvasCall::Op op) const {
    std::vector<CanvasCall> out;
    for (const auto& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }

  double width() const override { return w_; }
  double height() const override { return h_; }
  void clear() override { calls.push_back(CanvasCall::make(CanvasCall::Clear)); }
  void line(double x1, double y1, double x2, double y2, CanvasColour c) override {
    calls.push_back(CanvasCall::make(CanvasCall::Line, x1, y1, x2, y2, c));
  }
  void rectangle(double x1, double y1, double x2, double y2, CanvasColour c) override {
    calls.push_back(CanvasCall::make(CanvasCall::Rect, x1, y1, x2, y2, c));
  }
  void filledRectangle(double x1, double y1, double x2, double y2, CanvasColour c) override {
    calls.push_back(CanvasCall::make(CanvasCall::Fill, x1, y1, x2, y2, c));
  }
  void setFont(std::string_view name, double points) override {
    CanvasCall c = CanvasCall::make(CanvasCall::Font);
    c.text = name;
    c.points = points;
    calls.push_back(c);
  }
  double textWidth(std::string_view text) override { return 8.0 * static_cast<double>(text.size()); }
  double textHeight(std::string_view) override { return 12; }
  void printText(double x, double y, std::string_view text, CanvasColour c) override {
    CanvasCall call = CanvasCall::make(CanvasCall::Print, x, y, 0, 0, c);
    call.text = text;
    calls.push_back(call);
  }
  std::vector<std::string> installedFonts() const override {
    ++fontListReads;
    return fonts_;
  }
  std::uint64_t fontListRevision() const override { return fontRevision_; }

 private:
  double w_, h_;
  std::vector<std::string> fonts_;
  // Starts at 1 and rises by one with each setFonts call.
  std::uint64_t fontRevision_ = 1;
};

}  // namespace vantor::test
