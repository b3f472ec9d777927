/*
 * Carries measurements from the measuring thread to the history server through a local spool,
 * using two threads. push queues a measurement under m_; spoolLoop writes queued batches into the
 * spool within its size limit; sendLoop reads spooled records in batches, sends them with COPY and
 * removes them once the server has them. The counters queuedValues_, spoolValues_ and spoolBytes_
 * and status_ are guarded by m_, and changed_ wakes every waiter when they move. The writer_
 * handle is used by the spool side and reader_ by the send side.
 */
#include "vantor/historian/sink.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "connection.h"
#include "copy_text.h"
#include "schema.h"

namespace vantor::historian {

namespace {

constexpr const char* kCopy = "COPY vantor_history (station, item, time, value, text) FROM STDIN";
// Same columns, but into the session's temporary table; it is used when a plain COPY meets rows
// that are already stored.
constexpr const char* kCopyIncoming = "COPY vantor_incoming (station, item, time, value, text) FROM STDIN";

// The sink's threads give way to the rest of the program: on a busy core
// the measuring thread comes first (Linux takes a thread's own nice value).
void giveWay() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19); }

// A measurement without an item list has no values; otherwise items and values pair up to the
// shorter list, as appendCopyRows does.
std::size_t valueCount(const Measurement& m) { return m.items ? std::min(m.items->size(), m.values.size()) : 0; }

}  // namespace

HistorianSink::HistorianSink(Config config) : config_(std::move(config)) {}

// The spool thread is joined before stopSend_ is set, so its last writes happen while the sender
// is still running; the sender then leaves at its next check.
HistorianSink::~HistorianSink() {
  {
    std::lock_guard l(m_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (spoolThread_.joinable()) spoolThread_.join();
  stopSend_ = true;
  changed_.notify_all();
  if (sendThread_.joinable()) sendThread_.join();
}

// totals seeds the counters with whatever an earlier run left in the spool.
bool HistorianSink::start(std::string& error) {
  if (auto problem = serverProblem(config_.server)) {
    error = *problem;
    return false;
  }
  writer_ = Spool::open(config_.spoolPath, error);
  if (writer_) reader_ = Spool::open(config_.spoolPath, error);
  SpoolTotals totals;
  if (!reader_ || !reader_->totals(totals, error)) {
    error = "ヒストリアンのスプールを開けません: " + error;
    writer_.reset();
    reader_.reset();
    return false;
  }
  // Name lists that no spooled record refers to are dropped before the threads start.
  if (!writer_->pruneNames(error)) {
    error = "ヒストリアンのスプールを開けません: " + error;
    return false;
  }
  spoolValues_ = totals.values;
  spoolBytes_ = totals.bytes;
  spoolThread_ = std::thread([this] { spoolLoop(); });
  sendThread_ = std::thread([this] { sendLoop(); });
  return true;
}

void HistorianSink::push(Measurement m) {
  const auto n = static_cast<std::int64_t>(valueCount(m));
  {
    std::lock_guard l(m_);
    queue_.push_back(std::move(m));
    // Counted at once, so status and the wait functions see the values before the spool thread
    // takes them.
    queuedValues_ += n;
  }
  changed_.notify_all();
}

// Hands back a values vector that the spool thread has finished with, or an empty one; at most
// four are kept.
std::vector<std::string> HistorianSink::recycledValues() {
  std::lock_guard l(m_);
  if (spare_.empty()) return {};
  std::vector<std::string> v = std::move(spare_.back());
  spare_.pop_back();
  return v;
}

SinkStatus HistorianSink::status() const {
  std::lock_guard l(m_);
  SinkStatus s = status_;
  // waiting counts values both in memory and in the spool.
  s.waiting = queuedValues_ + spoolValues_;
  return s;
}

std::string HistorianSink::statusText(const SinkStatus& s, std::uint64_t limit) {
  // A spool problem takes precedence, then a full spool, then an outage; when none applies, the
  // text is empty.
  const std::string waiting = std::to_string(s.waiting);
  if (!s.spoolProblem.empty())
    return "ヒストリアンのスプールに書けません（送信待ち " + waiting + " 行はメモリーにあります）: " + s.spoolProblem;
  if (s.spoolFull)
    return "ヒストリアンのスプールが上限 (" + std::to_string(limit >> 20) +
           " MB) に達したため、新しい計測値を捨てています（送信待ちの行は保たれ、順に送られます）: 送信待ち " +
           waiting + " 行";
  if (s.outage) return "ヒストリアン未接続: 送信待ち " + waiting + " 行（" + s.problem + "）";
  return {};
}

void HistorianSink::spoolLoop() {
  giveWay();
  std::vector<SpoolRecord> pending;
  // The list of names of the last measurement, and its id in the spool.
  std::shared_ptr<const std::vector<std::string>> names;
  // -1 until a list has been stored in this run.
  std::int64_t namesId = -1;
  std::int64_t pendingValues = 0, pendingBytes = 0;
  bool retry = false;
  for (;;) {
    std::deque<Measurement> batch;
    bool stop;
    std::int64_t room;
    {
      std::unique_lock l(m_);
      auto ready = [&] { return stopping_ || !queue_.empty(); };
      // After a failed write, a pause before the next attempt.
      if (retry) changed_.wait_for(l, std::chrono::seconds(1), [&] { return stopping_; });
      else changed_.wait(l, ready);
      batch.swap(queue_);
      stop = stopping_;
      // Room for this batch is the limit minus what is spooled and what is still pending from a
      // failed write; for example, 1 MiB minus 900 KiB minus 100 KiB leaves 24 KiB. A negative
      // room refuses every record.
      room = static_cast<std::int64_t>(config_.spoolLimitBytes) - spoolBytes_ - pendingBytes;
    }
    std::int64_t dropped = 0, empties = 0;
    bool full = false, fitted = false;
    std::string error, namesError;
    std::size_t k = 0;
    for (; k < batch.size(); ++k) {
      const Measurement& m = batch[k];
      SpoolRecord r;
      r.values = static_cast<std::int64_t>(valueCount(m));
      // Empty measurements are counted as spooled but are never stored.
      if (r.values == 0) {
        ++empties;
        continue;
      }
      // Compared by pointer first and then by content, so a different list object with the same
      // names reuses the stored id.
      if (m.items != names && (!names || *m.items != *names)) {
        // A new list of items: stored once, before the records that use it.
        if (!writer_->addNames(*m.items, namesId, namesError)) {
          // Breaking here leaves this measurement and the later ones to be put back at the front
          // of the queue.
          names.reset();
          break;
        }
      }
      names = m.items;
      r.station = config_.station;
      r.microseconds = m.microseconds;
      r.names = namesId;
      // Values are packed in item order, matching the order of the stored name list.
      for (std::int64_t i = 0; i < r.values; ++i) appendPacked(r.payload, m.values[static_cast<std::size_t>(i)]);
      const auto size = static_cast<std::int64_t>(r.payload.size());
      // A record larger than the room is dropped rather than kept, and smaller later records can
      // still fit.
      if (size > room) {
        dropped += r.values;
        full = true;
        continue;
      }
      fitted = true;
      room -= size;
      pendingValues += r.values;
      pendingBytes += size;
      pending.push_back(std::move(r));
    }
    {
      std::lock_guard l(m_);
      // The rest waits in memory for the next attempt, ahead of newer ones.
      for (std::size_t i = batch.size(); i-- > k;) queue_.push_front(std::move(batch[i]));
      // The values lists done with go back to the measuring thread.
      for (std::size_t i = 0; i < k && spare_.size() < 4; ++i) spare_.push_back(std::move(batch[i].values));
    }
    // pending still holds the records of an earlier failed write, so those go in ahead of this
    // batch.
    const bool written = pending.empty() || writer_->add(pending, error);
    // A names failure is reported even when the records before it were written, so the loop pauses
    // and retries.
    if (written && !namesError.empty()) error = namesError;
    retry = !error.empty();
    {
      std::lock_guard l(m_);
      queuedValues_ -= dropped;
      status_.dropped += dropped;
      if (full) status_.spoolFull = true;
      else if (fitted) status_.spoolFull = false;
      // Only a successful write moves values from the queue count to the spool counts; otherwise
      // pending keeps them for the next pass.
      if (written) {
        queuedValues_ -= pendingValues;
        spoolValues_ += pendingValues;
        spoolBytes_ += pendingBytes;
        // spooled counts measurements, including empty ones, whereas sent counts values.
        status_.spooled += static_cast<std::int64_t>(pending.size()) + empties;
        status_.spoolProblem = error;
      } else {
        status_.spoolProblem = error;
      }
    }
    if (written) {
      pending.clear();
      pendingValues = pendingBytes = 0;
    }
    changed_.notify_all();
    if (stop) {
      // What cannot be written at the end is lost with the program.
      std::lock_guard l(m_);
      // When stopping, the loop keeps draining the queue but gives up at the first error instead
      // of retrying.
      if (queue_.empty() || !error.empty()) break;
    }
  }
}

void HistorianSink::setOutage(const std::string& problem) {
  std::lock_guard l(m_);
  status_.outage = true;
  status_.problem = problem;
}

// Returns after ms milliseconds, or earlier once stopSend_ is set.
void HistorianSink::pause(int ms) {
  std::unique_lock l(m_);
  changed_.wait_for(l, std::chrono::milliseconds(ms), [&] { return stopSend_.load(); });
}

bool HistorianSink::sendBatch(Connection& c, Spool& spool, std::string& error, bool& broken) {
  std::vector<SpoolRecord> records;
  // peek returns whole records in order until their values reach batchValues, so a batch can
  // exceed that count by part of one record.
  if (!spool.peek(static_cast<std::int64_t>(config_.batchValues), records, error)) {
    error = "ヒストリアンのスプールを読めません: " + error;
    return false;
  }
  // With nothing spooled, both counters are set to zero so they match the file again.
  if (records.empty()) {
    std::lock_guard l(m_);
    spoolValues_ = spoolBytes_ = 0;
    return true;
  }
  if (names_.size() > 64) names_.clear();  // lists of earlier runs
  std::int64_t values = 0, bytes = 0;
  for (const auto& r : records) {
    values += r.values;
    bytes += static_cast<std::int64_t>(r.payload.size());
    if (!names_.count(r.names)) {
      auto& list = names_[r.names];
      // Each record's list is loaded once; a missing or damaged list ends the batch before
      // anything is sent.
      if (!spool.names(r.names, list.packed, error) || !unpack(list.packed, list.texts)) {
        names_.erase(r.names);
        error = "ヒストリアンのスプールを読めません: " + error;
        return false;
      }
    }
  }
  // The COPY text of one record at a time, made while the last goes out.
  std::size_t next = 0;
  std::vector<std::string_view> texts;
  bool damaged = false;
  // copyIn calls this for each chunk, and false means no records remain. The views in texts point
  // into records, which outlive the copy.
  auto piece = [&](std::string& out) {
    if (next >= records.size()) return false;
    const SpoolRecord& r = records[next++];
    if (!unpack(r.payload, texts)) {
      damaged = true;  // skipped, and said
      return true;
    }
    appendCopyRows(out, r.station, r.microseconds, names_.at(r.names).texts, texts);
    return true;
  };
  const int timeout = config_.sendTimeoutMs;
  Outcome o = c.copyIn(kCopy, piece, timeout);
  if (!o.ok && !o.broken && o.sqlstate == kUniqueViolation) {
    // Some of these rows are stored already (an earlier answer was lost):
    // the batch goes in again past the key, keeping what is there.
    next = 0;
    o = c.exec("BEGIN", timeout);
    if (o.ok)
      o = c.exec("CREATE TEMP TABLE IF NOT EXISTS vantor_incoming (LIKE vantor_history) ON COMMIT DELETE ROWS",
                 timeout);
    if (o.ok) o = c.copyIn(kCopyIncoming, piece, timeout);
    if (o.ok) o = c.exec("INSERT INTO vantor_history SELECT * FROM vantor_incoming ON CONFLICT DO NOTHING", timeout);
    if (o.ok) o = c.exec("COMMIT", timeout);
    // ROLLBACK is sent only while the server still answers, and o keeps the first error.
    if (!o.ok && !o.broken) c.exec("ROLLBACK", timeout);
  }
  if (!o.ok) {
    error = o.error;
    broken = o.broken || c.broken();
    return false;
  }
  // Removed only after the server has confirmed; the last record has the highest seq because peek
  // reads in seq order.
  if (!spool.removeUpTo(records.back().seq, error)) {
    // Sent, but still spooled: they go again, and the key keeps them once.
    error = "ヒストリアンのスプールを書けません: " + error;
    return false;
  }
  {
    std::lock_guard l(m_);
    spoolValues_ -= values;
    spoolBytes_ -= bytes;
    status_.sent += values;
    if (damaged) status_.spoolProblem = "ヒストリアンのスプールに壊れた行がありました";
  }
  changed_.notify_all();
  return true;
}

void HistorianSink::sendLoop() {
  giveWay();
  std::unique_ptr<Connection> conn;
  // The pause after each failure doubles from retryMinMs up to retryMaxMs, for example 500, 1000,
  // 2000, 4000, 4000, and goes back to the minimum after a sent batch.
  int wait = config_.retryMinMs;
  auto failed = [&](const std::string& why) {
    setOutage(why);
    pause(wait);
    wait = std::min(wait * 2, config_.retryMaxMs);
  };
  for (;;) {
    {
      std::unique_lock l(m_);
      // Sleeps while nothing is spooled; spoolLoop's notify after each write wakes it.
      changed_.wait(l, [&] { return stopSend_.load() || spoolValues_ > 0; });
      if (stopSend_) break;
    }
    if (!conn) {
      std::string error;
      conn = Connection::open(config_.server, config_.connectTimeoutMs, error, &stopSend_);
      if (stopSend_) break;
      // A table of another shape counts as a failure: the connection is dropped and tried again
      // after the pause.
      if (conn && ensureSchema(*conn, config_.sendTimeoutMs, error) != SchemaCheck::Ready) conn.reset();
      if (!conn) {
        failed(error);
        continue;
      }
      std::lock_guard l(m_);
      status_.connected = true;
    }
    std::string error;
    bool broken = false;
    // A sent batch loops straight back without pausing, so a backlog drains one batch after
    // another.
    if (sendBatch(*conn, *reader_, error, broken)) {
      wait = config_.retryMinMs;
      std::lock_guard l(m_);
      status_.outage = false;
      status_.problem.clear();
      continue;
    }
    if (stopSend_) break;
    if (broken) {
      conn.reset();
      std::lock_guard l(m_);
      status_.connected = false;
    }
    failed(error);
  }
}

// True once nothing is queued or spooled within the timeout; this depends on changed_ being
// notified after every counter change.
bool HistorianSink::waitSent(int timeoutMs) const {
  std::unique_lock l(m_);
  return changed_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [&] { return queuedValues_ == 0 && spoolValues_ == 0 && queue_.empty(); });
}

// Waits only until the queue has reached the spool, not until the server has the values.
bool HistorianSink::waitSpooled(int timeoutMs) const {
  std::unique_lock l(m_);
  return changed_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [&] { return queuedValues_ == 0 && queue_.empty(); });
}

}  // namespace vantor::historian
