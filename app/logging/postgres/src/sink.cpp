#include "vantor/historian/sink.h"

#include <algorithm>
#include <chrono>

#include "connection.h"
#include "copy_text.h"
#include "schema.h"

namespace vantor::historian {

namespace {

constexpr const char* kCopy = "COPY vantor_history (station, item, time, value, text) FROM STDIN";
constexpr const char* kCopyIncoming = "COPY vantor_incoming (station, item, time, value, text) FROM STDIN";

std::size_t valueCount(const Measurement& m) {
  return m.items ? std::min(m.items->size(), m.values.size()) : 0;
}

}  // namespace

HistorianSink::HistorianSink(Config config) : config_(std::move(config)) {}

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
    queuedValues_ += n;
  }
  changed_.notify_all();
}

SinkStatus HistorianSink::status() const {
  std::lock_guard l(m_);
  SinkStatus s = status_;
  s.waiting = queuedValues_ + spoolValues_;
  return s;
}

std::string HistorianSink::statusText(const SinkStatus& s, std::uint64_t limit) {
  const std::string waiting = std::to_string(s.waiting);
  if (!s.spoolProblem.empty())
    return "ヒストリアンのスプールに書けません（送信待ち " + waiting + " 行はメモリーにあります）: " + s.spoolProblem;
  if (s.spoolFull)
    return "ヒストリアンのスプールが上限 (" + std::to_string(limit >> 20) +
           " MB) に達したため、新しい計測値を捨てています（送信待ちの " + waiting + " 行は保たれ、順に送られます）";
  if (s.outage) return "ヒストリアン未接続: 送信待ち " + waiting + " 行（" + s.problem + "）";
  return {};
}

void HistorianSink::spoolLoop() {
  std::vector<SpoolRecord> pending;
  std::int64_t pendingValues = 0, pendingBytes = 0;
  for (;;) {
    std::deque<Measurement> batch;
    bool stop;
    std::int64_t room;
    {
      std::unique_lock l(m_);
      auto ready = [&] { return stopping_ || !queue_.empty(); };
      if (pending.empty()) changed_.wait(l, ready);
      else changed_.wait_for(l, std::chrono::seconds(1), ready);
      batch.swap(queue_);
      stop = stopping_;
      room = static_cast<std::int64_t>(config_.spoolLimitBytes) - spoolBytes_ - pendingBytes;
    }
    std::int64_t dropped = 0;
    bool full = false, fitted = false;
    for (const Measurement& m : batch) {
      SpoolRecord r;
      r.values = static_cast<std::int64_t>(appendCopyRows(r.payload, config_.station, m.microseconds,
                                                          m.items ? *m.items : std::vector<std::string>{}, m.values));
      const auto size = static_cast<std::int64_t>(r.payload.size());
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
    std::string error;
    const bool written = pending.empty() || writer_->add(pending, error);
    {
      std::lock_guard l(m_);
      queuedValues_ -= dropped;
      status_.dropped += dropped;
      if (full) status_.spoolFull = true;
      else if (fitted) status_.spoolFull = false;
      if (written) {
        queuedValues_ -= pendingValues;
        spoolValues_ += pendingValues;
        spoolBytes_ += pendingBytes;
        status_.spooled += static_cast<std::int64_t>(pending.size());
        status_.spoolProblem.clear();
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
      std::lock_guard l(m_);
      if (queue_.empty()) break;
    }
  }
}

void HistorianSink::setOutage(const std::string& problem) {
  std::lock_guard l(m_);
  status_.outage = true;
  status_.problem = problem;
}

void HistorianSink::pause(int ms) {
  std::unique_lock l(m_);
  changed_.wait_for(l, std::chrono::milliseconds(ms), [&] { return stopSend_.load(); });
}

bool HistorianSink::sendBatch(Connection& c, Spool& spool, std::string& error, bool& broken) {
  std::vector<SpoolRecord> records;
  if (!spool.peek(static_cast<std::int64_t>(config_.batchValues), records, error)) {
    error = "ヒストリアンのスプールを読めません: " + error;
    return false;
  }
  if (records.empty()) {
    std::lock_guard l(m_);
    spoolValues_ = spoolBytes_ = 0;
    return true;
  }
  std::vector<std::string_view> chunks;
  std::int64_t values = 0, bytes = 0;
  for (const auto& r : records) {
    chunks.emplace_back(r.payload);
    values += r.values;
    bytes += static_cast<std::int64_t>(r.payload.size());
  }
  const int timeout = config_.sendTimeoutMs;
  Outcome o = c.copyIn(kCopy, chunks, timeout);
  if (!o.ok && !o.broken && o.sqlstate == kUniqueViolation) {
    // Some of these rows are stored already (an earlier answer was lost):
    // the batch goes in again past the key, keeping what is there.
    o = c.exec("BEGIN", timeout);
    if (o.ok)
      o = c.exec(
          "CREATE TEMP TABLE IF NOT EXISTS vantor_incoming (LIKE vantor_history) ON COMMIT DELETE ROWS", timeout);
    if (o.ok) o = c.copyIn(kCopyIncoming, chunks, timeout);
    if (o.ok)
      o = c.exec("INSERT INTO vantor_history SELECT * FROM vantor_incoming ON CONFLICT DO NOTHING", timeout);
    if (o.ok) o = c.exec("COMMIT", timeout);
    if (!o.ok && !o.broken) c.exec("ROLLBACK", timeout);
  }
  if (!o.ok) {
    error = o.error;
    broken = o.broken || c.broken();
    return false;
  }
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
  }
  changed_.notify_all();
  return true;
}

void HistorianSink::sendLoop() {
  std::unique_ptr<Connection> conn;
  int wait = config_.retryMinMs;
  auto failed = [&](const std::string& why) {
    setOutage(why);
    pause(wait);
    wait = std::min(wait * 2, config_.retryMaxMs);
  };
  for (;;) {
    {
      std::unique_lock l(m_);
      changed_.wait(l, [&] { return stopSend_.load() || spoolValues_ > 0; });
      if (stopSend_) break;
    }
    if (!conn) {
      std::string error;
      conn = Connection::open(config_.server, config_.connectTimeoutMs, error, &stopSend_);
      if (stopSend_) break;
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

bool HistorianSink::waitSent(int timeoutMs) const {
  std::unique_lock l(m_);
  return changed_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [&] { return queuedValues_ == 0 && spoolValues_ == 0 && queue_.empty(); });
}

bool HistorianSink::waitSpooled(int timeoutMs) const {
  std::unique_lock l(m_);
  return changed_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [&] { return queuedValues_ == 0 && queue_.empty(); });
}

}  // namespace vantor::historian
