#pragma once
// The SQL texts the mapping issues, built from one table description so that
// the column order, the quoting and the parameters are written once.
// Identifiers are always double-quoted and parameters are `?`; the first
// column of every table is its auto-assigned id.
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orm {

struct Column {
    const char* name;
    const char* type;  // as written in CREATE TABLE
};

struct Table {
    Table(const char* name, std::vector<Column> columns);

    const char* name;
    std::vector<Column> columns;  // columns[0] is the id

    // The texts below for this table, built with it: the mapped calls look
    // their statement up by its text on every call.
    struct Texts {
        std::string insert, select, find, update, erase_all, count;
    } texts;
};

// "name" in double quotes.
std::string quoted(const std::string& name);
// "table"."column"
std::string qualified(const Table& table, const std::string& column);

// INSERT listing every column with one parameter each (the id's is bound NULL).
std::string insert_statement(const Table& table);
// SELECT of every qualified column FROM the table, without a WHERE part.
std::string select_statement(const Table& table);
// select_statement + WHERE "table"."id"=?
std::string find_statement(const Table& table);
// UPDATE ... SET every column but the id ... WHERE "id"=?
std::string update_statement(const Table& table);
// DELETE FROM the table WHERE "id"=?
std::string erase_statement(const Table& table);
// DELETE FROM the table, without a clause.
std::string erase_all_statement(const Table& table);
// "SELECT count(*) FROM "table"", the statement of a counting view.
std::string count_statement(const Table& table);
// CREATE TABLE "t" (\n  "c" type,\n  ...) in column order.
std::string create_statement(const Table& table);
// DROP TABLE IF EXISTS "t"
std::string drop_statement(const Table& table);

// The clause a query, a counting view or an erase by query appends to its
// base statement: nothing, a condition (introduced by WHERE) or a native
// clause. A native clause that begins with a clause keyword (WHERE, ORDER
// BY, GROUP BY, HAVING, LIMIT), in any letter case, is used unchanged; any
// other text is taken as a condition.
class Query {
public:
    // No clause: every row.
    Query() = default;
    // A native clause, for example "order by id limit 0,9".
    static Query native(std::string clause);
    // "table"."column"=? with `value` bound to the parameter.
    static Query equal(const Table& table, const char* column, std::string value);
    static Query equal(const Table& table, const char* column, std::int64_t value);

    // What follows the base statement: "", " WHERE <condition>" or " <clause>".
    std::string suffix() const;
    // Binds the parameters from index 1 on.
    void bind(SQLite::Statement& statement) const;

private:
    using Value = std::variant<std::int64_t, std::string>;

    std::string clause_;
    std::vector<Value> params_;
};

}  // namespace orm
