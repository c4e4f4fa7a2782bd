// The facade while another program of the unit holds locks on ORVDevice.db:
// the sqlite3 shell in a process of its own takes them and says when it holds
// them. Times are checked only against generous bounds around the 1 s
// busy time-out.
#include "kestrim7/sqlite/orvdevice_db.h"

#include "tests/kestrim7/sqlite/db_fixture.h"
#include "tests/support/db_lock_holder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough to see that an operation is still waiting, well within the bound.
constexpr auto kShortHold = 300ms;
// An operation that gives up at once takes less than this; one that waits
// its bound, more than kWaited.
constexpr auto kAtOnce = 500ms;
constexpr auto kWaited = 800ms;

std::chrono::milliseconds taken(const std::function<void()>& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Thirty alarms on two devices; the config key "SUIP" is set.
class OtherProgram : public UnitDatabase {
protected:
    void SetUp() override
    {
        UnitDatabase::SetUp();
        for (int i = 1; i <= 2; ++i) {
            orvdevice_device d;
            d.device_name = "device " + std::to_string(i);
            db_.DeviceAddEvent(d);
        }
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
             "INSERT INTO alert (data_id, level, signal_name, signal_id, subject, signal_index, status, end_status) "
             "SELECT 1 + i % 2, 1, 's', 'id', 'subject', 1, 0, 0 FROM n");
        exec("INSERT INTO config (key, value) VALUES ('SUIP', '10.20.0.8')");
        other_ = std::make_unique<testsupport::DbLockHolder>(dir_.file("ORVDevice.db"));
    }

    // The other program's own write, left open by begin_write().
    bool begin_other_write() { return other_->begin_write("INSERT INTO config (key, value) VALUES ('other', 'x')"); }

    std::unique_ptr<testsupport::DbLockHolder> other_;
};

struct WaitCase {
    const char* name;
    bool exclusive;                          // else the other program is in the middle of a write
    std::function<bool(Sqlite_db&)> done;    // runs the operation; true when its result is right
    const char* stored;                      // SQL counting the rows it must have left; 1 expected
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class ShortLock : public OtherProgram, public ::testing::WithParamInterface<WaitCase> {};

// The lock is released within the bound: the operation waits for it and
// then does its work, and the other program's write is kept as well.
TEST_P(ShortLock, OperationWaitsAndSucceeds)
{
    ASSERT_TRUE(GetParam().exclusive ? other_->hold_exclusive() : begin_other_write());
    ::testing::internal::CaptureStdout();
    auto op = std::async(std::launch::async, [&] { return GetParam().done(db_); });
    EXPECT_EQ(op.wait_for(kShortHold), std::future_status::timeout) << "did not wait for the lock";
    ASSERT_TRUE(other_->release());
    EXPECT_TRUE(op.get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    if (GetParam().stored) {
        EXPECT_EQ(scalar(GetParam().stored), 1);
    }
    if (!GetParam().exclusive) {
        EXPECT_EQ(scalar("SELECT count(*) FROM config WHERE key='other'"), 1);
    }
}

const WaitCase kWaits[] = {
    {"AlarmListUnderExclusiveLock", true,
     [](Sqlite_db& db) { return db.AlertGetAllNum() == 30 && db.AlertGetList(0, 9).size() == 9; }, nullptr},
    {"ConfigWriteUnderExclusiveLock", true, [](Sqlite_db& db) { return db.ConfigSetKey("kestrim7_light", "64"); },
     "SELECT count(*) FROM config WHERE key='kestrim7_light' AND value='64'"},
    {"ConfigWriteDuringAnotherWrite", false, [](Sqlite_db& db) { return db.ConfigSetKey("SUIP", "10.20.0.9"); },
     "SELECT count(*) FROM config WHERE key='SUIP' AND value='10.20.0.9'"},
    {"NewKeyReadDuringAnotherWrite", false, [](Sqlite_db& db) { return db.ConfigGetKey("SUId").empty(); },
     "SELECT count(*) FROM config WHERE key='SUId' AND value=''"},
    {"DeviceAddDuringAnotherWrite", false,
     [](Sqlite_db& db) {
         orvdevice_device d;
         d.device_name = "added";
         db.DeviceAddEvent(d);
         return d.id != 0;
     },
     "SELECT count(*) FROM device WHERE device_name='added'"},
};

INSTANTIATE_TEST_SUITE_P(Locks, ShortLock, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtherProgram, ReadsGoOnWhileAnotherProgramWrites)
{
    ASSERT_TRUE(begin_other_write());
    std::string printed;
    const auto time = taken([&] {
        printed = stdout_of([&] {
            EXPECT_EQ(db_.ConfigGetKey("SUIP"), "10.20.0.8");
            EXPECT_EQ(db_.AlertGetAllNum(), 30u);
        });
    });
    EXPECT_EQ(printed, "");
    EXPECT_LT(time, kAtOnce);
    ASSERT_TRUE(other_->release());
}

// A screen action of a dozen operations: two counts, one page and a device
// name per row, as the alarm list key asked them before its names came in one
// read (DeviceGetNames). Any caller may still run such a sequence.
void dozen_operations(Sqlite_db& db)
{
    EXPECT_EQ(db.AlertGetAllNum(), 0u);
    EXPECT_EQ(db.AlertGetAllNum(), 0u);
    EXPECT_TRUE(db.AlertGetList(0, 9).empty());
    for (int row = 0; row < 9; ++row) EXPECT_EQ(db.DeviceGetName(1 + row % 2), "");
}

std::string repeated(const std::string& line, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

// A lock held past the bound: the first operation waits its bound and every
// operation fails as before (message, neutral result), but the caller is free
// again after about one bound for the whole screen action, not one for each.
TEST_F(OtherProgram, LongLockCostsAScreenActionAboutOneBound)
{
    ASSERT_TRUE(other_->hold_exclusive());
    std::chrono::milliseconds first{}, rest{};
    ::testing::internal::CaptureStdout();
    auto op = std::async(std::launch::async, [&] {
        first = taken([&] { EXPECT_EQ(db_.AlertGetAllNum(), 0u); });
        rest = taken([&] { dozen_operations(db_); });
    });
    ASSERT_EQ(op.wait_for(10s), std::future_status::ready) << "still waiting while the lock is held";
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_GT(first, kWaited);
    EXPECT_LT(rest, 3s) << "twelve operations, each with the bound, would take twelve seconds";
    const std::string locked = "database is locked\n";
    EXPECT_EQ(printed, repeated("AlertGetAllNum: std::exception" + locked, 3) + "AlertGetList: odb::exception" +
                           locked + repeated("DeviceGetName: odb::exception " + locked, 9));

    ASSERT_TRUE(other_->release());
    EXPECT_EQ(db_.AlertGetAllNum(), 30u);
}

// A page's batch read against a lock held past the bound: the message once,
// "" for what could not be read, and the other program's rows kept.
struct BatchLockCase {
    const char* name;
    bool exclusive;  // else the other program is in the middle of a write
    std::function<std::vector<std::string>(Sqlite_db&)> read;
    std::vector<std::string> values;
    std::string printed;
};

void PrintTo(const BatchLockCase& c, std::ostream* os) { *os << c.name; }

class BatchUnderLongLock : public OtherProgram, public ::testing::WithParamInterface<BatchLockCase> {};

TEST_P(BatchUnderLongLock, PrintsOnceAndGivesEmptyForWhatItCouldNotRead)
{
    const BatchLockCase& c = GetParam();
    ASSERT_TRUE(c.exclusive ? other_->hold_exclusive() : begin_other_write());
    std::vector<std::string> values;
    const std::string printed = stdout_of([&] { values = c.read(db_); });
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(printed, c.printed);
    ASSERT_TRUE(other_->release());
    EXPECT_EQ(scalar("SELECT count(*) FROM config WHERE key IN ('new', 'SUId')"), 0) << "nothing half-created";
}

const BatchLockCase kBatchLocks[] = {
    {"KeysUnderExclusiveLock", true, [](Sqlite_db& db) { return db.ConfigGetKeys({"SUIP", "new", "SUId"}); },
     {"", "", ""}, "GetConfigKey: odb::exceptiondatabase is locked\n"},
    // The present key was read before the missing ones' write gave up.
    {"MissingKeysDuringAnotherWrite", false,
     [](Sqlite_db& db) { return db.ConfigGetKeys({"new", "SUIP", "SUId"}); }, {"", "10.20.0.8", ""},
     "GetConfigKey: odb::exceptiondatabase is locked\n"},
    {"DeviceNamesUnderExclusiveLock", true, [](Sqlite_db& db) { return db.DeviceGetNames({1, 2, 1}); },
     {"", "", ""}, "DeviceGetName: odb::exception database is locked\n"},
};

INSTANTIATE_TEST_SUITE_P(Locks, BatchUnderLongLock, ::testing::ValuesIn(kBatchLocks),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes against a lock held past the bound fail and say so; nothing of
// theirs is stored, and the other program's write is kept.
TEST_F(OtherProgram, WritesDuringALongWriteFailCleanly)
{
    ASSERT_TRUE(begin_other_write());
    bool set = true;
    orvdevice_device d;
    d.device_name = "lost";
    std::string printed;
    const auto time = taken([&] {
        printed = stdout_of([&] {
            set = db_.ConfigSetKey("SUIP", "10.20.0.9");
            db_.DeviceAddEvent(d);
        });
    });
    EXPECT_FALSE(set);
    EXPECT_EQ(d.id, 0u);
    EXPECT_LT(time, 3s) << "five attempts, each with the bound, would take five seconds";
    const std::string locked = "database is locked\n";
    EXPECT_EQ(printed,
              "SetConfigKey: odb::exception" + locked + repeated("ProtocolAddEvent odb::exception:" + locked, 4));

    ASSERT_TRUE(other_->release());
    EXPECT_EQ(text("SELECT value FROM config WHERE key='SUIP'"), "10.20.0.8");
    EXPECT_EQ(scalar("SELECT count(*) FROM device WHERE device_name='lost'"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM config WHERE key='other'"), 1);
}

// A write whose COMMIT another program's read keeps out past the bound is
// rolled back, and the next write goes through once the reader has gone.
TEST_F(OtherProgram, ACommitRefusedForAReaderRollsBackAndTheNextWriteGoesThrough)
{
    ASSERT_TRUE(other_->hold_read());
    bool set = true;
    const std::string printed = stdout_of([&] { set = db_.ConfigSetKey("SUIP", "10.20.0.9"); });
    EXPECT_FALSE(set);
    EXPECT_EQ(printed, "SetConfigKey: odb::exceptiondatabase is locked\n");
    ASSERT_TRUE(other_->release());
    EXPECT_EQ(text("SELECT value FROM config WHERE key='SUIP'"), "10.20.0.8");

    EXPECT_TRUE(db_.ConfigSetKey("SUIP", "10.20.0.10"));
    EXPECT_EQ(text("SELECT value FROM config WHERE key='SUIP'"), "10.20.0.10");
    EXPECT_EQ(db_.ConfigGetKey("SUIP"), "10.20.0.10");
}

// The give-up window on the test's clock.
class GiveUpWindow : public OtherProgram {
protected:
    void SetUp() override
    {
        OtherProgram::SetUp();
        ASSERT_TRUE(other_->hold_exclusive());
        EXPECT_GT(count_time(), kWaited) << "the first operation waits its bound";
    }

    // Time AlertGetAllNum takes, its console line dropped.
    std::chrono::milliseconds count_time()
    {
        std::chrono::milliseconds time{};
        stdout_of([&] { time = taken([&] { db_.AlertGetAllNum(); }); });
        return time;
    }
};

TEST_F(GiveUpWindow, LastsOneSecondFromTheGiveUp)
{
    now_ += 999ms;
    EXPECT_LT(count_time(), kAtOnce);
    now_ += 1ms;
    EXPECT_GT(count_time(), kWaited) << "past the window an operation waits again";
    now_ += 500ms;
    EXPECT_LT(count_time(), kAtOnce) << "that give-up opened a window of its own";
}

TEST_F(GiveUpWindow, QuickRefusalsDoNotStretchIt)
{
    for (int i = 0; i < 3; ++i) {
        now_ += 300ms;
        EXPECT_LT(count_time(), kAtOnce);
    }
    now_ += 300ms;
    EXPECT_GT(count_time(), kWaited) << "1.2 s after the give-up that waited";
}

TEST_F(GiveUpWindow, EndsWhenAnOperationGoesThrough)
{
    now_ += 100ms;
    ASSERT_TRUE(other_->release());
    EXPECT_EQ(db_.AlertGetAllNum(), 30u) << "within the window, a lock that has gone is not a failure";

    ASSERT_TRUE(other_->hold_exclusive());
    ::testing::internal::CaptureStdout();
    auto op = std::async(std::launch::async, [&] { return db_.AlertGetAllNum(); });
    EXPECT_EQ(op.wait_for(kShortHold), std::future_status::timeout) << "a new lock is waited for again";
    ASSERT_TRUE(other_->release());
    EXPECT_EQ(op.get(), 30u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
