#include "vantor/engine/historian_feed.h"

#include <chrono>
#include <thread>

#include "vantor/core/event_sink.h"
#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"

namespace vantor {

namespace {

constexpr const char* kSettingsErrorTitle = "ヒストリアン設定エラー";

// The kind of trouble: the text before its first ": ".
std::string kindOf(const std::string& text) { return text.substr(0, text.find(": ")); }

}  // namespace

HistorianFeed::~HistorianFeed() = default;

void HistorianFeed::update() {
  const HistorianOptions& o = c_.options;
  if (applied_ && o == active_) return;
  applied_ = true;
  active_ = o;
  names_.reset();
  sink_.reset();  // what it was handed stays in the spool
  c_.events.setProblem(Problem::Historian, "");
  trouble_.clear();
  if (o.use != 1 || o.server.empty()) return;
  auto sink = std::make_unique<historian::HistorianSink>(historian::configFor(o, c_.programFolder));
  std::string error;
  if (!sink->start(error)) {
    c_.events.logEvent(c_.events.nowText() + ":" + error);
    c_.ui.message(error, kSettingsErrorTitle, Icon::Warning, Buttons::Ok);
    return;
  }
  sink_ = std::move(sink);
}

bool HistorianFeed::setServer(const std::string& text) {
  if (auto problem = historian::serverProblem(text); problem && *problem == historian::kPasswordInServerMessage) {
    c_.ui.message(*problem, kSettingsErrorTitle, Icon::Warning, Buttons::Ok);
    return false;
  }
  c_.options.server = text;
  return true;
}

void HistorianFeed::measured() {
  update();
  if (!sink_) return;
  const ItemTable& table = c_.items;
  const std::size_t n = static_cast<std::size_t>(table.size());
  // The names are looked at again only when the table says they may differ.
  bool same = names_ && names_->size() == n;
  if (same && table.namesRevision() != namesRevision_)
    for (std::size_t i = 0; same && i < n; ++i) same = (*names_)[i] == table[static_cast<int>(i)].name();
  namesRevision_ = table.namesRevision();
  if (!same) {
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(n);
    for (std::size_t i = 0; i < n; ++i) names->push_back(table[static_cast<int>(i)].name());
    names_ = std::move(names);
  }
  historian::Measurement m;
  using namespace std::chrono;
  // Wall-clock time to the millisecond.
  m.microseconds = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() * 1000;
  m.items = names_;
  // Into a list handed back by the sink: its strings take the values
  // without allocating.
  m.values = sink_->recycledValues();
  m.values.resize(n);
  for (std::size_t i = 0; i < n; ++i) m.values[i].assign(table[static_cast<int>(i)].value());
  sink_->push(std::move(m));
  poll();
}

void HistorianFeed::poll() {
  if (!sink_) return;
  const std::string text = sink_->statusText();
  const std::string kind = kindOf(text);
  if (kind != trouble_) {
    if (!text.empty()) c_.events.logEvent(c_.events.nowText() + ":" + text);
    else c_.events.logEvent(c_.events.nowText() + ":ヒストリアンへの送信を再開しました");
    trouble_ = kind;
  }
  c_.events.setProblem(Problem::Historian, text);
}

void HistorianFeed::finish(int timeoutMs, const std::atomic<bool>* stop) {
  if (!sink_) return;
  using namespace std::chrono;
  const auto until = steady_clock::now() + milliseconds(timeoutMs);
  // Not while the server is away: the spool keeps the rest anyway.
  while (steady_clock::now() < until && !(stop && stop->load()) && !sink_->status().outage)
    if (sink_->waitSent(100)) break;
  poll();
}

}  // namespace vantor
