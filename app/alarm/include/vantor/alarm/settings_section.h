#pragma once
// The alarm settings in the settings file: a section of their own after all
// the others, written only when some condition has a setting other than
// its default or the sound is on, so that a file without alarm settings
// keeps its bytes.
//
//   [警報設定]
//   警報音=1
//   警報=<priority 高|中|低>,<deadband>,<on-delay>,<off-delay>,<return mail 0|1>,<condition name>
//
// One "警報=" line per condition with settings; the name comes last, so it
// may hold any character. Delays count measurements.
#include <string>
#include <string_view>
#include <vector>

#include "vantor/alarm/alarm_set.h"

namespace vantor::alarm {

inline constexpr std::string_view kAlarmSection = "警報設定";
inline constexpr std::string_view kSoundKey = "警報音";
inline constexpr std::string_view kConditionKey = "警報";

// A line of the section that was not taken, and why.
struct SectionProblem {
  std::string line, why;
};

// Reads the section's lines. A line that cannot be read is left out and
// said in `problems`; the others are taken. A later line for the same
// condition wins.
Config parseSection(const std::vector<std::string>& lines, std::vector<SectionProblem>* problems = nullptr);
// The section's lines, head included, for the conditions named (in their
// order, each once); empty when every one of them has the default settings
// and the sound is off.
std::vector<std::string> sectionLines(const Config& config, const std::vector<std::string>& conditionNames);
// One condition's line (without the key).
std::string settingsText(const Settings& s, std::string_view condition);
// The message that lists lines that were not read.
std::string problemsMessage(const std::vector<SectionProblem>& problems);

// A number as the section writes it: the shortest text that reads back the same.
std::string numberText(double v);

}  // namespace vantor::alarm
