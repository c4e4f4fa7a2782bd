#include "kestrim7/sqlite/orvdevice_db.h"

#include "tests/kestrim7/sqlite/db_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Reduces rows to their ids in the order returned, so one comparison checks both the selection and
// the sorting.
template <class Record>
std::vector<std::uint32_t> ids(const std::vector<boost::shared_ptr<Record>>& rows)
{
    std::vector<std::uint32_t> out;
    for (const auto& r : rows) out.push_back(r->id);
    return out;
}

// The end is tested after the push and before the step, so `to` is included, equal ends give one
// id, and counting down to 0 stops before the unsigned value could wrap. For example, range(20,
// 12) gives the nine ids 20, 19 and so on to 12.
std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to)  // inclusive, either direction
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = from;; from < to ? ++i : --i) {
        out.push_back(i);
        if (i == to) break;
    }
    return out;
}

using ConfigStore = UnitDatabase;

TEST_F(ConfigStore, ReadingAMissingKeyCreatesItEmpty)
{
    std::string first, second;
    const std::string printed = stdout_of([&] {
        first = db_.ConfigGetKey("kestrim7_port");
        // The second read must find the row the first one made; the count of 1 below shows that it
        // adds no other.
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
    // The table is empty, so these rows get the ids 1, 2 and 3 in the order listed. The checks
    // below address them by id, as the key alone can't tell the first two apart.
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
    // Changed over the raw connection, so the facade sees the new value only if it reads the file
    // again and doesn't answer from memory.
    exec("UPDATE config SET value='/dev/ttyS3' WHERE key='kestrim7_port'");
    EXPECT_EQ(db_.ConfigGetKey("kestrim7_port"), "/dev/ttyS3");
}

TEST_F(ConfigStore, ConcurrentCallersAreSerialised)
{
    // Two screens' worth of callers on one connection: without the mutex
    // their transactions would nest and fail.
    auto writer = [this](const std::string& key) {
        // Each thread writes and reads just its own key, so the value read back must be the one
        // set a moment before, whatever the other thread does.
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(db_.ConfigSetKey(key, std::to_string(i)));
            EXPECT_EQ(db_.ConfigGetKey(key), std::to_string(i));
        }
    };
    std::thread a(writer, "kestrim7_time");
    std::thread b(writer, "kestrim7_light");
    a.join();
    b.join();
    // Two keys with fifty writes each still leave one row per key.
    EXPECT_EQ(scalar("SELECT count(*) FROM config"), 2);
}

// A page's keys read together give what reading them one by one gives, on
// a file set up the same way: the same values and the same rows afterwards.
struct BatchCase {
    const char* name;
    const char* rows;  // INSERT into config before the read; nullptr for none
    std::vector<std::string> keys;
    std::vector<std::string> values;
    const char* table_after;  // key=value of every row in id order
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class ConfigBatch : public ConfigStore, public ::testing::WithParamInterface<BatchCase> {
protected:
    static std::string table(SQLite::Database& db)
    {
        return db.execAndGet("SELECT coalesce(group_concat(key || '=' || value, ','), '') FROM "
                             "(SELECT key, value FROM config ORDER BY id)")
            .getString();
    }
};

TEST_P(ConfigBatch, GivesWhatSingleReadsGive)
{
    const BatchCase& c = GetParam();
    if (c.rows) exec(c.rows);
    std::vector<std::string> batch;
    EXPECT_EQ(stdout_of([&] { batch = db_.ConfigGetKeys(c.keys); }), "");
    EXPECT_EQ(batch, c.values);
    EXPECT_EQ(table(*raw_), c.table_after) << "seen from a second connection";

    testsupport::TempDir single_dir;
    std::string error;
    ASSERT_TRUE(orm::create_schema_file(single_dir.file("ORVDevice.db"), &error)) << error;
    SQLite::Database single_raw(single_dir.file("ORVDevice.db"), SQLite::OPEN_READWRITE);
    if (c.rows) single_raw.exec(c.rows);
    Sqlite_db single(single_dir.path());
    single.Init();
    std::vector<std::string> one_by_one;
    for (const std::string& key : c.keys) one_by_one.push_back(single.ConfigGetKey(key));
    EXPECT_EQ(one_by_one, batch);
    EXPECT_EQ(table(single_raw), table(*raw_));
}

const BatchCase kBatches[] = {
    {"AllPresentInTheOrderAsked", "INSERT INTO config (key, value) VALUES ('a', '1'), ('b', '2'), ('c', '3')",
     {"c", "a", "b"}, {"3", "1", "2"}, "a=1,b=2,c=3"},
    {"MissingOnesCreatedEmptyAfterThePresent", "INSERT INTO config (key, value) VALUES ('a', '1')",
     {"x", "a", "y"}, {"", "1", ""}, "a=1,x=,y="},
    {"KeyAskedTwiceCreatedOnce", "INSERT INTO config (key, value) VALUES ('a', '1')", {"x", "a", "x", "a"},
     {"", "1", "", "1"}, "a=1,x="},
    {"DuplicatedRowsGiveTheFirst", "INSERT INTO config (key, value) VALUES ('b', 'first'), ('b', 'second')",
     {"b"}, {"first"}, "b=first,b=second"},
    {"NoKeys", nullptr, {}, {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Keys, ConfigBatch, ::testing::ValuesIn(kBatches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteDbBeforeInit, ReportsInsteadOfCrashing)
{
    testsupport::TempDir dir;
    // Init is left out on purpose here, unlike in the fixtures.
    Sqlite_db db(dir.path());
    std::string value = "unchanged";
    // The facade puts no separator between its prefix and the exception's text, which is why the
    // two run together in the expected line.
    EXPECT_EQ(stdout_of([&] { value = db.ConfigGetKey("kestrim7_port"); }),
              "GetConfigKey: std::exceptionSqlite_db used before Init\n");
    EXPECT_EQ(value, "");
}

// A facade on a folder without database files.
class MissingFile : public ::testing::Test {
protected:
    void SetUp() override { db_.Init(); }

    // Must stay above `db_`: members are built in the order of their declaration, and the
    // initialiser of `db_` needs the folder's path. They are destroyed in reverse, so the facade
    // goes before its folder.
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
    // Starts from a value the call can't return here, so an empty string afterwards proves that
    // the result was assigned.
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
    // A failed operation must not leave an empty database file behind, which a later operation
    // could open and then find without tables.
    EXPECT_FALSE(dir_.exists("ORVDevice.db"));
}

TEST_F(MissingFile, AFileThatAppearsLaterIsUsedByTheNextOperation)
{
    // Makes the facade fail once before the file exists; stdout_of keeps the expected message out
    // of the test's own output. The same facade must then work without a second Init.
    stdout_of([&] { db_.ConfigGetKey("kestrim7_port"); });
    ASSERT_TRUE(orm::create_schema_file(dir_.file("ORVDevice.db")));
    EXPECT_TRUE(db_.ConfigSetKey("kestrim7_port", "/dev/ttyS1"));
    EXPECT_EQ(db_.ConfigGetKey("kestrim7_port"), "/dev/ttyS1");
}

TEST_F(MissingFile, AFileWithoutTablesIsReportedAsADatabaseError)
{
    // Creating the schema and dropping it again leaves a valid database file without the tables.
    // Opening it succeeds, and the error comes from the query. The inner block closes the raw
    // connection before the facade is used.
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

// ---- devices and alarms ---------------------------------------------------

// Twelve devices (ids 1 to 12, model "modbus" for the odd ids) and twenty
// alarms (ids 1 to 20): enough for two pages of nine, with a short last page.
class Paging : public UnitDatabase {
protected:
    void SetUp() override
    {
        // The base class creates the files and calls Init, so it has to run before the first
        // insert.
        UnitDatabase::SetUp();
        for (int i = 1; i <= 12; ++i) {
            orvdevice_device d;
            // Odd ids get "modbus", which makes six of the twelve devices: 1, 3, 5, 7, 9 and 11.
            d.model = i % 2 ? "modbus" : "snmp";
            d.device_name = "device " + std::to_string(i);
            db_.DeviceAddEvent(d);
        }
        // The recursive query counts i from 1 to 20 and inserts one alarm for each, so data_id
        // equals the id in this empty table. The time columns aren't named and stay NULL.
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
             "INSERT INTO alert (data_id, level, signal_name, signal_id, subject, signal_index, status, end_status) "
             "SELECT i, 1, 's', 'id', 'subject', 1, 0, 0 FROM n");
    }
};

// One offset and length, used for both lists. The devices start from the lowest id and the alarms
// from the highest, so the same page holds different ids.
struct ListCase {
    const char* name;
    int offset;
    int len;
    std::vector<std::uint32_t> devices;  // DeviceGetList, ascending
    std::vector<std::uint32_t> alerts;   // AlertGetList, descending
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListPage : public Paging, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListPage, SkipsOffsetAndTakesAtMostLen)
{
    EXPECT_EQ(ids(db_.DeviceGetList(GetParam().offset, GetParam().len)), GetParam().devices);
    EXPECT_EQ(ids(db_.AlertGetList(GetParam().offset, GetParam().len)), GetParam().alerts);
}

// With offset 9 and length 9 the devices have only 10 to 12 left, while the alarms skip 20 to 12
// and give 11 down to 3. A negative offset counts as 0. A negative length takes all that is left,
// so offset 10 gives devices 11 and 12 and alarms 10 down to 1. A length of 0 gives nothing.
const ListCase kLists[] = {
    {"FirstPage", 0, 9, range(1, 9), range(20, 12)},
    {"SecondPage", 9, 9, range(10, 12), range(11, 3)},
    {"PastTheEnd", 27, 9, {}, {}},
    {"NegativeOffsetIsZero", -5, 3, range(1, 3), range(20, 18)},
    {"NegativeLenIsNoLimit", 10, -1, range(11, 12), range(10, 1)},
    {"ZeroLen", 0, 0, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Lists, ListPage, ::testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

// Expected results for one zero-based position. An id of 0 stands for no row, which is unambiguous
// because the ids in these tables start at 1.
struct LineCase {
    const char* name;
    std::uint32_t index;
    std::uint32_t device;      // DeviceGetLineId, ascending
    std::uint32_t alert;       // AlertGetLineId, ascending
    std::uint32_t alert_data;  // AlertGetLineData, descending; 0: none
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LinePosition : public Paging, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LinePosition, PicksTheRowAtThePositionOrNone)
{
    EXPECT_EQ(db_.DeviceGetLineId(GetParam().index), GetParam().device);
    EXPECT_EQ(db_.AlertGetLineId(GetParam().index), GetParam().alert);
    // AlertGetLineData returns a list and not an id, so the 0 for no row becomes an empty list
    // here.
    const std::vector<std::uint32_t> data =
        GetParam().alert_data ? std::vector<std::uint32_t>{GetParam().alert_data} : std::vector<std::uint32_t>{};
    EXPECT_EQ(ids(db_.AlertGetLineData(GetParam().index)), data);
}

// Position 11 is the twelfth row: id 12 counting up, but alarm 20 - 11 = 9 counting down. Position
// 19 is past the twelve devices yet still holds the last alarm. The largest 32-bit value is what
// -1 becomes as unsigned; it must find nothing and not end up at the first row.
const LineCase kLines[] = {
    {"First", 0, 1, 1, 20},
    {"RowThreeOfPageTwo", 11, 12, 12, 9},
    {"LastAlarm", 19, 0, 20, 1},
    {"AtTheAlarmCount", 20, 0, 0, 0},
    {"UnsignedMinusOne", 4294967295u, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Lines, LinePosition, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Paging, CountsAndModelSelection)
{
    EXPECT_EQ(db_.DeviceGetAllNum(), 12u);
    EXPECT_EQ(db_.AlertGetAllNum(), 20u);
    EXPECT_EQ(db_.DeviceGetProtoNum("modbus"), 6u);
    EXPECT_EQ(db_.DeviceGetProtoNum("can"), 0u);
    auto modbus = ids(db_.DeviceGetProtoData("modbus"));
    // Sorted first, so the test checks which devices are selected and doesn't depend on their
    // order.
    std::sort(modbus.begin(), modbus.end());
    EXPECT_EQ(modbus, (std::vector<std::uint32_t>{1, 3, 5, 7, 9, 11}));
    EXPECT_TRUE(db_.DeviceGetProtoData("can").empty());
}

TEST_F(Paging, RemovingAMissingIdSucceedsAndRemovesNothing)
{
    EXPECT_EQ(stdout_of([&] {
                  // Deleting an id that doesn't exist counts as success and prints nothing; false
                  // is kept for a failed operation.
                  EXPECT_TRUE(db_.DeviceRemoveEvent(99));
                  EXPECT_TRUE(db_.AlertRemoveEvent(99));
              }),
              "");
    EXPECT_EQ(db_.DeviceGetAllNum(), 12u);
    EXPECT_EQ(db_.AlertGetAllNum(), 20u);

    EXPECT_TRUE(db_.DeviceRemoveEvent(5));
    EXPECT_TRUE(db_.AlertRemoveEvent(20));
    // Positions close up after a removal: the ids are now 1, 2, 3, 4, 6 and so on, so position 4
    // holds id 6.
    EXPECT_EQ(db_.DeviceGetLineId(4), 6u);
    EXPECT_EQ(ids(db_.AlertGetLineData(0)), std::vector<std::uint32_t>{19});
}

TEST_F(Paging, DeviceCountIsHeldInSixteenBits)
{
    // One statement adds 65524 rows to the 12 of the fixture, which makes 65536, one more than
    // sixteen bits can hold. The columns are all spelled out with empty or zero values, and the
    // model "bulk" sets these rows apart from the fixture's.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65524) "
         "INSERT INTO device (dev_type, port, model, extra_para, threshold_setting, added_by, device_id, rid, "
         "device_vendor, batch_no, data_id, device_name, name, is_uploadB, auth_password, bind_door_user, "
         "SO_OutputCapacity, SO_OutputUnit, SDoorAuthData, door_config) "
         "SELECT '', 0, 'bulk', '', '', '', '', '', '', '', 0, '', '', 0, '', '', '', '', '', '' FROM n");
    ASSERT_EQ(scalar("SELECT count(*) FROM device"), 65536);
    // 65536 modulo 65536 is 0, so a full table of this size reports no devices. The count by model
    // stays below the limit and comes back whole.
    EXPECT_EQ(db_.DeviceGetAllNum(), 0u);
    EXPECT_EQ(db_.DeviceGetProtoNum("bulk"), 65524u);
}

using DeviceWrites = UnitDatabase;

// Gives every column a value that is neither empty nor zero, and no two text columns or two number
// columns share one. A column that is dropped or swapped with another of its kind therefore shows
// up in expect_same.
orvdevice_device full_device()
{
    orvdevice_device d;
    d.id = 7;
    d.dev_type = "rectifier";
    d.port = 3;
    d.model = "modbus";
    d.extra_para = "{\"addr\":1}";
    d.threshold_setting = "t";
    d.added_by = "admin";
    d.device_id = "00001";
    d.rid = "r1";
    d.device_vendor = "vendor";
    d.batch_no = "b1";
    d.data_id = 42;
    d.device_name = std::string(200, 'x');  // declared varchar(128): SQLite keeps it whole
    d.name = "name";
    d.is_uploadB = 1;
    d.auth_password = "pw";
    d.bind_door_user = "u";
    d.SO_OutputCapacity = "10";
    d.SO_OutputUnit = "kW";
    d.SDoorAuthData = "auth";
    d.door_config = "door";
    return d;
}

// Compares all 21 columns at once through tuples of references, without copying the records. Both
// lists must name the columns in the same order, and a new column has to be added to both or it
// goes unchecked.
void expect_same(const orvdevice_device& a, const orvdevice_device& b)
{
    EXPECT_EQ(std::tie(a.id, a.dev_type, a.port, a.model, a.extra_para, a.threshold_setting, a.added_by, a.device_id,
                       a.rid, a.device_vendor, a.batch_no, a.data_id, a.device_name, a.name, a.is_uploadB,
                       a.auth_password, a.bind_door_user, a.SO_OutputCapacity, a.SO_OutputUnit, a.SDoorAuthData,
                       a.door_config),
              std::tie(b.id, b.dev_type, b.port, b.model, b.extra_para, b.threshold_setting, b.added_by, b.device_id,
                       b.rid, b.device_vendor, b.batch_no, b.data_id, b.device_name, b.name, b.is_uploadB,
                       b.auth_password, b.bind_door_user, b.SO_OutputCapacity, b.SO_OutputUnit, b.SDoorAuthData,
                       b.door_config));
}

TEST_F(DeviceWrites, InsertIgnoresTheIdAndKeepsEveryColumnWhole)
{
    // Takes id 10 beforehand, so the next id given out is 11. This differs from the 7 in the
    // record, which shows that the record's own id is not used.
    exec("INSERT INTO device (id, dev_type, port, model, extra_para, threshold_setting, added_by, device_id, rid, "
         "device_vendor, batch_no, data_id, device_name, name, is_uploadB, auth_password, bind_door_user, "
         "SO_OutputCapacity, SO_OutputUnit, SDoorAuthData, door_config) "
         "VALUES (10, '', 0, '', '', '', '', '', '', '', '', 0, '', '', 0, '', '', '', '', '', '')");
    orvdevice_device d = full_device();
    EXPECT_EQ(stdout_of([&] { db_.DeviceAddEvent(d); }), "");
    EXPECT_EQ(d.id, 11u);

    // Offset 1 skips the row with id 10 and leaves only the new one.
    const auto rows = db_.DeviceGetList(1, 9);
    ASSERT_EQ(rows.size(), 1u);
    // The insert has already put 11 into `d`, so the ids are compared as well.
    expect_same(*rows[0], d);
    EXPECT_EQ(db_.DeviceGetName(11), std::string(200, 'x'));
}

TEST_F(DeviceWrites, UpdateWritesEveryColumn)
{
    orvdevice_device d;
    db_.DeviceAddEvent(d);
    orvdevice_device changed = full_device();
    // Without the id of the stored row the update would look for id 7, which doesn't exist. Apart
    // from the id, the values differ from the defaults stored before.
    changed.id = d.id;
    db_.DeviceUpdateEvent(changed);
    const auto rows = db_.DeviceGetList(0, 9);
    ASSERT_EQ(rows.size(), 1u);
    expect_same(*rows[0], changed);
}

TEST_F(DeviceWrites, UpdateOfAMissingIdFailsFourTimesAndChangesNothing)
{
    orvdevice_device d = full_device();
    // Puts one real row in the table, so the last check can also show that the failed update did
    // not land on another device.
    db_.DeviceAddEvent(d);
    orvdevice_device missing = full_device();
    missing.id = 99;
    missing.device_name = "ghost";
    const std::string line = "ProtocolUpdateEvent odb::exception:object not persistent\n";
    // The operation makes four attempts and prints one line for each, also for an error that
    // trying again can't cure.
    EXPECT_EQ(stdout_of([&] { db_.DeviceUpdateEvent(missing); }), line + line + line + line);
    EXPECT_EQ(scalar("SELECT count(*) FROM device WHERE device_name='ghost'"), 0);
}

TEST_F(DeviceWrites, InsertIntoALockedFileFailsFourTimesWithoutARow)
{
    // The raw connection holds the whole file locked until the ROLLBACK, so no attempt of the
    // facade can write. The test never moves `now_`, so no time passes on the clock of the give-up
    // window during the attempts.
    exec("BEGIN EXCLUSIVE");
    orvdevice_device d;
    const std::string line = "ProtocolAddEvent odb::exception:database is locked\n";
    EXPECT_EQ(stdout_of([&] { db_.DeviceAddEvent(d); }), line + line + line + line);
    exec("ROLLBACK");
    EXPECT_EQ(scalar("SELECT count(*) FROM device"), 0);
}

// A deferred foreign key (checked only because the handle turns them on)
// lets the insert pass and fails the commit.
TEST_F(DeviceWrites, InsertWhoseCommitFailsLeavesTheIdAsItWas)
{
    // The test relies on the first schema statement being the one that creates the device table,
    // as that is the table dropped next.
    const std::string create = orm::schema_create_statements()[0];
    exec("DROP TABLE device");
    // Cuts off the last character, the closing bracket of the column list, to append the foreign
    // key, and then closes the list again. This works only while the statement ends in that
    // bracket with nothing after it.
    exec(create.substr(0, create.size() - 1) +
         ",\n  FOREIGN KEY (\"data_id\") REFERENCES \"alert\" (\"id\") DEFERRABLE INITIALLY DEFERRED)");
    orvdevice_device d;
    d.id = 7;
    // The alert table is empty, so no alarm 5 exists. As the key is deferred, SQLite accepts the
    // row and raises the error at the commit.
    d.data_id = 5;
    const std::string line = "ProtocolAddEvent odb::exception:FOREIGN KEY constraint failed\n";
    EXPECT_EQ(stdout_of([&] { db_.DeviceAddEvent(d); }), line + line + line + line);
    // An id belongs in the record only once the commit has succeeded, so a caller never holds the
    // id of a row that was rolled back.
    EXPECT_EQ(d.id, 7u);
    EXPECT_EQ(scalar("SELECT count(*) FROM device"), 0);
}

TEST_F(DeviceWrites, NameOfAMissingDeviceIsEmptyAndSilent)
{
    std::string name = "unchanged";
    // A device that isn't there is no error, in contrast to a file that can't be opened: the name
    // is just as empty, but nothing is printed.
    EXPECT_EQ(stdout_of([&] { name = db_.DeviceGetName(3); }), "");
    EXPECT_EQ(name, "");
}

TEST_F(DeviceWrites, NamesOfAPageAreGivenInTheOrderAskedAndEmptyForMissingIds)
{
    for (const char* name : {"pump", "door"}) {
        orvdevice_device d;
        d.device_name = name;
        db_.DeviceAddEvent(d);
    }
    std::vector<std::string> names;
    EXPECT_EQ(stdout_of([&] { names = db_.DeviceGetNames({2, 9, 1, 2, 0}); }), "");
    EXPECT_EQ(names, (std::vector<std::string>{"door", "", "pump", "door", ""}));
    for (std::uint32_t id : {1u, 2u, 9u}) EXPECT_EQ(db_.DeviceGetNames({id}).front(), db_.DeviceGetName(id));
    EXPECT_TRUE(db_.DeviceGetNames({}).empty());
}

// Every operation on a folder without "ORVDevice.db": its first message
// with SQLite's text, and its neutral result.
struct MissingCase {
    const char* name;
    std::function<bool(Sqlite_db&)> neutral;  // runs the operation, true when the result is neutral
    std::string printed;
    // Selects the stream that must carry the message; the other one must stay empty.
    bool to_stderr;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingFileOperation : public MissingFile, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFileOperation, PrintsItsMessageAndReturnsTheNeutralResult)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures are read back before the first check, so a failure message from the test can't
    // end up in the captured text.
    const bool neutral = GetParam().neutral(db_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(neutral);
    EXPECT_EQ(GetParam().to_stderr ? err : out, GetParam().printed);
    EXPECT_EQ(GetParam().to_stderr ? out : err, "");
}

// Must be defined before kMissing, which joins it into its texts: objects like these in one file
// are set up in the order of their definition.
const std::string kNoFile = "unable to open database file\n";

const MissingCase kMissing[] = {
    {"DeviceAddEvent",
     [](Sqlite_db& db) {
         orvdevice_device d;
         db.DeviceAddEvent(d);
         // The record's id must still be 0 after the failed insert.
         return d.id == 0;
     },
     "ProtocolAddEvent odb::exception:" + kNoFile + "ProtocolAddEvent odb::exception:" + kNoFile +
         "ProtocolAddEvent odb::exception:" + kNoFile + "ProtocolAddEvent odb::exception:" + kNoFile,
     false},
    {"DeviceUpdateEvent",
     [](Sqlite_db& db) {
         orvdevice_device d;
         db.DeviceUpdateEvent(d);
         // There is no result to judge for an update, so this case rests on the printed lines
         // alone.
         return true;
     },
     "ProtocolUpdateEvent odb::exception:" + kNoFile + "ProtocolUpdateEvent odb::exception:" + kNoFile +
         "ProtocolUpdateEvent odb::exception:" + kNoFile + "ProtocolUpdateEvent odb::exception:" + kNoFile,
     false},
    {"DeviceGetName", [](Sqlite_db& db) { return db.DeviceGetName(1).empty(); },
     "DeviceGetName: odb::exception " + kNoFile, false},
    {"DeviceGetNames",
     [](Sqlite_db& db) { return db.DeviceGetNames({1, 2}) == std::vector<std::string>{"", ""}; },
     "DeviceGetName: odb::exception " + kNoFile, false},
    {"ConfigGetKeys",
     [](Sqlite_db& db) { return db.ConfigGetKeys({"SUIP", "SUId"}) == std::vector<std::string>{"", ""}; },
     "GetConfigKey: odb::exception" + kNoFile, false},
    {"DeviceGetList", [](Sqlite_db& db) { return db.DeviceGetList(0, 9).empty(); },
     "ProtocolGetList: odb::exception" + kNoFile, false},
    {"DeviceRemoveEvent", [](Sqlite_db& db) { return !db.DeviceRemoveEvent(1); },
     "ProtocolRemoveEvent: std::exception" + kNoFile, false},
    {"DeviceGetAllNum", [](Sqlite_db& db) { return db.DeviceGetAllNum() == 0; },
     "ProtocolGetAllNum: std::exception" + kNoFile, false},
    {"DeviceGetProtoNum", [](Sqlite_db& db) { return db.DeviceGetProtoNum("modbus") == 0; },
     "ProtocolGetAllNum: std::exception" + kNoFile, false},
    {"DeviceGetProtoData", [](Sqlite_db& db) { return db.DeviceGetProtoData("modbus").empty(); },
     "ProtocolGetProtoData " + kNoFile, true},
    {"DeviceGetLineId", [](Sqlite_db& db) { return db.DeviceGetLineId(0) == 0; },
     "DeviceGetLineId: odb::exception - " + kNoFile, false},
    {"AlertGetList", [](Sqlite_db& db) { return db.AlertGetList(0, 9).empty(); },
     "AlertGetList: odb::exception" + kNoFile, false},
    {"AlertGetAllNum", [](Sqlite_db& db) { return db.AlertGetAllNum() == 0; },
     "AlertGetAllNum: std::exception" + kNoFile, false},
    {"AlertGetLineId", [](Sqlite_db& db) { return db.AlertGetLineId(0) == 0; },
     "AlertGetLineId: odb::exception - " + kNoFile, false},
    {"AlertGetLineData", [](Sqlite_db& db) { return db.AlertGetLineData(0).empty(); },
     "AlertGetLineData: odb::exception - " + kNoFile, false},
    {"AlertRemoveEvent", [](Sqlite_db& db) { return !db.AlertRemoveEvent(1); },
     "AlertRemoveEvent: std::exception" + kNoFile, false},
};

INSTANTIATE_TEST_SUITE_P(Operations, MissingFileOperation, ::testing::ValuesIn(kMissing),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
