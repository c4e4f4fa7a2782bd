/*
 * Pins down the SQL that sets up ORVDevice.db, first as lists of statements in memory and then as
 * a file made from them. The expected CREATE texts are shared by both kinds of check, so a change
 * to the schema has to be made here as well. The file tests work in a temporary folder and look at
 * the result through SQLiteCpp connections of their own.
 */
#include "kestrim7/sqlite/orvdevice_schema.h"

#include "tests/support/temp_dir.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compared as plain text, so line breaks, the two-space indent and the quotes around names count
// too.
const char* const kCreateDevice =
    "CREATE TABLE \"device\" (\n"
    "  \"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "  \"dev_type\" TEXT NOT NULL,\n"
    "  \"port\" INTEGER NOT NULL,\n"
    "  \"model\" varchar(30) NOT NULL,\n"
    "  \"extra_para\" varchar(500) NOT NULL,\n"
    "  \"threshold_setting\" TEXT NOT NULL,\n"
    "  \"added_by\" varchar(128) NOT NULL,\n"
    "  \"device_id\" varchar(5) NOT NULL,\n"
    "  \"rid\" varchar(20) NOT NULL,\n"
    "  \"device_vendor\" varchar(128) NOT NULL,\n"
    "  \"batch_no\" varchar(128) NOT NULL,\n"
    "  \"data_id\" INTEGER NOT NULL,\n"
    "  \"device_name\" varchar(128) NOT NULL,\n"
    "  \"name\" varchar(128) NOT NULL,\n"
    "  \"is_uploadB\" INTEGER NOT NULL,\n"
    "  \"auth_password\" varchar(50) NOT NULL,\n"
    "  \"bind_door_user\" TEXT NOT NULL,\n"
    "  \"SO_OutputCapacity\" varchar(255) NOT NULL,\n"
    "  \"SO_OutputUnit\" varchar(255) NOT NULL,\n"
    "  \"SDoorAuthData\" TEXT NOT NULL,\n"
    "  \"door_config\" TEXT NOT NULL)";

// SQLite keeps the text of a CREATE TABLE in sqlite_master, so this one is also compared with what
// the file holds.
const char* const kCreateAlert =
    "CREATE TABLE \"alert\" (\n"
    "  \"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "  \"data_id\" INTEGER NOT NULL,\n"
    "  \"level\" INTEGER NOT NULL,\n"
    "  \"signal_name\" varchar(50) NOT NULL,\n"
    "  \"signal_id\" varchar(20) NOT NULL,\n"
    "  \"subject\" varchar(500) NOT NULL,\n"
    "  \"signal_index\" INTEGER NOT NULL,\n"
    "  \"status\" INTEGER NOT NULL,\n"
    "  \"end_status\" INTEGER NOT NULL,\n"
    "  \"added_datetime\" DATETIME NULL,\n"
    "  \"restore_datetime\" DATETIME NULL,\n"
    "  \"upload_added_datetime\" DATETIME NULL,\n"
    "  \"upload_restore_datetime\" DATETIME NULL)";

const char* const kCreateConfig =
    "CREATE TABLE \"config\" (\n"
    "  \"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "  \"key\" varchar(30) NOT NULL,\n"
    "  \"value\" varchar(500) NOT NULL)";

TEST(SchemaCatalogue, CreatePassMakesDeviceAlertConfigInOrder)
{
    EXPECT_EQ(orm::schema_create_statements(), (std::vector<std::string>{kCreateDevice, kCreateAlert, kCreateConfig}));
}

TEST(SchemaCatalogue, DropPassRemovesConfigAlertDevice)
{
    // The reverse of the creation order. IF EXISTS lets the same pass run on a new file, which has
    // no table to drop.
    EXPECT_EQ(orm::schema_drop_statements(),
              (std::vector<std::string>{"DROP TABLE IF EXISTS \"config\"", "DROP TABLE IF EXISTS \"alert\"",
                                        "DROP TABLE IF EXISTS \"device\""}));
}

TEST(SchemaCatalogue, FileGetsTheTablesAndARerunEmptiesThem)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("ORVDevice.db");
    ASSERT_TRUE(orm::create_schema_file(path));
    {
        // Lives in the inner block only, so that this connection is closed before the rerun drops
        // the table it wrote to.
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        EXPECT_EQ(db.execAndGet("SELECT sql FROM sqlite_master WHERE name='alert'").getString(), kCreateAlert);
        db.exec("INSERT INTO config (key, value) VALUES ('k', 'v')");
    }
    ASSERT_TRUE(orm::create_schema_file(path));
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM config").getInt(), 0);
    // The names are listed because AUTOINCREMENT makes SQLite add a table of its own,
    // sqlite_sequence, which a plain count would include.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                            "('device', 'alert', 'config')")
                  .getInt(),
              3);
}

TEST(SchemaCatalogue, FailureIsReportedNotRaised)
{
    testsupport::TempDir dir;
    std::string error;
    // SQLite creates a missing file but not missing folders, so the open itself fails.
    EXPECT_FALSE(orm::create_schema_file(dir.file("no/such/folder/ORVDevice.db"), &error));
    EXPECT_EQ(error, "unable to open database file");
}

}  // namespace
