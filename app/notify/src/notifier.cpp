/*
 * send() queues a Job in the state shared with one sending thread, which starts at the first send.
 * work() takes the jobs one at a time, calls the sender without holding the lock, tries once more
 * after copying the library when it could not be loaded, then queues the ended job and calls the
 * wake function. poll() on the main thread turns ended jobs into a message box, event-log entries
 * and the done callback through finishJob(). endSends() runs once: it drops waiting jobs, gives a
 * running send the grace time and otherwise detaches the thread. check() and sendUnderPitch()
 * apply the minimum pitch and set the last-send mark when they start a send.
 */
#include "vantor/notify/notifier.h"

#include <cmath>

#include "vantor/base/vbconv.h"
#include "vantor/core/event_sink.h"
#include "vantor/core/item_table.h"
#include "vantor/core/options.h"
#include "vantor/core/ports.h"
#include "vantor/core/views.h"
#include "vantor/notify/mail.h"

namespace vantor {

namespace {

std::string commasToTabs(std::string text) {
  for (char& c : text)
    if (c == ',') c = '\t';
  return text;
}

}  // namespace

// A sender that the caller keeps: shared without being owned.
Notifier::Notifier(const Context& context, MailSender& sender)
    : Notifier(context, std::shared_ptr<MailSender>(std::shared_ptr<MailSender>(), &sender)) {}

Notifier::Notifier(const Context& context, std::shared_ptr<MailSender> sender)
    : c_(context), sender_(std::move(sender)) {}

Notifier::~Notifier() { endSends(grace_); }

void Notifier::setWake(std::function<void()> wake) {
  std::lock_guard lock(shared_->mutex);
  shared_->wake = std::move(wake);
}

bool Notifier::sending() const {
  std::lock_guard lock(shared_->mutex);
  return !shared_->leftBehind && (shared_->running || !shared_->waiting.empty());
}

// After endSends() the job is dropped without any callback. The attachment list is always empty
// here.
void Notifier::send(const std::string& subject, const std::string& body, Done done) {
  const Options& o = c_.options;
  Job job;
  job.args = {o.smtpServer, commasToTabs(o.mailTo), o.mailFrom, subject, body, ""};
  job.done = std::move(done);
  {
    std::lock_guard lock(shared_->mutex);
    if (ended_) return;
    shared_->waiting.push_back(std::move(job));
  }
  startThread();
  shared_->wakeWorker.notify_one();
}

void Notifier::startThread() {
  // The lambda holds its own shared pointers, so a detached thread keeps the shared state and the
  // sender alive until its send returns.
  if (!thread_.joinable()) thread_ = std::thread([shared = shared_, sender = sender_] { work(*shared, *sender); });
}

void Notifier::work(Shared& s, MailSender& sender) {
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.wakeWorker.wait(lock, [&s] { return s.quit || !s.waiting.empty(); });
    if (s.quit) return;
    Job job = std::move(s.waiting.front());
    s.waiting.pop_front();
    s.running = true;
    s.current = job.args;
    // Unlocked during the SMTP dialogue, so the main thread can queue, poll and check sending()
    // meanwhile.
    lock.unlock();

    job.first = sender.send(job.args);
    if (!job.first.loaded) {
      sender.copyLibraryToSystemFolder();
      job.retry = sender.send(job.args);
    }

    lock.lock();
    // Left behind: nobody waits for this send any more.
    if (s.leftBehind) return;
    s.endedJobs.push_back(std::move(job));
    // Woken under the lock, so that no wake comes after endSends().
    if (s.wake) s.wake();
    // Cleared only after the job is queued: finish() polls once running is false, and it must find
    // the job there.
    s.running = false;
    s.ended.notify_all();
  }
}

// Each job is taken under the lock and finished outside it, because a done callback may call
// send(), which locks again. After endSends() jobs are finished quietly: log entries only.
void Notifier::poll() {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->endedJobs.empty()) return;
      job = std::move(shared_->endedJobs.front());
      shared_->endedJobs.pop_front();
    }
    finishJob(job, ended_);
  }
}

// Waits in 100 ms steps so that a set stop flag is noticed; loops because a callback run by poll()
// may have queued another send.
void Notifier::finish(const std::atomic<bool>* stop) {
  Shared& s = *shared_;
  for (;;) {
    {
      std::unique_lock lock(s.mutex);
      while (s.running || !s.waiting.empty()) {
        if (stop && stop->load()) {
          lock.unlock();
          endSends(grace_);
          return;
        }
        s.ended.wait_for(lock, std::chrono::milliseconds(100));
      }
    }
    poll();
    // A result may have started another send.
    if (!sending()) return;
  }
}

void Notifier::endSends(std::chrono::milliseconds grace) {
  Shared& s = *shared_;
  std::deque<Job> dropped;
  bool cut = false;
  MailArgs current;
  {
    std::unique_lock lock(s.mutex);
    if (ended_) return;
    ended_ = true;
    // Taken out first, so the thread cannot start them while this waits for the running send.
    dropped.swap(s.waiting);
    s.ended.wait_for(lock, grace, [&s] { return !s.running; });
    if (s.running) {
      cut = true;
      s.leftBehind = true;
      current = s.current;
    }
    s.quit = true;
  }
  s.wakeWorker.notify_all();
  if (thread_.joinable()) {
    // The send left behind goes on alone; it keeps what it uses.
    if (cut) thread_.detach();
    else thread_.join();
  }
  // Quiet, since ended_ is set: the jobs that ended get their log entries before the cut and
  // dropped entries.
  poll();
  if (cut) logCut(current, kSendCutText);
  for (const Job& job : dropped) logCut(job.args, kSendDroppedText);
}

void Notifier::logCut(const MailArgs& a, const char* why) {
  c_.events.logEvent(c_.events.nowText() + ":メール送信(" + a.server + "," + a.to + "," + a.from + "," + a.subject +
                     "," + a.body + ")");
  c_.events.logEvent(c_.events.nowText() + ":メール送信でエラーがありました:" + why);
}

// If the library loaded, error and result are SendMail's text. Otherwise the error is the
// missing-library text plus the copy-failed text (retry found no library), the copy-helped text
// (retry sent), or the retry's own text; the result is then "Err:" and that error. A box appears
// only when not quiet and no measurement runs, after the run is stopped.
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
    if (!quiet && !c_.measuring) {
      if (stop_) stop_();
      c_.ui.message(error, "", Icon::None, Buttons::Ok);
    }
    result = "Err:" + error;
  }
  const MailArgs& a = job.args;
  c_.events.logEvent(c_.events.nowText() + ":メール送信(" + a.server + "," + a.to + "," + a.from + "," + a.subject +
                     "," + a.body + ")");
  if (!error.empty()) c_.events.logEvent(c_.events.nowText() + ":メール送信でエラーがありました:" + error);
  if (!quiet && job.done) job.done(result);
}

bool Notifier::pitchPassed() {
  if (readNumber(mark_, NumberForm::Leading).value_or(0) == 0 || !markTime_) return true;
  const double seconds = std::round((toSerial(c_.clock.now()) - toSerial(*markTime_)) * 86400.0);
  return seconds / 60.0 > c_.options.mailPitch.leading();
}

bool Notifier::sendUnderPitch(const std::string& subject, const std::string& body) {
  // Polled first, so a send that has already ended does not count as under way.
  poll();
  if (ended_ || sending() || !pitchPassed()) return false;
  send(subject, body);
  markTime_ = c_.clock.now();
  mark_ = defaultDateTimeText(*markTime_);
  return true;
}

// Logged once per distinct condition line for the life of the notifier.
void Notifier::noteBadReference(const std::string& condition, const std::string& name, const std::string& reference) {
  if (!notedReferences_.insert(condition).second) return;
  c_.events.logEvent(c_.events.nowText() + ":メール送信条件「" + name + "」の基準値「" + reference +
                     "」が数値ではないため、この条件を調べませんでした");
}

void Notifier::check() {
  poll();
  const Options& o = c_.options;
  bool started = false;
  // Only indexes present in both lists are checked; the loop also stops as soon as notification is
  // turned off.
  const std::size_t shown = std::min(o.mailConditions.size(), o.mailConditionNames.size());
  for (std::size_t i = 0; i < shown && c_.mailNotify == 1; ++i) {
    // Copies: a message box below lets the window change the conditions.
    const std::string line = o.mailConditions[i];
    const std::size_t comma = line.find(',');
    // A line with no comma, or nothing after its first comma, is skipped.
    if (comma == std::string::npos || comma + 1 == line.size()) continue;
    const MailCondition c = MailCondition::parse(line);

    const int item = c_.items.find(c.item);
    if (item < 0) continue;
    const std::optional<double> number = c_.items.number(item).whole;
    if (!number) continue;
    const double value = *number;
    const Comparison comparison = comparisonOf(c.comparison);
    if (comparison == Comparison::Never) continue;
    const std::optional<double> read = readNumber(c.reference, NumberForm::Whole);
    if (!read) {
      noteBadReference(line, c.name, c.reference);
      continue;
    }
    if (!conditionHolds(comparison, *read, value)) continue;

    std::optional<std::string> content;
    const std::string problem = templateNameProblem(c.subject);
    if (problem.empty()) content = readTemplate(c_.programFolder, c.subject);
    if (!content) {
      // A missing template or an unusable subject turns notification off and ends the check; the
      // later conditions are not looked at.
      const std::string text = problem.empty()
                                   ? std::string(kTemplateMissingText)
                                   : "メール通知機能が有効に設定されていましたが、題名「" + c.subject +
                                         "」はメッセージファイルの名前に使えないために送る事ができませんでした（" +
                                         problem + "）。\r\nなお、メール通知機能は無効になりました。";
      c_.ui.message(text, kNotifyErrorTitle, Icon::Information, Buttons::Ok);
      c_.mailNotify = 0;
      showState(c_.views);
      return;
    }
    const std::string body = substitute(*content, c_.items);

    // One mail per measurement at most, and none while one is under way.
    if (started || sending() || !pitchPassed()) continue;
    send(c.subject, body);
    started = true;
    markTime_ = c_.clock.now();
    mark_ = defaultDateTimeText(*markTime_);
  }
}

}  // namespace vantor
