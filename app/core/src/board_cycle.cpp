#include "vantor/core/board_cycle.h"

#include <algorithm>

namespace vantor {

namespace {
constexpr int kAnalogPort = 5;
}  // namespace

void BoardCycle::begin() {
  answers_.clear();
  active_ = true;
}

void BoardCycle::need(const std::string& address, int channel) {
  std::vector<int>& c = answers_[address].channels;
  auto at = std::lower_bound(c.begin(), c.end(), channel);
  if (at == c.end() || *at != channel) c.insert(at, channel);
}

void BoardCycle::end() {
  answers_.clear();
  active_ = false;
}

void BoardCycle::exchange(BoardControl& board, const std::string& address, Answer& a) {
  // The address is set before every exchange, as before every read.
  board.setAddress(address);
  a.readings = board.readAnalogChannels(kAnalogPort, a.channels);
  a.readings.resize(a.channels.size(), BoardReading{0, 0});
  ++a.exchanges;
}

BoardReading BoardCycle::read(BoardControl& board, const std::string& address, int channel, bool retry) {
  if (!active_) {
    board.setAddress(address);
    return board.readAnalog(kAnalogPort, channel);
  }
  Answer& a = answers_[address];
  auto at = std::lower_bound(a.channels.begin(), a.channels.end(), channel);
  if (at == a.channels.end() || *at != channel) {
    // Not planned (the item changed while the cycle yielded): read it alone
    // and keep the reading for the board's other items of that channel.
    const auto i = at - a.channels.begin();
    a.channels.insert(at, channel);
    if (a.exchanges == 0) {
      exchange(board, address, a);
    } else {
      board.setAddress(address);
      a.readings.insert(a.readings.begin() + i, board.readAnalog(kAnalogPort, channel));
    }
    return a.readings[static_cast<std::size_t>(i)];
  }
  if (a.exchanges == 0 || (retry && a.exchanges < kMaxExchanges)) exchange(board, address, a);
  return a.readings[static_cast<std::size_t>(at - a.channels.begin())];
}

}  // namespace vantor
