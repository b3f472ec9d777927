#pragma once
// A MailSender that records every call and answers from a plan; it can be
// held shut, like a server that does not answer, until the test opens it.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "vantor/notify/mail_sender.h"

namespace vantor::test {

class FakeSender final : public MailSender {
 public:
  // Answers in order; once used up, every call succeeds.
  void plan(std::vector<MailCallResult> answers) {
    std::lock_guard lock(mutex_);
    plan_.assign(answers.begin(), answers.end());
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until `n` calls have come in.
  void waitForCalls(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return calls_.size() >= n; });
  }
  std::vector<MailArgs> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
  }

  MailCallResult send(const MailArgs& args) override {
    std::unique_lock lock(mutex_);
    calls_.push_back(args);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    if (plan_.empty()) return {};
    MailCallResult r = plan_.front();
    plan_.pop_front();
    return r;
  }
  void copyLibraryToSystemFolder() override {
    std::lock_guard lock(mutex_);
    ++copies_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<MailCallResult> plan_;
  std::vector<MailArgs> calls_;
  int copies_ = 0;
  bool held_ = false;
};

}  // namespace vantor::test
