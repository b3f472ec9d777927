#pragma once
// The central historian as the program uses it: the sink made from the
// options' "ヒストリアン" settings, fed after every due measurement with
// the station's items and values, and its trouble shown in the status bar
// (headless: standard error, once when it begins) and written to the event
// log when it begins and ends.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "vantor/core/options.h"
#include "vantor/historian/sink.h"

namespace vantor {

class EventSink;
class ItemTable;
class Ui;

class HistorianFeed {
 public:
  // What the feed reads and uses; everything outlives it.
  struct Context {
    const ItemTable& items;  // the names and values handed over
    // The options' "ヒストリアン" settings; "接続先" is set by setServer().
    HistorianOptions& options;
    const std::string& programFolder;  // where the spool is
    Ui& ui;
    EventSink& events;  // trouble beginning and ending; the status bar's problem
  };

  explicit HistorianFeed(const Context& context) : c_(context) {}
  ~HistorianFeed();

  // Applies the options: starts the sink when "使用する" is on with a
  // server, stops it when off, starts it anew when they changed. A server
  // text that cannot be used, or a spool that cannot be opened, is said in
  // a message (once for those options); the run goes on without it.
  void update();
  // A due measurement: hands the items' names and values over (the names
  // list is made again only when the items changed), then shows the status.
  void measured();
  // Shows the sink's status: the status bar's problem, and an event-log
  // entry when trouble begins or ends.
  void poll();
  // The program's end: waits until what was handed over is sent, at most
  // `timeoutMs`, and only while `stop` (if given) is not set and the server
  // is not away; what is left stays in the spool for the next start.
  void finish(int timeoutMs, const std::atomic<bool>* stop = nullptr);

  // The options page's "接続先": a text holding a password is refused with
  // a message (it would end up in the settings file) and not stored.
  bool setServer(const std::string& text);

  historian::HistorianSink* sink() { return sink_.get(); }

 private:
  Context c_;
  std::unique_ptr<historian::HistorianSink> sink_;
  HistorianOptions active_;  // the options the sink (or its failure) was made from
  bool applied_ = false;
  std::shared_ptr<const std::vector<std::string>> names_;
  std::uint64_t namesRevision_ = 0;
  std::string trouble_;  // the kind of trouble last shown
};

}  // namespace vantor
