#pragma once
// The acquisition cycle: a fresh value for every measurement item.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "vantor/core/board_cycle.h"
#include "vantor/core/run_state.h"

namespace vantor {

class BoardControl;
class EventSink;
class ItemRecord;
class ItemTable;
class ScriptEngine;
class Ui;
class WebClient;
struct Options;
struct ToolBoxFields;
struct Views;

class Acquisition {
 public:
  // What the cycle reads and changes besides its drivers; everything
  // outlives it.
  struct Context {
    ItemTable& items;              // the items read, and their values written
    const Options& options;        // the failure policy and "0 counts as a failed read"
    const ToolBoxFields& toolBox;  // the tool box's value, taken by "数値入力" items
    Ui& ui;                        // the busy cursor and the event-loop yield
    EventSink& events;             // failed reads, for the operator's audit
    const Views& views;            // the sheet redrawn; a web item's value shown
  };

  explicit Acquisition(const Context& context) : c_(context) {}
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;

  void setBoard(BoardControl* board) { board_ = board; }
  void setScript(ScriptEngine* script) { script_ = script; }
  void setWeb(WebClient* web) { web_ = web; }

  // The value of one item (busy cursor and one event-loop yield).
  std::string evaluateItem(const ItemRecord& item);

  // Reads the board items under the failure policy, fetches the web items,
  // evaluates the script items twice and redraws once. Each board is asked
  // once for all the channels its items need (see BoardCycle); each item
  // still gets its reading in its turn, with its own yield and policy. True when the cycle
  // ran to its end. A call while a cycle is already running (re-entered from
  // its event-loop yield) does nothing and returns false; so does a cycle
  // that a stop request ended early.
  bool runCycle();
  bool running() const { return state_->cycleRunning(); }
  // The run whose state the cycle reports to (see RunState); nullptr: a
  // state of the acquisition's own, for cycles outside any run.
  void useState(RunState* state) { state_ = state ? state : &own_; }

  // Ends the running cycle at its next read: the cycle checks before every
  // item, every retry of the failure policy and every script evaluation
  // (after the event-loop yield in which the request may have come) and
  // then returns at once, leaving the values read so far. The sheet is
  // still redrawn. No effect when no cycle runs.
  void cancel() { state_->cancelCycle(); }
  // A flag that ends every cycle in the same way while it is set, such as a
  // signal handler's flag; nullptr for none.
  void setStopFlag(const std::atomic<bool>* flag) { stopFlag_ = flag; }

  // Called after every cycle that ran to its end (the trend's history).
  void setCycleListener(std::function<void()> listener) { onCycle_ = std::move(listener); }

  // The web-answer counter: "" (last answer had text), "1", "2".
  const std::string& webCounter() const { return webCounter_; }
  void setWebCounter(std::string c) { webCounter_ = std::move(c); }

 private:
  // How a board item is read: alone (one channel), in its turn of the
  // cycle (from the board's answer of the cycle), or again by the failure
  // policy (which may ask the board anew).
  enum class Read { Single, Cycle, Retry };
  std::string readBoard(const ItemRecord& item, Read read);
  // The value of item k counts as a failed read.
  bool failed(int k) const;
  std::string valueOf(const ItemRecord& item, Read read);
  // evaluateItem of item k inside the cycle: nothing when a stop was requested.
  std::optional<std::string> cycleValue(int k, Read read = Read::Cycle);
  bool stopRequested() const { return state_->cancelled() || (stopFlag_ && stopFlag_->load()); }

  Context c_;
  BoardControl* board_ = nullptr;
  ScriptEngine* script_ = nullptr;
  WebClient* web_ = nullptr;
  BoardCycle boardCycle_;
  std::string webCounter_;
  RunState own_;
  RunState* state_ = &own_;
  const std::atomic<bool>* stopFlag_ = nullptr;
  std::function<void()> onCycle_;
};

// A board reading as a value: channels 0-3 are volts (raw x 5 / 1023 at 3
// decimals), channel 5 degrees Celsius (raw x 5 / 1023 x 100 at 1 decimal);
// halves round to even. Empty for any other channel.
std::string boardValueText(int channel, int raw);

}  // namespace vantor
