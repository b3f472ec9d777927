// Raises and clears three alarms at every measurement until it is killed:
// the transitions of a measurement are committed to the journal, then
// written to the event log, as the program does.
//   journal_driver FOLDER
#include <cstdio>
#include <string>

#include "vantor/alarm/journal.h"
#include "vantor/core/event_log.h"
#include "vantor/core/item_table.h"

using namespace vantor;
using namespace vantor::alarm;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  std::string error;
  auto journal = Journal::open(folder + "/" + kJournalFileName, error);
  if (!journal) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  EventLog log(folder, "Vantor");
  ItemTable items;
  for (int i = 1; i <= 3; ++i)
    items.append(ItemRecord::parse(std::to_string(i) + "\titem" + std::to_string(i) + "\t式\t\t0\t\t"));
  AlarmSet set;
  set.configure({"a,item1,10,以上,s", "b,item2,10,以下,s", "c,item3,10,以下,s"}, {}, stampNow());
  // Each value is unique over all runs (the process id and a counter), so
  // a log line names exactly one transition.
  const std::string run = std::to_string(getpid());
  for (long n = 0;; ++n) {
    const bool high = n % 2 == 0;
    const std::string tail = "." + run + std::to_string(n % 10) + "0" + std::to_string(n) + "1";
    items.setValue(0, (high ? "11" : "9") + tail);
    items.setValue(1, (high ? "11" : "9") + tail);
    items.setValue(2, (high ? "9" : "11") + tail);
    const Stamp now = stampNow();
    auto t = set.evaluate(items, now);
    if (n % 5 == 4) {
      auto a = set.acknowledgeAll("driver", "", now);
      t.insert(t.end(), a.begin(), a.end());
    }
    if (!journal->append(t, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    for (const Transition& x : t) log.write(defaultDateTimeText(now.local) + eventText(x), true, now.local);
  }
}
