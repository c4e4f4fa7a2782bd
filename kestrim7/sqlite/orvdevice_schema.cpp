/*
 * Turns the table descriptions into DROP and CREATE statements and runs them as one batch, so a
 * schema changes completely or not at all. The file makers build on this: the folder is created
 * first, then each database is opened and given its tables. SQLite and filesystem exceptions are
 * caught here and become false plus a message.
 */
#include "kestrim7/sqlite/orvdevice_schema.h"

#include "kestrim7/sqlite/orvdevice_db_map.h"

#include <SQLiteCpp/Transaction.h>

#include <filesystem>

namespace orm {

namespace {

bool run_in_transaction(SQLite::Database& db, const std::vector<std::string>& statements, std::string* error)
{
    try {
        // Leaving the block before commit() destroys t, which rolls back. The caller must not have
        // a transaction open on db, as SQLite does not nest BEGIN.
        SQLite::Transaction t(db);
        for (const std::string& statement : statements) db.exec(statement);
        t.commit();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace

std::vector<std::string> schema_drop_statements()
{
    return {drop_statement(config_table()), drop_statement(alert_table()), drop_statement(device_table())};
}

std::vector<std::string> schema_create_statements()
{
    return {create_statement(device_table()), create_statement(alert_table()), create_statement(config_table())};
}

bool create_schema(SQLite::Database& db, bool drop_first, std::string* error)
{
    std::vector<std::string> statements;
    if (drop_first) statements = schema_drop_statements();
    for (std::string& s : schema_create_statements()) statements.push_back(std::move(s));
    return run_in_transaction(db, statements, error);
}

bool drop_schema(SQLite::Database& db, std::string* error)
{
    return run_in_transaction(db, schema_drop_statements(), error);
}

bool create_schema_file(const std::string& path, std::string* error)
{
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The drop pass names just the catalogue's tables; others in an existing file stay.
        return create_schema(db, true, error);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool create_unit_database_files(const std::string& folder, std::string* error)
{
    try {
        std::filesystem::create_directories(folder);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    // Stops at the first failure; a file already made stays on disk.
    for (const char* name : {"ORVDevice.db", "ORVDevice_history.db"}) {
        if (!create_schema_file(folder + "/" + name, error)) return false;
    }
    return true;
}

}  // namespace orm
