#pragma once
// The mail library as the notification sees it: one call of its SendMail
// export, and the copy of the library into the system folder that the
// send tries once when the library cannot be loaded.
#include <mutex>
#include <string>

namespace vantor {

// The six texts of a send, UTF-8. The recipient list and the attachment
// list are TAB-separated.
struct MailArgs {
  std::string server, to, from, subject, body, attachments;
  friend bool operator==(const MailArgs&, const MailArgs&) = default;
};

struct MailCallResult {
  // False when the library could not be loaded or has no SendMail: nothing
  // was sent and `text` is empty.
  bool loaded = true;
  // What SendMail returned: empty when the message was handed to the
  // server, else the reason it was not.
  std::string text;
  friend bool operator==(const MailCallResult&, const MailCallResult&) = default;
};

// Called by the notifier's sending thread, one call at a time.
class MailSender {
 public:
  virtual ~MailSender() = default;
  // Calls SendMail; blocks until the SMTP dialogue has ended (the library
  // bounds every wait).
  virtual MailCallResult send(const MailArgs& args) = 0;
  // Copies the library from the program's folder into the system folder.
  // A copy that fails is not reported.
  virtual void copyLibraryToSystemFolder() = 0;
};

// The library's file name, as the dynamic linker knows it.
inline constexpr const char* kPostwickLibrary = "libpostwick.so.1";

// The folder that plays the system folder: ~/.local/lib/vantor (from
// $HOME, else the password database), where the recovery from a missing
// library puts its copy.
std::string defaultSystemFolder();

// SendMail of libpostwick, bound at the first call that finds the library:
// looked for in the program's folder, then in the system folder, then by
// name through the dynamic linker (LD_LIBRARY_PATH, the linker's cache).
// Without a program folder (an installed program, whose library is
// installed too) the name comes first, then the system folder.
// Once bound it stays bound; a call that does not find it tries again
// next time. Texts cross the library's boundary in code page 932.
class PostwickSender final : public MailSender {
 public:
  PostwickSender(std::string programFolder, std::string systemFolder);
  ~PostwickSender() override;
  PostwickSender(const PostwickSender&) = delete;
  PostwickSender& operator=(const PostwickSender&) = delete;

  MailCallResult send(const MailArgs& args) override;
  void copyLibraryToSystemFolder() override;

  const std::string& systemFolder() const { return systemFolder_; }

 private:
  bool bind();

  std::string programFolder_;
  std::string systemFolder_;
  std::mutex mutex_;
  void* handle_ = nullptr;
  void* sendMail_ = nullptr;
  void* freeString_ = nullptr;
  void* stringLength_ = nullptr;
};

}  // namespace vantor
