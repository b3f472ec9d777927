#include "vantor/core/acquisition.h"

#include "vantor/base/vbconv.h"
#include "vantor/core/event_sink.h"
#include "vantor/core/item_table.h"
#include "vantor/core/options.h"
#include "vantor/core/ports.h"
#include "vantor/core/views.h"
#include "vantor/core/board.h"
#include "vantor/core/board_cycle.h"
#include "vantor/core/script_engine.h"
#include "vantor/core/web_text.h"

namespace vantor {

namespace {

constexpr int kAnalogPort = 5;

// Error number of a board item read when no board control is present.
constexpr int kNoBoardControl = 429;

// A count of a web item: a whole number, else 0.
int count(const std::string& text) {
  const auto v = readNumber(text, NumberForm::Whole);
  if (!v || *v != static_cast<long long>(*v) || *v < -32768 || *v > 32767) return 0;
  return static_cast<int>(*v);
}

const char* const kPolicyNotes[] = {
    "値取得エラーがありました",
    "値取得エラーがありましたので、再度トライしました",
    "値取得エラーがありましたので、前回の値を繁栄させました",
};

// The hourglass for its lifetime; the default cursor however it ends.
struct Hourglass {
  Ui& ui;
  explicit Hourglass(Ui& u) : ui(u) { ui.setBusy(true); }
  ~Hourglass() { ui.setBusy(false); }
};

}  // namespace

std::string boardValueText(int channel, int raw) {
  if (channel >= 0 && channel <= 3) return doubleToText(roundHalfEven(raw * 5.0 / 1023.0, 3));
  if (channel == 5) return doubleToText(roundHalfEven(raw * 5.0 / 1023.0 * 100.0, 1));
  return {};
}

namespace {

// The channel of a board item: the fifth character of its port text
// ("Port0 電圧..." -> 0); -1 for anything but 0..3 and 5 (no value).
int boardChannel(const ItemRecord& item) {
  const std::string& port = item.port();
  if (port.size() < 5) return -1;
  char c = port[4];
  if (!(c >= '0' && c <= '3') && c != '5') return -1;
  return c - '0';
}

}  // namespace

std::string Acquisition::readBoard(const ItemRecord& item, Read read) {
  const int channel = boardChannel(item);
  if (channel < 0) return {};
  if (!board_) return "Err" + std::to_string(kNoBoardControl);
  BoardReading r;
  if (read == Read::Single) {
    board_->setAddress(item.boardAddress());
    r = board_->readAnalog(kAnalogPort, channel);
  } else {
    r = boardCycle_.read(*board_, item.boardAddress(), channel, read == Read::Retry);
  }
  if (!r.ok()) return "Err" + std::to_string(r.error);
  return boardValueText(channel, r.value);
}

std::string Acquisition::valueOf(const ItemRecord& item, Read read) {
  const std::string& kind = item.kind();
  if (kind == kKindBoard) return readBoard(item, read);
  if (kind == kKindScript) return script_ ? script_->evaluate(item.expression(), c_.items) : std::string();
  if (kind == kKindNumericInput) return c_.toolBox.numericValue;
  return {};
}

std::string Acquisition::evaluateItem(const ItemRecord& item) {
  Hourglass busy(c_.ui);
  c_.ui.yield();
  return valueOf(item, Read::Single);
}

std::optional<std::string> Acquisition::cycleValue(int k, Read read) {
  // The cycle shows the hourglass from its first item to its last, as one
  // evaluation after the other would; only the yield is per item.
  c_.ui.yield();
  // The yield may have handled a stop or close request, or anything else
  // that changed the table: the record is looked up after it.
  if (stopRequested()) return std::nullopt;
  return valueOf(c_.items[k], read);
}

bool Acquisition::failed(int k) const {
  const ItemTable& t = c_.items;
  if (t[k].value().rfind("Err", 0) == 0) return true;
  return c_.options.zeroIsFailure == 1 && t.number(k).whole == 0.0;
}

bool Acquisition::runCycle() {
  if (!state_->beginCycle()) return false;
  struct Leave {
    RunState& state;
    ~Leave() { state.endCycle(); }
  } leave{*state_};

  ItemTable& t = c_.items;
  // One exchange per board: what the cycle will read of each.
  struct EndBoardCycle {
    BoardCycle& cycle;
    ~EndBoardCycle() { cycle.end(); }
  } endBoardCycle{boardCycle_};
  boardCycle_.begin();
  for (const ItemRecord& item : t) {
    if (item.kind() != kKindBoard) continue;
    const int channel = boardChannel(item);
    if (channel >= 0) boardCycle_.need(item.boardAddress(), channel);
  }
  bool stopped = false;
  std::optional<Hourglass> busy(std::in_place, c_.ui);
  for (int i = 0; i < t.size() && !stopped; ++i) {
    const std::string kind = t[i].kind();
    if (kind == kKindBoard) {
      std::string previous = t[i].value();
      std::optional<std::string> value = cycleValue(i);
      if (!value) break;
      t.setValue(i, *value);
      if (failed(i)) {
        int policy = c_.options.failurePolicy;
        std::string failedValue = t[i].value();
        if (policy == 1) {
          // Read again at once; a third time when that read failed too.
          for (int retry = 0; retry < 2; ++retry) {
            if (retry == 1 && t[i].value().rfind("Err", 0) != 0) break;
            std::optional<std::string> again = cycleValue(i, Read::Retry);
            if (!again) {
              stopped = true;
              break;
            }
            t.setValue(i, *again);
          }
        } else if (policy == 2) {
          t.setValue(i, previous);
        }
        // Kept in the event log so that an operator can audit failed reads.
        if (policy >= 0 && policy <= 2)
          c_.events.logEvent(c_.events.nowText() + ":" + kPolicyNotes[policy] + "(" + t[i].name() + "=" + failedValue +
                             ")");
      }
    } else if (kind == kKindWebText) {
      if (stopRequested()) break;
      const ItemRecord& item = t[i];
      std::string value;
      if (web_) value = cutWebText(*web_, item.url(), item.keyword(), count(item.skip()), count(item.take()));
      t.setValue(i, value);
      c_.views.options->webValueShown(value);
      if (webCounter_.empty() && value.empty()) webCounter_ = "1";
      else if (webCounter_ == "1" && value.empty()) webCounter_ = "2";
      else if (!value.empty()) webCounter_.clear();
    }
  }
  stopped = stopped || stopRequested();
  for (int pass = 0; pass < 2 && !stopped; ++pass) {
    for (int j = 0; j < t.size(); ++j) {
      if (t[j].kind() != kKindScript) continue;
      std::optional<std::string> value = cycleValue(j);
      if (!value) {
        stopped = true;
        break;
      }
      t.setValue(j, *value);
    }
  }
  busy.reset();
  // The sheet shows what the table holds, also after a cycle that ended early.
  c_.views.main->redraw();
  if (!stopped && onCycle_) onCycle_();
  return !stopped;
}

}  // namespace vantor
