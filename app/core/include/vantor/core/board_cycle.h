#pragma once
// The board answers of one acquisition cycle. The first read of a board in
// the cycle asks it for every channel the cycle needs of it in one exchange;
// the board's other items are served from that answer, so a cycle costs one
// exchange per board (and a board that does not answer one time-out), not
// one per item. A failed exchange gives every channel of it the failure, as
// separate reads of a dead board would.
#include <string>
#include <unordered_map>
#include <vector>

#include "vantor/core/board.h"

namespace vantor {

class BoardCycle {
 public:
  // Exchanges with one board in one cycle at most: the first and the two
  // retries of the failure policy "すぐにリトライ".
  static constexpr int kMaxExchanges = 3;

  // Starts a cycle; `need(address, channel)` then names what it will read.
  void begin();
  void need(const std::string& address, int channel);
  // Ends the cycle: later reads go to the board one by one again.
  void end();
  bool active() const { return active_; }

  // The reading of `channel` (0..3 or 5) of the analog port at `address`.
  // Outside a cycle this is one read of that channel. In a cycle the
  // board's first read asks for all its needed channels; a `retry` asks the
  // board again while it has had fewer than kMaxExchanges exchanges in this
  // cycle, else it gets the answer already had.
  BoardReading read(BoardControl& board, const std::string& address, int channel, bool retry);

 private:
  struct Answer {
    std::vector<int> channels;  // ascending
    std::vector<BoardReading> readings;
    int exchanges = 0;
  };
  void exchange(BoardControl& board, const std::string& address, Answer& a);

  std::unordered_map<std::string, Answer> answers_;
  bool active_ = false;
};

}  // namespace vantor
