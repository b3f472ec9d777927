#pragma once
// The acquisition cycle: a fresh value for every measurement item.
#include <string>
#include <vector>

namespace vantor {

class App;
class BoardControl;
class ScriptEngine;
class WebClient;

class Acquisition {
 public:
  explicit Acquisition(App& app) : app_(app) {}

  void setBoard(BoardControl* board) { board_ = board; }
  void setScript(ScriptEngine* script) { script_ = script; }
  void setWeb(WebClient* web) { web_ = web; }

  // The value of one item record (busy cursor and one event-loop yield).
  std::string evaluateItem(const std::string& record);

  // Reads the board items under the failure policy, fetches the web items,
  // evaluates the script items twice and redraws once. A call while a cycle
  // is already running (re-entered from its event-loop yield) does nothing
  // and returns false.
  bool runCycle();
  bool running() const { return running_; }

  // The web-answer counter: "" (last answer had text), "1", "2".
  const std::string& webCounter() const { return webCounter_; }
  void setWebCounter(std::string c) { webCounter_ = std::move(c); }

 private:
  std::string readBoard(const std::vector<std::string>& fields);
  bool failed(const std::string& value) const;

  App& app_;
  BoardControl* board_ = nullptr;
  ScriptEngine* script_ = nullptr;
  WebClient* web_ = nullptr;
  std::string webCounter_;
  bool running_ = false;
};

// A board reading as a value: channels 0-3 are volts (raw x 5 / 1023 at 3
// decimals), channel 5 degrees Celsius (raw x 5 / 1023 x 100 at 1 decimal);
// halves round to even. Empty for any other channel.
std::string boardValueText(int channel, int raw);

}  // namespace vantor
