#pragma once
// Fakes of the board, script, web and timer ports for the acquisition and
// run suites.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakes.h"
#include "vantor/core/acquisition.h"
#include "vantor/core/app.h"
#include "vantor/base/fields.h"
#include "vantor/core/board.h"
#include "vantor/core/run.h"
#include "vantor/core/script_engine.h"
#include "vantor/core/web_text.h"

namespace vantor::test {

// Answers reads from a queue per address (the last answer repeats).
struct FakeBoard : BoardControl {
  std::map<std::string, std::deque<BoardReading>> answers;
  std::vector<std::string> calls;  // "addr" on setAddress, "read:addr:ch" on read
  std::string address;
  int reads = 0;
  std::function<void()> onRead;  // runs inside every read (time passing, a stop request)
  void setAddress(const std::string& a) override {
    address = a;
    calls.push_back(a);
  }
  BoardReading readAnalog(int port, int channel) override {
    calls.push_back("read:" + address + ":" + std::to_string(port) + ":" + std::to_string(channel));
    ++reads;
    if (onRead) onRead();
    auto& q = answers[address];
    if (q.empty()) return {0, 3};
    BoardReading r = q.front();
    if (q.size() > 1) q.pop_front();
    return r;
  }
  // Every several-channel read, as "addr:0,3"; answered read by read as above.
  std::vector<std::string> spans;
  std::vector<BoardReading> readAnalogChannels(int port, const std::vector<int>& channels) override {
    std::string s = address + ":";
    for (std::size_t i = 0; i < channels.size(); ++i) s += (i ? "," : "") + std::to_string(channels[i]);
    spans.push_back(s);
    return BoardControl::readAnalogChannels(port, channels);
  }
};

// Evaluates by table: expression -> value text.
struct FakeScript : ScriptEngine {
  std::map<std::string, std::string> values;
  std::vector<std::string> calls;
  std::string evaluate(const std::string& expression, const ItemTable&) override {
    calls.push_back(expression);
    auto it = values.find(expression);
    return it == values.end() ? "0" : it->second;
  }
};

struct FakeWeb : WebClient {
  std::deque<std::string> pages;
  std::vector<std::string> urls;
  std::string fetch(const std::string& url) override {
    urls.push_back(url);
    if (pages.empty()) return {};
    std::string p = pages.front();
    pages.pop_front();
    return p;
  }
};

struct FakeTimer : Timer {
  bool running = false;
  std::int64_t interval = -1;
  void start(std::int64_t ms) override {
    running = true;
    interval = ms;
  }
  void stop() override { running = false; }
};

// Appends an item to grid and records together.
inline void addItem(ItemTable& t, const std::string& record) { t.append(ItemRecord::parse(record)); }

}  // namespace vantor::test
