// Statements kept prepared per connection: the facade's answers stay those of
// the file as it is now, a kept statement holds no lock between calls, and a
// statement whose step failed serves the next call.
#include "kestrim7/sqlite/orm_statement_cache.h"
#include "kestrim7/sqlite/orvdevice_db.h"

#include "tests/kestrim7/sqlite/db_fixture.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

// Two devices and three alarms, written by another program.
class KeptStatements : public UnitDatabase {
protected:
    void SetUp() override
    {
        UnitDatabase::SetUp();
        exec("INSERT INTO config (key, value) VALUES ('SUIP', '10.20.0.8')");
        for (int i = 1; i <= 2; ++i) add_device("device " + std::to_string(i));
        for (int i = 1; i <= 3; ++i) add_alert();
    }

    void add_device(const std::string& name)
    {
        exec("INSERT INTO device (dev_type, port, model, extra_para, threshold_setting, added_by, device_id, rid, "
             "device_vendor, batch_no, data_id, device_name, name, is_uploadB, auth_password, bind_door_user, "
             "SO_OutputCapacity, SO_OutputUnit, SDoorAuthData, door_config) VALUES ('', 0, '', '', '', '', '', "
             "'', '', '', 0, '" + name + "', '', 0, '', '', '', '', '', '')");
    }
    void add_alert()
    {
        exec("INSERT INTO alert (data_id, level, signal_name, signal_id, subject, signal_index, status, end_status) "
             "VALUES (1, 1, 's', 'id', 'subject', 1, 0, 0)");
    }

    // True when another program can write at once: nothing of the facade's
    // connection holds a lock on the file (the raw connection does not wait).
    bool other_can_write()
    {
        try {
            exec("UPDATE config SET value = value WHERE key='SUIP'");
            return true;
        } catch (const SQLite::Exception&) {
            return false;
        }
    }
};

// Every call after the first reuses its statement; rows and even the schema
// change behind it between calls.
TEST_F(KeptStatements, RepeatedCallsSeeWhatOthersWroteMeanwhile)
{
    for (int round = 1; round <= 5; ++round) {
        const std::string value = "10.20.0." + std::to_string(round);
        exec("UPDATE config SET value='" + value + "' WHERE key='SUIP'");
        exec("UPDATE device SET device_name='renamed " + std::to_string(round) + "' WHERE id=2");
        add_device("more");
        add_alert();
        if (round == 3) exec("CREATE INDEX device_by_name ON device (device_name)");

        EXPECT_EQ(db_.ConfigGetKey("SUIP"), value);
        EXPECT_EQ(db_.DeviceGetName(2), "renamed " + std::to_string(round));
        EXPECT_EQ(db_.DeviceGetAllNum(), 2u + round);
        EXPECT_EQ(db_.AlertGetAllNum(), 3u + round);
        const auto newest = db_.AlertGetList(0, 1);
        ASSERT_EQ(newest.size(), 1u);
        EXPECT_EQ(newest.front()->id, 3u + round);
        EXPECT_TRUE(other_can_write()) << "round " << round;
    }
}

// A load or a count steps once and stops before the statement is done; left
// so, it would keep its read lock after the commit.
TEST_F(KeptStatements, NoLockIsHeldAfterAnyKindOfCall)
{
    EXPECT_EQ(db_.DeviceGetName(1), "device 1");
    EXPECT_TRUE(other_can_write()) << "after a load";
    EXPECT_EQ(db_.DeviceGetName(7), "");
    EXPECT_TRUE(other_can_write()) << "after a load that found nothing";
    EXPECT_EQ(db_.AlertGetAllNum(), 3u);
    EXPECT_TRUE(other_can_write()) << "after a count";
    EXPECT_EQ(db_.DeviceGetLineId(0), 1u);
    EXPECT_TRUE(other_can_write()) << "after a position query";
    EXPECT_EQ(db_.AlertGetLineData(0).size(), 1u);
    EXPECT_TRUE(other_can_write()) << "after a row copy";
}

TEST_F(KeptStatements, AStatementWhoseStepWasRefusedAsBusyServesTheNextCall)
{
    StorageSettings no_wait;
    no_wait.busy_timeout = 0ms;
    Sqlite_db db(dir_.path(), no_wait);
    db.Init();
    EXPECT_EQ(db.DeviceGetName(1), "device 1");

    // A deferred read begins without a lock: the select's own step meets it.
    exec("BEGIN EXCLUSIVE");
    std::string name = "unchanged";
    EXPECT_EQ(stdout_of([&] { name = db.DeviceGetName(1); }), "DeviceGetName: odb::exception database is locked\n");
    EXPECT_EQ(name, "");
    exec("ROLLBACK");

    EXPECT_EQ(db.DeviceGetName(2), "device 2");
    EXPECT_TRUE(other_can_write());
}

TEST_F(KeptStatements, AnInsertRefusedByAConstraintServesTheNextOne)
{
    exec("CREATE UNIQUE INDEX one_name ON device (device_name)");
    orvdevice_device twin;
    twin.device_name = "device 1";
    const std::string line = "ProtocolAddEvent odb::exception:UNIQUE constraint failed: device.device_name\n";
    EXPECT_EQ(stdout_of([&] { db_.DeviceAddEvent(twin); }), line + line + line + line);
    EXPECT_EQ(twin.id, 0u);
    EXPECT_TRUE(other_can_write());

    orvdevice_device fresh;
    fresh.device_name = "device 3";
    EXPECT_EQ(stdout_of([&] { db_.DeviceAddEvent(fresh); }), "");
    EXPECT_EQ(fresh.id, 3u);
    EXPECT_EQ(text("SELECT device_name FROM device WHERE id=3"), "device 3");
    EXPECT_TRUE(other_can_write());
}

// Every row position is a text of its own: far more texts than are kept.
TEST_F(KeptStatements, ManyPagingTextsStayRightPastTheBound)
{
    for (int i = 3; i <= 100; ++i) add_device("device " + std::to_string(i));
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t position = 0; position < 100; ++position) {
            ASSERT_EQ(db_.DeviceGetLineId(position), position + 1) << "pass " << pass;
            ASSERT_EQ(db_.DeviceGetName(position + 1), "device " + std::to_string(position + 1));
        }
        EXPECT_EQ(db_.DeviceGetLineId(100), 0u);
        const auto page = db_.DeviceGetList(90, 9);
        ASSERT_EQ(page.size(), 9u);
        EXPECT_EQ(page.front()->id, 91u);
    }
    EXPECT_TRUE(other_can_write());
}

// A fresh facade on the same folder, as the singleton's rebuild makes one:
// the first handles go with their statements, the file goes and comes back.
TEST_F(KeptStatements, NewHandlesOnAFileRemovedAndRestored)
{
    EXPECT_EQ(db_.ConfigGetKey("SUIP"), "10.20.0.8");
    EXPECT_EQ(db_.AlertGetAllNum(), 3u);
    raw_.reset();
    ASSERT_EQ(std::remove(dir_.file("ORVDevice.db").c_str()), 0);
    db_.Init();

    std::string value = "unchanged";
    EXPECT_EQ(stdout_of([&] { value = db_.ConfigGetKey("SUIP"); }),
              "GetConfigKey: odb::exceptionunable to open database file\n");
    EXPECT_EQ(value, "");

    ASSERT_TRUE(orm::create_schema_file(dir_.file("ORVDevice.db")));
    raw_ = std::make_unique<SQLite::Database>(dir_.file("ORVDevice.db"), SQLite::OPEN_READWRITE);
    exec("INSERT INTO config (key, value) VALUES ('SUIP', '10.30.0.1')");
    EXPECT_EQ(db_.ConfigGetKey("SUIP"), "10.30.0.1");
    EXPECT_EQ(db_.AlertGetAllNum(), 0u);
    EXPECT_TRUE(other_can_write());
}

// The cache on its own connection.
class OneConnection : public ::testing::Test {
protected:
    void SetUp() override { connection_.exec("CREATE TABLE t (n INTEGER)"); }

    testsupport::TempDir dir_;
    SQLite::Database connection_{dir_.file("cache.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
};

TEST_F(OneConnection, KeepsAtMostItsBoundDroppingTheLeastRecentlyUsed)
{
    orm::StatementCache cache(connection_, 3);
    auto text = [](int i) { return "SELECT n FROM t LIMIT " + std::to_string(i); };
    SQLite::Statement* first = &cache.statement(text(0));
    for (int i = 1; i < 10; ++i) {
        cache.statement(text(i));
        EXPECT_EQ(&cache.statement(text(0)), first) << "the text used at every step stays prepared";
        EXPECT_LE(cache.size(), 3u);
    }
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.statement(text(9)).getQuery(), text(9));
}

TEST_F(OneConnection, ATextThatDoesNotPrepareLeavesNothingBehind)
{
    orm::StatementCache cache(connection_);
    cache.statement("SELECT n FROM t");
    EXPECT_THROW(cache.statement("SELECT n FROM later"), SQLite::Exception);
    EXPECT_EQ(cache.size(), 1u);

    connection_.exec("CREATE TABLE later (n INTEGER)");
    connection_.exec("INSERT INTO later VALUES (5)");
    orm::StatementUse use(cache, "SELECT n FROM later");
    ASSERT_TRUE(use->executeStep());
    EXPECT_EQ(use->getColumn(0).getInt(), 5);
    EXPECT_EQ(cache.size(), 2u);
}

TEST_F(OneConnection, AUseEndsWithTheStatementResetAndItsBindingsCleared)
{
    orm::StatementCache cache(connection_);
    const std::string sql = "SELECT ?1 IS NULL FROM (SELECT 1 UNION ALL SELECT 2)";
    try {
        orm::StatementUse use(cache, sql);
        use->bind(1, 42);
        ASSERT_TRUE(use->executeStep());
        throw std::runtime_error("mid-way");
    } catch (const std::runtime_error&) {
    }
    orm::StatementUse again(cache, sql);
    ASSERT_TRUE(again->executeStep()) << "begins at the first row again";
    EXPECT_EQ(again->getColumn(0).getInt(), 1) << "no value left bound";
}

}  // namespace
