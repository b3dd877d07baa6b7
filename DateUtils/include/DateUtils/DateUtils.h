// Calendar dates, UTC seconds and GPS seconds: the one set of time conversions
// that every part of the observatory software uses.
//
// GPS seconds count from 1980-01-06 00:00:00 UTC and include every leap second;
// UTC seconds count from 1970-01-01 00:00:00 UTC without them (Unix time).
#pragma once

#include <string>

// GPS second of a UTC calendar time (month 1-12, day of month from 1).
unsigned int date2gps(int year, int month, int day, int hour, int minute, int second);

// Month (1-12) and day of month of the day `dayNumber` (1 = 1 January) of `year`.
void daynumber2date(int year, int dayNumber, int& month, int& day);

namespace kNimbeUtil {

// UTC calendar date of a GPS second; the time of day goes into the last three outputs.
void GPS2Date(unsigned int gps, int& day, int& month, int& year, int& hour, int& minute,
              int& second);

// UTC second of 00:00:00 of a calendar date.
long Date2UTC(int day, int month, int year);

// Calendar date of a UTC second.
void UTC2Date(long utc, int& day, int& month, int& year);

} // namespace kNimbeUtil

namespace FdUtil {

// Conversions between the Unix seconds of FD time stamps and GPS seconds.
class TimeConvert {
public:
  static unsigned int GetGPSTimeFromUnixTime(unsigned int unixTime);
  static unsigned int GetUnixTimeFromGPSTime(unsigned int gps);
};

} // namespace FdUtil

namespace DateUtils {

// Number of leap seconds inserted before the UTC second `unixTime` (GPS - UTC offset).
int LeapSecondsBefore(long unixTime);

// Days in a month of the Gregorian calendar (month 1-12).
int DaysInMonth(int year, int month);

} // namespace DateUtils
