#pragma once
// An application with items, mail settings and conditions in a scratch
// program folder, a fake clock and the fake sender.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "fake_sender.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"
#include "vantor/notify/notifier.h"

namespace vantor::test {

class MailFixture : public AppFixture {
 protected:
  MailFixture() {
    Options& o = app.options;
    o.mailNotify = 1;
    o.smtpServer = "127.0.0.1\t2525";
    o.mailTo = "a@example.com";
    o.mailFrom = "vantor@example.com";
    o.mailPitch = "1";
  }

  void item(const std::string& name, const std::string& value) {
    const int id = app.items.size() + 1;
    app.items.append(ItemRecord::parse(std::to_string(id) + "\t" + name + "\t式\t\t" + value + "\t\t"));
  }
  void condition(const std::string& line) {
    app.options.mailConditions.push_back(line);
    app.options.mailConditionNames.push_back(line.substr(0, line.find(',')));
  }
  void writeTemplateFile(const std::string& subject, const std::string& utf8) {
    ASSERT_TRUE(writeBytesAtomic(dir.file(subject + ".msg"), toCp932(utf8)));
  }
  void advanceSeconds(double s) { clock.time = fromSerial(toSerial(clock.time) + s / 86400.0); }
  // The event log's lines after the writer's own date-time prefix (a
  // line that an entry's line break began has none).
  std::vector<std::string> logMessages() {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(eventLog())) {
      std::size_t cut = line.find(' ', line.find(' ') + 1);
      out.push_back(line.rfind("2024/", 0) != 0 || cut == std::string::npos ? line : line.substr(cut + 1));
    }
    return out;
  }

  FakeSender sender;
  // The notifier's pieces of the program, as the engine hands them over.
  Notifier::Context notifierContext() {
    return {app.items, app.options, app.options.mailNotify, app.measuring, app.programFolder(), app.ui(), app.clock(),
            app,       app.views()};
  }
  Notifier notifier{notifierContext(), sender};
};

}  // namespace vantor::test
