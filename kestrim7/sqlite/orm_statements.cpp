#include "kestrim7/sqlite/orm_statements.h"

#include <cctype>
#include <utility>

namespace orm {

namespace {

// Joins f(column) for the columns from `first` on, with `separator`.
template <class F>
std::string joined(const Table& table, std::size_t first, const char* separator, F f)
{
    std::string out;
    for (std::size_t i = first; i < table.columns.size(); ++i) {
        if (i != first) out += separator;
        out += f(table.columns[i]);
    }
    return out;
}

// The table must have at least one column, as front() of an empty vector is undefined.
std::string id_name(const Table& table) { return table.columns.front().name; }

bool starts_with_keyword(const std::string& clause)
{
    static const char* const kKeywords[] = {"WHERE", "ORDER BY", "GROUP BY", "HAVING", "LIMIT"};
    for (const char* keyword : kKeywords) {
        const std::string k(keyword);
        // Keeps clause[i] below in range; a clause shorter than one keyword may still match a
        // later, shorter one.
        if (clause.size() < k.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < k.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(clause[i])) == k[i];
        // "ORDER BY" must not match a condition on a column named "ORDER BYx".
        if (same && (clause.size() == k.size() || std::isspace(static_cast<unsigned char>(clause[k.size()]))))
            return true;
    }
    return false;
}

}  // namespace

Table::Table(const char* table_name, std::vector<Column> table_columns)
    : name(table_name), columns(std::move(table_columns))
{
    texts = {insert_statement(*this), select_statement(*this), find_statement(*this),
             update_statement(*this), erase_all_statement(*this), count_statement(*this)};
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string qualified(const Table& table, const std::string& column)
{
    return quoted(table.name) + "." + quoted(column);
}

std::string insert_statement(const Table& table)
{
    return "INSERT INTO " + quoted(table.name) + " (" +
           joined(table, 0, ", ", [](const Column& c) { return quoted(c.name); }) + ") VALUES (" +
           joined(table, 0, ", ", [](const Column&) { return std::string("?"); }) + ")";
}

std::string select_statement(const Table& table)
{
    return "SELECT " + joined(table, 0, ", ", [&](const Column& c) { return qualified(table, c.name); }) +
           " FROM " + quoted(table.name);
}

std::string find_statement(const Table& table)
{
    return select_statement(table) + " WHERE " + qualified(table, id_name(table)) + "=?";
}

// Joining from column 1 leaves the id for the last parameter. With columns id, key and value, key
// is parameter 1, value 2 and the id 3, which is columns.size(), the index orm::update binds it
// at.
std::string update_statement(const Table& table)
{
    return "UPDATE " + quoted(table.name) + " SET " +
           joined(table, 1, ", ", [](const Column& c) { return quoted(c.name) + "=?"; }) + " WHERE " +
           quoted(id_name(table)) + "=?";
}

std::string erase_statement(const Table& table)
{
    return erase_all_statement(table) + " WHERE " + quoted(id_name(table)) + "=?";
}

std::string erase_all_statement(const Table& table) { return "DELETE FROM " + quoted(table.name); }

std::string count_statement(const Table& table) { return "SELECT count(*) FROM " + quoted(table.name); }

std::string create_statement(const Table& table)
{
    return "CREATE TABLE " + quoted(table.name) + " (\n" +
           joined(table, 0, ",\n", [](const Column& c) { return "  " + quoted(c.name) + " " + c.type; }) + ")";
}

std::string drop_statement(const Table& table) { return "DROP TABLE IF EXISTS " + quoted(table.name); }

// Carries no values, so a ? inside the clause would stay unbound, which SQLite treats as NULL.
Query Query::native(std::string clause)
{
    Query q;
    q.clause_ = std::move(clause);
    return q;
}

// The clause begins with a double quote, so suffix() takes it as a condition: column "key" of
// "config" gives WHERE "config"."key"=?.
Query Query::equal(const Table& table, const char* column, std::string value)
{
    Query q = native(qualified(table, column) + "=?");
    q.params_.emplace_back(std::move(value));
    return q;
}

Query Query::equal(const Table& table, const char* column, std::int64_t value)
{
    Query q = native(qualified(table, column) + "=?");
    q.params_.emplace_back(value);
    return q;
}

std::string Query::suffix() const
{
    if (clause_.empty()) return "";
    // "order by id limit 0,9" matches ORDER BY with a space after it and gets only a leading
    // space.
    return (starts_with_keyword(clause_) ? " " : " WHERE ") + clause_;
}

void Query::bind(SQLite::Statement& statement) const
{
    int index = 1;
    for (const Value& v : params_) {
        if (const auto* text = std::get_if<std::string>(&v))
            statement.bind(index++, *text);
        else
            statement.bind(index++, std::get<std::int64_t>(v));
    }
}

}  // namespace orm
