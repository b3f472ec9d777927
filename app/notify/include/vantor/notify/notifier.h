#pragma once
// Notification mail: the check that runs after every due measurement, and
// Send, shared by the check and the condition editor's test sends.
//
// A send runs on a thread of its own, one at a time, so that a slow or
// silent mail server never holds up the window or the next measurement.
// Everything else happens on the main thread: a send's event-log entries,
// its message box and its result are handed over by poll(), which the
// window calls when the sending thread wakes it and the headless loop calls
// between ticks (the check calls it too, before it looks at anything).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "vantor/base/datetime.h"
#include "vantor/notify/mail_sender.h"

namespace vantor {

class App;

// Texts of the recovery from a missing mail library.
inline constexpr const char* kLibraryMissingText =
    "「POSTWICK.DLL」ファイルが見つかりませんのでE-Mailによる通知ができません。";
inline constexpr const char* kLibraryCopyFailedText =
    "\\POSTWICK.DLLをシステムフォルダにコピーして再送信しましたが、出来ませんでした";
inline constexpr const char* kLibraryCopyHelpedText =
    "POSTWICK.DLLをシステムフォルダにコピーする事によって再送信出来ました";
// The message of a condition that holds but has no template.
inline constexpr const char* kTemplateMissingText =
    "メール通知機能が有効に設定されていましたが、メッセージファイルが無いために送る事ができませんでした。\r\n"
    "なお、メール通知機能は無効になりました。";
inline constexpr const char* kNotifyErrorTitle = "メール通知機能エラー";

class Notifier {
 public:
  using Done = std::function<void(const std::string& result)>;

  Notifier(App& app, MailSender& sender);
  // Waits for the send in progress; its event-log entries are written, its
  // message box and result are dropped. Sends not started yet are dropped.
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The stop operation of the run, used when the mail library is missing
  // while no measurement runs.
  void setStopOperation(std::function<void()> stop) { stop_ = std::move(stop); }
  // Called on the sending thread each time a send has ended, so that the
  // owner of the main thread arranges a poll() there.
  void setWake(std::function<void()> wake);

  // The check of a due measurement (notification on). Walks the conditions
  // shown in the condition list, in order; the first one that holds and
  // whose template exists starts one send when the minimum pitch has
  // passed since the last send (the mark is set when the send starts).
  // While a send is still under way no other one starts: a condition that
  // holds is looked at again at the next measurement.
  void check();

  // Send(subject, body): starts sending to the mail settings' recipients
  // (their commas become TABs) from their sender through their server.
  // `done` gets the result on the main thread: "" when the mail went out,
  // else the library's text, or "Err:" and the missing-library message.
  void send(const std::string& subject, const std::string& body, Done done = {});

  // Main thread: finishes the sends that have ended, in order: message box
  // (a missing library while no measurement runs), event log, result.
  void poll();
  // Waits until every send has ended and finishes them (the end of a
  // headless run, tests).
  void finish();
  // A send is waiting or under way.
  bool sending() const;

  // The last-send mark: "0" until the first send, then the date and time
  // that send started, as the default date-time text.
  const std::string& lastSendMark() const { return mark_; }

 private:
  struct Job {
    MailArgs args;
    Done done;
    // Filled by the sending thread.
    MailCallResult first, retry;
  };

  void startThread();
  void work();
  void finishJob(Job& job, bool quiet);
  bool pitchPassed();
  void noteBadReference(const std::string& condition, const std::string& name, const std::string& reference);

  App& app_;
  MailSender& sender_;
  std::function<void()> stop_;

  std::string mark_ = "0";
  std::optional<DateTime> markTime_;
  std::set<std::string> notedReferences_;

  // Shared with the sending thread.
  mutable std::mutex mutex_;
  std::condition_variable wakeWorker_, ended_;
  std::deque<Job> waiting_;
  std::deque<Job> endedJobs_;
  bool running_ = false;
  bool quit_ = false;
  std::function<void()> wake_;
  std::thread thread_;
};

}  // namespace vantor
