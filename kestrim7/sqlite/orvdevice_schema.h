#pragma once
// The schema catalogue of the unit's database: the tables "device", "alert"
// and "config". The controller never runs it (the unit's other components
// make the files); tests and the host's sample unit use it to make database
// files. The catalogue has one unnamed schema, no version table and no
// migrations.
//
// Passes, as the statements run:
//   drop:   DROP TABLE IF EXISTS "config", then "alert", then "device";
//   create: CREATE TABLE "device", then "alert", then "config".
#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

namespace orm {

// The statement texts of each pass, in the order they run.
std::vector<std::string> schema_drop_statements();
std::vector<std::string> schema_create_statements();

// Runs the drop pass (when `drop_first`) and then the create pass on `db`, in
// one transaction. Returns false and fills `*error` (when given) with
// SQLite's text on failure; nothing is changed then.
bool create_schema(SQLite::Database& db, bool drop_first = true, std::string* error = nullptr);

// Runs the drop pass alone, in one transaction; results as create_schema.
bool drop_schema(SQLite::Database& db, std::string* error = nullptr);

// Makes the database file `path` (created when missing) with empty tables,
// replacing the tables of an existing file; results as create_schema.
bool create_schema_file(const std::string& path, std::string* error = nullptr);

// Makes `folder` (with its parents) and both database files of a unit in it,
// "ORVDevice.db" and "ORVDevice_history.db", each with the schema above.
// For sample units and tests; false with the reason in *error.
bool create_unit_database_files(const std::string& folder, std::string* error = nullptr);

}  // namespace orm
