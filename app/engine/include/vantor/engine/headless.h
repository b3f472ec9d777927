#pragma once
// The program without a display:
//   vantor --headless FILE [--cycles N] [--print] [--save OUT] [--log-format sqlite|csv]
// loads FILE as the Load command does (the alarms are evaluated after every
// due measurement, kept in the journal and the event log and said on
// standard error, a line per transition); with --cycles 0 starts no run, else
// starts a run as "開始" does and stops it through the stop operation after
// N due ticks (without --cycles: until SIGINT or SIGTERM).
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "vantor/core/folders.h"

namespace vantor {

class Canvas;
class SheetPicture;

struct HeadlessOptions {
  std::string file;
  long cycles = -1;  // -1: until a signal
  bool print = false;
  std::string saveOut;
  std::string logFormat;  // "" keeps the options window's initial choice
};

// Parses the arguments that follow "--headless". False with `error` set
// when they are not usable.
bool parseHeadlessArgs(const std::vector<std::string>& args, HeadlessOptions& out, std::string& error);

// Exit status: 0 after a clean run, 1 when FILE cannot be read, 2 when the
// run was refused, 3 when --save could not be written, 4 when rows of the
// data log could not be written (the run went on; each problem was said on
// `err` when it appeared).
// `surface` (optional) gives a canvas of the sheet's size and `picture`
// writes it as JPEG when the file asks for pictures. The sheet is drawn on
// the canvas only for a picture about to be saved.
using SurfaceFor = std::function<Canvas*(int width, int height)>;
int runHeadless(const HeadlessOptions& options, const Folders& folders, std::ostream& out, std::ostream& err,
                SurfaceFor surface = {}, SheetPicture* picture = nullptr);
// Everything in `programFolder`, as beside a program in its build tree.
inline int runHeadless(const HeadlessOptions& options, const std::string& programFolder, std::ostream& out,
                       std::ostream& err, SurfaceFor surface = {}, SheetPicture* picture = nullptr) {
  return runHeadless(options, Folders::beside(programFolder), out, err, std::move(surface), picture);
}

extern const char* const kHeadlessUsage;

}  // namespace vantor
