#pragma once
// The board control: reads an analog channel of a network I/O board.
#include <string>
#include <vector>

namespace vantor {

// Result of one analog read: a reading 0..1023, or an error number that the
// acquisition cycle turns into the value text "Err" + number.
struct BoardReading {
  int value = 0;
  int error = 0;  // 0 = success
  bool ok() const { return error == 0; }
};

class BoardControl {
 public:
  virtual ~BoardControl() = default;
  // Addresses the board for the following reads (set before every read).
  virtual void setAddress(const std::string& address) = 0;
  // Reads channel 0..3 or 5 of `port` (always 5, the analog port).
  virtual BoardReading readAnalog(int port, int channel) = 0;
  // Reads several channels of `port` at the current address, in one
  // exchange where the board allows it: one reading per channel, in the
  // order given. By default one readAnalog per channel.
  virtual std::vector<BoardReading> readAnalogChannels(int port, const std::vector<int>& channels) {
    std::vector<BoardReading> readings;
    readings.reserve(channels.size());
    for (int c : channels) readings.push_back(readAnalog(port, c));
    return readings;
  }
};

}  // namespace vantor
