#pragma once
// The historian sink: every due measurement of this station goes to the
// central PostgreSQL history table, without ever holding up a measurement.
//
//  - push() only hands the measurement over (a move into a queue under a
//    lock): the measuring thread never waits for a disk or the network.
//  - Both threads of the sink run at the lowest priority (nice 19), so
//    that on a busy core they never take time from a measurement.
//  - The spool thread writes what was handed over into the local spool
//    (see spool.h), durable before it is counted as spooled.
//  - The sender thread sends the spool's oldest measurements in order, in
//    COPY batches of about Config::batchValues item values (one transaction
//    each), and removes them from the spool once the server has committed.
//    A batch that meets rows already stored (a retry after an answer was
//    lost) is sent again through INSERT ... ON CONFLICT DO NOTHING, so
//    nothing is stored twice. While the server cannot be reached, is slow
//    or refuses the write, rows stay in the spool and are retried with a
//    growing pause (Config::retryMinMs up to retryMaxMs); they go out in
//    order when it comes back, also after the program was killed.
//  - The spool limit: when the waiting measurements fill
//    Config::spoolLimitBytes, the spool keeps what it holds (the oldest
//    values, all sent later) and new measurements are dropped, counted and
//    said in the status, until sending makes room again.
//
// The password never appears here: libpq reads it from ~/.pgpass or
// PGPASSWORD, and the messages come from the server and libpq, which do not
// repeat it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vantor/historian/settings.h"
#include "vantor/historian/spool.h"

namespace vantor::historian {

class Connection;

struct Measurement {
  std::int64_t microseconds = 0;  // the measurement's time since 1970 (UTC)
  // The item names, shared by the measurements of a run while the items do
  // not change; items->at(i) has values[i].
  std::shared_ptr<const std::vector<std::string>> items;
  std::vector<std::string> values;
};

struct SinkStatus {
  bool connected = false;
  // Sending failed and has not succeeded since: the server is unreachable,
  // slow or refusing; `problem` says why.
  bool outage = false;
  std::string problem;
  std::int64_t waiting = 0;  // item values handed over and not yet stored by the server
  std::int64_t sent = 0;     // item values stored by the server since start
  // Measurements durable in the spool since start, in push order.
  std::int64_t spooled = 0;
  bool spoolFull = false;
  std::int64_t dropped = 0;  // item values dropped at the spool limit since start
  std::string spoolProblem;  // why the spool cannot be written (rows then wait in memory)
};

class HistorianSink {
 public:
  explicit HistorianSink(Config config);
  // Spools what was handed over, then stops both threads (a batch in flight
  // is abandoned and sent again at the next start).
  ~HistorianSink();
  HistorianSink(const HistorianSink&) = delete;
  HistorianSink& operator=(const HistorianSink&) = delete;

  // Opens the spool (what an earlier run left is sent first) and starts
  // the threads. False with `error` when the spool cannot be opened, or
  // the server text is not usable (serverProblem()).
  bool start(std::string& error);
  void push(Measurement m);
  // A values list that an earlier push handed over and the spool thread is
  // done with (its strings kept, so that assigning into them allocates
  // nothing), or an empty one: the measuring thread fills it for its next push.
  std::vector<std::string> recycledValues();

  SinkStatus status() const;
  // The status bar's text: empty while all is well, else what is wrong and
  // how many values wait. The text before its first ": " names the kind of
  // trouble and stays the same while it lasts.
  std::string statusText() const { return statusText(status(), config_.spoolLimitBytes); }
  static std::string statusText(const SinkStatus& s, std::uint64_t spoolLimitBytes);

  // For tests and benchmarks: waits until everything handed over is stored
  // by the server (or only spooled); false when `timeoutMs` passed first.
  bool waitSent(int timeoutMs) const;
  bool waitSpooled(int timeoutMs) const;

  const Config& config() const { return config_; }

 private:
  void spoolLoop();
  void sendLoop();
  bool sendBatch(Connection& c, Spool& spool, std::string& error, bool& broken);
  void setOutage(const std::string& problem);
  void pause(int ms);

  Config config_;
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::deque<Measurement> queue_;
  std::vector<std::vector<std::string>> spare_;  // values lists for recycledValues()
  std::int64_t queuedValues_ = 0;                // in queue_ and being spooled
  std::int64_t spoolValues_ = 0;                 // in the spool file
  std::int64_t spoolBytes_ = 0;
  SinkStatus status_;
  bool stopping_ = false;
  std::atomic<bool> stopSend_{false};
  std::unique_ptr<Spool> writer_, reader_;
  std::thread spoolThread_, sendThread_;
  // The sender's lists of item names, by their id in the spool.
  struct Names {
    std::string packed;
    std::vector<std::string_view> texts;
  };
  std::map<std::int64_t, Names> names_;
};

}  // namespace vantor::historian
