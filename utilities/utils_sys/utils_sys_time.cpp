// Local time text and the date and time texts typed on the panel.
#include <cstdio>
#include <cstring>
#include <string>

#include "utilities/utils_sys/utils_sys.h"

namespace {

// Both bounds are accepted: 2000 and 2100 pass, 1999 and 2101 do not.
constexpr int kMinYear = 2000;
constexpr int kMaxYear = 2100;

struct Date {
    int year;
    int month;  // 1..12
    int day;
};

struct TimeOfDay {
    int hour;
    int minute;
    int second;
};

// Both century cases fall inside the accepted years: 2000 is a leap year, 2100 is not, so
// scan_date takes 2000.02.29 and refuses 2100.02.29.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1..12, since it indexes the table; scan_date checks it before
    // calling here.
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// "YYYY.MM.DD": the length, the separators and every range are checked.
bool scan_date(const char* str, Date& date)
{
    if (str == nullptr || std::strlen(str) != 10 || str[4] != '.' || str[7] != '.') return false;
    // Parsing into a local leaves the caller's date untouched when a later check fails.
    Date d{};
    if (std::sscanf(str, "%d.%d.%d", &d.year, &d.month, &d.day) != 3) return false;
    if (d.year < kMinYear || d.year > kMaxYear || d.month < 1 || d.month > 12) return false;
    if (d.day < 1 || d.day > days_in_month(d.year, d.month)) return false;
    date = d;
    return true;
}

// "HH;MM;SS" with semicolons, because the panel's keypad has no colon.
bool scan_time(const char* str, TimeOfDay& time)
{
    if (str == nullptr || std::strlen(str) != 8 || str[2] != ';' || str[5] != ';') return false;
    TimeOfDay t{};
    if (std::sscanf(str, "%d;%d;%d", &t.hour, &t.minute, &t.second) != 3) return false;
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) return false;
    time = t;
    return true;
}

tm local_now()
{
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

void util_get_system_time(char* time)
{
    const tm local = local_now();
    // The text takes 19 characters and a terminator, so the caller's buffer must hold at least 20
    // bytes; the function cannot check its size.
    std::strftime(time, 21, "%Y-%m-%d %H:%M:%S", &local);
}

bool util_date_parse(const char* str, tm* rtc_time)
{
    Date date{};
    if (rtc_time == nullptr || !scan_date(str, date)) return false;
    const tm now = local_now();
    // Working on a copy keeps *rtc_time unchanged if mktime fails.
    tm filled = *rtc_time;
    // tm counts years from 1900 and months from 0, so 2024.03.15 is stored as 124, 2, 15.
    filled.tm_year = date.year - 1900;
    filled.tm_mon = date.month - 1;
    filled.tm_mday = date.day;
    filled.tm_hour = now.tm_hour;
    filled.tm_min = now.tm_min;
    filled.tm_sec = now.tm_sec;
    const time_t calendar = mktime(&filled);
    // A real -1 would be a moment in 1969, outside the accepted years, so here it can only mean
    // failure.
    if (calendar == static_cast<time_t>(-1)) return false;
    // The round trip fills weekday and day of year for the caller.
    localtime_r(&calendar, rtc_time);
    // A negative value lets a later mktime work out daylight saving itself.
    rtc_time->tm_isdst = -1;
    return true;
}

bool util_time_parse(const char* str, tm* rtc_time)
{
    TimeOfDay time{};
    if (rtc_time == nullptr || !scan_time(str, time)) return false;
    const tm now = local_now();
    // The text carries no date, so today's is used, with weekday and day of year taken from the
    // same clock reading to stay consistent.
    rtc_time->tm_year = now.tm_year;
    rtc_time->tm_mon = now.tm_mon;
    rtc_time->tm_mday = now.tm_mday;
    rtc_time->tm_wday = now.tm_wday;
    rtc_time->tm_yday = now.tm_yday;
    rtc_time->tm_hour = time.hour;
    rtc_time->tm_min = time.minute;
    rtc_time->tm_sec = time.second;
    rtc_time->tm_isdst = -1;
    return true;
}

bool parse_date_to_rtc(const char* str, dwin_rtc* rtc)
{
    Date date{};
    if (rtc == nullptr || !scan_date(str, date)) return false;
    rtc->year = static_cast<uint16_t>(date.year);
    rtc->month = static_cast<uint8_t>(date.month);
    rtc->day = static_cast<uint8_t>(date.day);
    // The time is reset here, so to fill one structure from both texts, call this before
    // parse_time_to_rtc.
    rtc->hour = 0;
    rtc->minute = 0;
    rtc->second = 0;
    rtc->week = 0;
    return true;
}

// Writes only the three time fields; date and week keep what the caller had, and a refused text
// changes nothing.
bool parse_time_to_rtc(const char* str, dwin_rtc* rtc)
{
    TimeOfDay time{};
    if (rtc == nullptr || !scan_time(str, time)) return false;
    rtc->hour = static_cast<uint8_t>(time.hour);
    rtc->minute = static_cast<uint8_t>(time.minute);
    rtc->second = static_cast<uint8_t>(time.second);
    return true;
}
