#pragma once
// Nullable date-times in text columns: "YYYY-MM-DD HH:MM:SS", followed by a
// point and six digits only when the fractional seconds are not zero, so
// that other components reading the same file see SQLite's usual form.
#include <boost/date_time/posix_time/ptime.hpp>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>

namespace orm {

// The stored text of `t`; nullopt (SQL NULL) for a null time and for
// not-a-date-time. Throws Error(special_value) for +/-infinity, which have
// no text a reader could parse back. Boost builds min_date_time and
// max_date_time as ordinary times (1400-01-01, 9999-12-31 23:59:59.999999),
// so those are stored like any other.
std::optional<std::string> time_to_text(const std::optional<boost::posix_time::ptime>& t);

// Parses stored text back, as boost::posix_time::time_from_string does: the
// form above, with a fraction of any number of digits (those past the sixth
// are dropped), is read directly; any other text goes to the Boost parser,
// so it is accepted, or throws what that parser throws, as before.
boost::posix_time::ptime time_from_text(const std::string& text);

// Binds `t` at `index` as text or NULL.
void bind_time(SQLite::Statement& statement, int index, const std::optional<boost::posix_time::ptime>& t);
// Reads a column written by bind_time (NULL reads as a null time).
std::optional<boost::posix_time::ptime> read_time(const SQLite::Column& column);

}  // namespace orm
