#pragma once
// Calendar date and time of day, and the date-time texts the program writes.
#include <string>

namespace vantor {

struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The machine's local time now.
DateTime localNow();

// "yyyy/mm/dd hh:nn:ss", e.g. 2024/03/05 07:08:09.
std::string formatSlash(const DateTime& t);
// "yyyy年mm月dd日 hh:nn:ss", e.g. 2024年03月05日 07:08:09.
std::string formatJapanese(const DateTime& t);
// The program's default date-time text: short date, a space, long time of
// the Japanese regional default, "yyyy/MM/dd H:mm:ss" (no leading zero on the
// hour), e.g. 2024/03/05 7:08:09.
std::string defaultDateTimeText(const DateTime& t);

// Days since 1899-12-30 plus the fraction of the day (the serial date that
// scripts compute with), and back. Dates before 1899-12-30 count the time of
// day positively, as the serial date form has it.
double toSerial(const DateTime& t);
DateTime fromSerial(double serial);
bool isValidDate(int year, int month, int day);

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar, and
// back.
long long daysFromCivil(long long y, unsigned m, unsigned d);
void civilFromDays(long long days, int& y, int& m, int& d);

}  // namespace vantor
