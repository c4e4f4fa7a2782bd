#include "kestrim7/sqlite/orvdevice_db.h"

#include "tests/kestrim7/sqlite/db_fixture.h"

#include <gtest/gtest.h>

namespace {

using ConfigStore = UnitDatabase;

TEST_F(ConfigStore, ReadingAMissingKeyCreatesItEmpty)
{
    std::string first, second;
    const std::string printed = stdout_of([&] {
        first = db_.ConfigGetKey("kestrim7_port");
        second = db_.ConfigGetKey("kestrim7_port");
    });
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(scalar("SELECT count(*) FROM config WHERE key='kestrim7_port' AND value=''"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM config"), 1);
}

TEST_F(ConfigStore, SettingANewKeyInsertsOneRow)
{
    EXPECT_TRUE(db_.ConfigSetKey("kestrim7_light", "64"));
    EXPECT_EQ(scalar("SELECT count(*) FROM config"), 1);
    EXPECT_EQ(db_.ConfigGetKey("kestrim7_light"), "64");
}

TEST_F(ConfigStore, SettingADuplicatedKeyChangesOnlyItsFirstRow)
{
    exec("INSERT INTO config (key, value) VALUES ('kestrim7_baud', '9600'), ('kestrim7_baud', '19200'),"
         " ('kestrim7_time', '5')");
    EXPECT_EQ(db_.ConfigGetKey("kestrim7_baud"), "9600");

    EXPECT_TRUE(db_.ConfigSetKey("kestrim7_baud", "115200"));
    EXPECT_EQ(text("SELECT value FROM config WHERE id=1"), "115200");
    EXPECT_EQ(text("SELECT value FROM config WHERE id=2"), "19200");
    EXPECT_EQ(text("SELECT value FROM config WHERE id=3"), "5");
    EXPECT_EQ(db_.ConfigGetKey("kestrim7_baud"), "115200");
}

TEST_F(ConfigStore, KeysWrittenByOthersShowAtTheNextCall)
{
    EXPECT_EQ(db_.ConfigGetKey("kestrim7_port"), "");
    exec("UPDATE config SET value='/dev/ttyS3' WHERE key='kestrim7_port'");
    EXPECT_EQ(db_.ConfigGetKey("kestrim7_port"), "/dev/ttyS3");
}

// A facade on a folder without database files.
class MissingFile : public ::testing::Test {
protected:
    void SetUp() override { db_.Init(); }

    testsupport::TempDir dir_;
    Sqlite_db db_{dir_.path()};
};

TEST_F(MissingFile, InitTouchesNoFile)
{
    EXPECT_FALSE(dir_.exists("ORVDevice.db"));
    EXPECT_FALSE(dir_.exists("ORVDevice_history.db"));
}

TEST_F(MissingFile, ConfigOperationsReportThroughTheirMessageAndNeutralResult)
{
    std::string value = "unchanged";
    bool set = true;
    const std::string printed = stdout_of([&] {
        value = db_.ConfigGetKey("kestrim7_port");
        set = db_.ConfigSetKey("kestrim7_port", "/dev/ttyS1");
    });
    EXPECT_EQ(value, "");
    EXPECT_FALSE(set);
    EXPECT_EQ(printed,
              "GetConfigKey: odb::exceptionunable to open database file\n"
              "SetConfigKey: odb::exceptionunable to open database file\n");
    EXPECT_FALSE(dir_.exists("ORVDevice.db"));
}

TEST_F(MissingFile, AFileThatAppearsLaterIsUsedByTheNextOperation)
{
    stdout_of([&] { db_.ConfigGetKey("kestrim7_port"); });
    ASSERT_TRUE(orm::create_schema_file(dir_.file("ORVDevice.db")));
    EXPECT_TRUE(db_.ConfigSetKey("kestrim7_port", "/dev/ttyS1"));
    EXPECT_EQ(db_.ConfigGetKey("kestrim7_port"), "/dev/ttyS1");
}

TEST_F(MissingFile, AFileWithoutTablesIsReportedAsADatabaseError)
{
    ASSERT_TRUE(orm::create_schema_file(dir_.file("ORVDevice.db")));
    {
        SQLite::Database raw(dir_.file("ORVDevice.db"), SQLite::OPEN_READWRITE);
        ASSERT_TRUE(orm::drop_schema(raw));
    }
    std::string value = "unchanged";
    EXPECT_EQ(stdout_of([&] { value = db_.ConfigGetKey("kestrim7_port"); }),
              "GetConfigKey: odb::exceptionno such table: config\n");
    EXPECT_EQ(value, "");
}

}  // namespace
