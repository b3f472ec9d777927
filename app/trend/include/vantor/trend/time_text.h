#pragma once
// Times of a trend: local wall time as seconds since 1970-01-01 00:00 of the
// same wall clock (no time zone is applied either way, so a log written in
// Japan reads back as the same clock times anywhere), and their texts.
#include <string>
#include <string_view>

#include "vantor/base/datetime.h"

namespace vantor::trend {

double toSeconds(const DateTime& t);
// The date and time of `seconds`, and the milliseconds left over.
DateTime fromSeconds(double seconds, int* milliseconds = nullptr);

// Reads a date-time value text, blanks around it aside:
//   2024/03/05 7:08:09   2024/3/5 07:08   2024/03/05 (midnight)
//   2024-03-05 07:08:09  2024-03-05T07:08:09  2024年03月05日 07:08:09
// with an optional fraction of a second (".250"). False for anything else,
// a time without a date among it, and for impossible dates and times.
bool parseDateTime(std::string_view text, double& seconds);

// "2024/03/05 7:08:09" (the program's default date-time text), with
// milliseconds (".250") when `fraction`.
std::string dateTimeText(double seconds, bool fraction);
// "2024年03月05日 07:08:09", with ".250" when there are milliseconds.
std::string japaneseText(double seconds);
// The day of the week in Japanese: "日" for Sunday ... "土".
std::string_view weekdayText(double seconds);

}  // namespace vantor::trend
