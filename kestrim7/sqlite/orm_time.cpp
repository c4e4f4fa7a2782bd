/*
 * Converts times to column text and back, with an empty optional on one side standing for SQL NULL
 * on the other. bind_time and read_time wrap the two text conversions for statements and columns.
 */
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

boost::posix_time::ptime time_from_text(const std::string& text)
{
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
