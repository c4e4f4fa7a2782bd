#include "kestrim7/sqlite/orm_time.h"

#include "kestrim7/sqlite/orm_error.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

namespace orm {

std::optional<std::string> time_to_text(const std::optional<boost::posix_time::ptime>& t)
{
    // Must precede the is_special() test, which is also true for not-a-date-time and would throw.
    if (!t || t->is_not_a_date_time()) return std::nullopt;
    if (t->is_special())
        throw Error(Error::Kind::special_value, "special date-time value cannot be stored: " +
                                                    boost::posix_time::to_simple_string(*t));
    // Boost writes the fraction only when it is not zero, at microsecond resolution.
    std::string text = boost::posix_time::to_iso_extended_string(*t);
    // The ISO form has no other T or comma, so 7:08:09 and a quarter second ends as
    // "07:08:09.250000".
    std::replace(text.begin(), text.end(), 'T', ' ');
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the `count` digits at `p`, or -1 if one of them is not a digit.
int digits_at(const char* p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (!is_digit(p[i])) return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

// The time in `text` when it has exactly the form time_to_text writes
// ("YYYY-MM-DD HH:MM:SS", then optionally "." and one or more digits) and
// every field is in its range; nullopt for anything else. Fraction digits
// past the sixth are dropped, as Boost's parser drops them.
std::optional<boost::posix_time::ptime> parse_stored_form(const std::string& text)
{
    constexpr size_t kSecondsEnd = sizeof "YYYY-MM-DD HH:MM:SS" - 1;
    const size_t size = text.size();
    if (size < kSecondsEnd || size == kSecondsEnd + 1) return std::nullopt;
    const char* p = text.data();
    if (p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':') return std::nullopt;
    const int year = digits_at(p, 4), month = digits_at(p + 5, 2), day = digits_at(p + 8, 2);
    const int hour = digits_at(p + 11, 2), minute = digits_at(p + 14, 2), second = digits_at(p + 17, 2);
    if (year < 1400 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    using calendar = boost::gregorian::gregorian_calendar;
    if (day > calendar::end_of_month_day(static_cast<unsigned short>(year), static_cast<unsigned short>(month)))
        return std::nullopt;

    boost::int64_t micro = 0;
    if (size > kSecondsEnd) {
        if (p[kSecondsEnd] != '.') return std::nullopt;
        constexpr int kResolution = 6;
        int place = 0;
        for (size_t i = kSecondsEnd + 1; i < size; ++i, ++place) {
            if (!is_digit(p[i])) return std::nullopt;
            if (place < kResolution) micro = micro * 10 + (p[i] - '0');
        }
        for (; place < kResolution; ++place) micro *= 10;
    }
    const boost::gregorian::date date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                      static_cast<unsigned short>(day));
    return boost::posix_time::ptime(date, boost::posix_time::time_duration(hour, minute, second, micro));
}

}  // namespace

boost::posix_time::ptime time_from_text(const std::string& text)
{
    // Every time this unit stores takes the direct path; Boost's parser,
    // which tokenises and allocates, is left for text other programs wrote
    // in its wider forms and for what it refuses.
    if (const std::optional<boost::posix_time::ptime> stored = parse_stored_form(text)) return *stored;
    return boost::posix_time::time_from_string(text);
}

void bind_time(SQLite::Statement& statement, int index, const std::optional<boost::posix_time::ptime>& t)
{
    const std::optional<std::string> text = time_to_text(t);
    if (text)
        statement.bind(index, *text);
    else
        statement.bind(index);
}

std::optional<boost::posix_time::ptime> read_time(const SQLite::Column& column)
{
    // Tested first because getString() cannot tell NULL from text.
    if (column.isNull()) return std::nullopt;
    return time_from_text(column.getString());
}

}  // namespace orm
