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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "vantor/base/datetime.h"
#include "vantor/notify/mail_sender.h"

namespace vantor {

class Clock;
class EventSink;
class ItemTable;
class Ui;
struct Options;
struct Views;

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
// The error entries of sends that the end of the program did not wait for.
inline constexpr const char* kSendCutText = "終了のため、終わらない送信を打ち切りました。メールは送信されていません";
inline constexpr const char* kSendDroppedText = "終了のため、送信しませんでした";
// How long the end of the program waits for a send under way.
inline constexpr std::chrono::milliseconds kSendGrace{3000};

class Notifier {
 public:
  using Done = std::function<void(const std::string& result)>;

  // What the notifier reads and uses; everything outlives it.
  struct Context {
    const ItemTable& items;  // the values the conditions compare and the templates take
    // The mail settings and the conditions, read at every check and send.
    const Options& options;
    // "E-mailによる通知を行う" (in the options): turned off when a
    // condition's template is missing.
    int& mailNotify;
    const bool& measuring;             // a run is under way
    const std::string& programFolder;  // where the message templates are
    Ui& ui;
    Clock& clock;  // the pitch between sends
    EventSink& events;
    const Views& views;  // shown again when notification was turned off
  };

  // `sender` must outlive the notifier; the shared one is kept by a send
  // that the notifier leaves behind (see endSends()) until it ends.
  Notifier(const Context& context, MailSender& sender);
  Notifier(const Context& context, std::shared_ptr<MailSender> sender);
  // endSends(grace()): the entries of every send are written, message boxes
  // and results dropped.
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

  // A mail of its own under the pitch rule of the check: sent (and the
  // last-send mark set) when no send is under way and the minimum pitch has
  // passed since the last send; false when it was not sent.
  bool sendUnderPitch(const std::string& subject, const std::string& body);

  // Main thread: finishes the sends that have ended, in order: message box
  // (a missing library while no measurement runs), event log, result.
  void poll();
  // Waits until every send has ended and finishes them (the end of a
  // headless run, tests). Once *stop is set, endSends(grace()).
  void finish(const std::atomic<bool>* stop = nullptr);
  // The end of the program: a send under way gets `grace` to end; one that
  // has not ended by then is left to itself (its result is dropped) and
  // sends not started are dropped. For each the event log gets its send
  // entry and an error entry (kSendCutText, kSendDroppedText). The entries
  // of sends that ended are written; their message boxes and results are
  // dropped. No send starts afterwards.
  void endSends(std::chrono::milliseconds grace);
  std::chrono::milliseconds grace() const { return grace_; }
  void setGrace(std::chrono::milliseconds grace) { grace_ = grace; }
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
  // What the main thread and the sending thread share. A sending thread
  // that is left behind keeps it (and the sender) until its send ends.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wakeWorker, ended;
    std::deque<Job> waiting;
    std::deque<Job> endedJobs;
    MailArgs current;  // the send under way
    bool running = false;
    bool quit = false;
    bool leftBehind = false;
    std::function<void()> wake;
  };

  void startThread();
  static void work(Shared& shared, MailSender& sender);
  void finishJob(Job& job, bool quiet);
  void logCut(const MailArgs& args, const char* why);
  bool pitchPassed();
  void noteBadReference(const std::string& condition, const std::string& name, const std::string& reference);

  Context c_;
  std::shared_ptr<MailSender> sender_;
  std::function<void()> stop_;
  std::chrono::milliseconds grace_ = kSendGrace;
  bool ended_ = false;  // endSends() ran

  std::string mark_ = "0";
  std::optional<DateTime> markTime_;
  std::set<std::string> notedReferences_;

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

}  // namespace vantor
