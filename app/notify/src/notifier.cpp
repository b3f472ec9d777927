#include "vantor/notify/notifier.h"

#include <cmath>

#include "vantor/base/vbconv.h"
#include "vantor/core/app.h"
#include "vantor/notify/mail.h"

namespace vantor {

namespace {

std::string commasToTabs(std::string text) {
  for (char& c : text)
    if (c == ',') c = '\t';
  return text;
}

}  // namespace

Notifier::Notifier(App& app, MailSender& sender) : app_(app), sender_(sender) {}

Notifier::~Notifier() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    waiting_.clear();
  }
  wakeWorker_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (Job& job : endedJobs_) finishJob(job, true);
}

void Notifier::setWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool Notifier::sending() const {
  std::lock_guard lock(mutex_);
  return running_ || !waiting_.empty();
}

void Notifier::send(const std::string& subject, const std::string& body, Done done) {
  const Options& o = app_.options;
  Job job;
  job.args = {o.smtpServer, commasToTabs(o.mailTo), o.mailFrom, subject, body, ""};
  job.done = std::move(done);
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(job));
  }
  startThread();
  wakeWorker_.notify_one();
}

void Notifier::startThread() {
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
}

void Notifier::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wakeWorker_.wait(lock, [this] { return quit_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // quit_
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = true;
    lock.unlock();

    job.first = sender_.send(job.args);
    if (!job.first.loaded) {
      sender_.copyLibraryToSystemFolder();
      job.retry = sender_.send(job.args);
    }

    lock.lock();
    endedJobs_.push_back(std::move(job));
    std::function<void()> wake = wake_;
    lock.unlock();
    if (wake) wake();
    // Under way until the main thread has been woken for it.
    lock.lock();
    running_ = false;
    ended_.notify_all();
  }
}

void Notifier::poll() {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (endedJobs_.empty()) return;
      job = std::move(endedJobs_.front());
      endedJobs_.pop_front();
    }
    finishJob(job, false);
  }
}

void Notifier::finish() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      ended_.wait(lock, [this] { return !running_ && waiting_.empty(); });
    }
    poll();
    // A result may have started another send.
    if (!sending()) return;
  }
}

void Notifier::finishJob(Job& job, bool quiet) {
  std::string error = job.first.text;
  std::string result = error;
  if (!job.first.loaded) {
    error = kLibraryMissingText;
    if (!job.retry.loaded) error += std::string("\r\n") + kLibraryCopyFailedText;
    else if (job.retry.text.empty()) error += kLibraryCopyHelpedText;
    // The retry reached the library but the mail did not go out: say why
    // instead of claiming that it was sent.
    else error += "\r\n" + job.retry.text;
    if (!quiet && !app_.measuring) {
      if (stop_) stop_();
      app_.ui().message(error, "", Icon::None, Buttons::Ok);
    }
    result = "Err:" + error;
  }
  const MailArgs& a = job.args;
  app_.logEvent(app_.nowText() + ":メール送信(" + a.server + "," + a.to + "," + a.from + "," + a.subject + "," +
                a.body + ")");
  if (!error.empty()) app_.logEvent(app_.nowText() + ":メール送信でエラーがありました:" + error);
  if (!quiet && job.done) job.done(result);
}

bool Notifier::pitchPassed() {
  if (numericPrefix(mark_) == 0 || !markTime_) return true;
  const double seconds = std::round((toSerial(app_.clock().now()) - toSerial(*markTime_)) * 86400.0);
  return seconds / 60.0 > numericPrefix(app_.options.mailPitch);
}

void Notifier::noteBadReference(const std::string& condition, const std::string& name, const std::string& reference) {
  if (!notedReferences_.insert(condition).second) return;
  app_.logEvent(app_.nowText() + ":メール送信条件「" + name + "」の基準値「" + reference +
                "」が数値ではないため、この条件を調べませんでした");
}

void Notifier::check() {
  poll();
  const Options& o = app_.options;
  bool started = false;
  const std::size_t shown = std::min(o.mailConditions.size(), o.mailConditionNames.size());
  for (std::size_t i = 0; i < shown && app_.options.mailNotify == 1; ++i) {
    // Copies: a message box below lets the window change the conditions.
    const std::string line = o.mailConditions[i];
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || comma + 1 == line.size()) continue;
    const MailCondition c = MailCondition::parse(line);

    const int row = app_.items.findByName(c.item);
    if (row == 0) continue;
    double value = 0;
    if (!parseNumber(app_.items.record(row).value(), value)) continue;
    if (c.comparison != kAbove && c.comparison != kEqual && c.comparison != kBelow) continue;
    double reference = 0;
    if (!parseNumber(c.reference, reference)) {
      noteBadReference(line, c.name, c.reference);
      continue;
    }
    const bool holds = c.comparison == kAbove   ? reference < value
                       : c.comparison == kBelow ? reference > value
                                                : reference == value;
    if (!holds) continue;

    std::optional<std::string> content;
    const std::string problem = templateNameProblem(c.subject);
    if (problem.empty()) content = readTemplate(app_.programFolder(), c.subject);
    if (!content) {
      const std::string text = problem.empty()
                                   ? std::string(kTemplateMissingText)
                                   : "メール通知機能が有効に設定されていましたが、題名「" + c.subject +
                                         "」はメッセージファイルの名前に使えないために送る事ができませんでした（" +
                                         problem + "）。\r\nなお、メール通知機能は無効になりました。";
      app_.ui().message(text, kNotifyErrorTitle, Icon::Information, Buttons::Ok);
      app_.options.mailNotify = 0;
      app_.showState();
      return;
    }
    const std::string body = substitute(*content, app_.items);

    // One mail per measurement at most, and none while one is under way.
    if (started || sending() || !pitchPassed()) continue;
    send(c.subject, body);
    started = true;
    markTime_ = app_.clock().now();
    mark_ = defaultDateTimeText(*markTime_);
  }
}

}  // namespace vantor
