#pragma once
// Writes the sheet exactly as drawn to a JPEG file (quality 50). The file is
// written beside the target and renamed over it, so a viewer never reads a
// half-written picture.
#include "vantor/engine/engine.h"
#include "vantor/sheet/qt_canvas.h"

namespace vantor {

class QtSheetPicture final : public SheetPicture {
 public:
  explicit QtSheetPicture(QtCanvas& canvas) : canvas_(canvas) {}
  bool saveJpeg(const std::string& path) override;

 private:
  QtCanvas& canvas_;
};

}  // namespace vantor
