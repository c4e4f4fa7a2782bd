/*
 * Checks how a device's communication status is read from a live Redis server, from the stored
 * entry to the returned code. One server is started for the whole suite; entries are written with
 * redis-cli, outside the code under test, and then judged through the status call. The server must
 * accept connections before anything is stored or judged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "utilities/utils_sys/utils_sys.h"

namespace {

// A real redis-server at the unit's cache address, 127.0.0.1:6379, which is
// free inside this binary's own network namespace. The process's CacheHelper
// connects to it at its first use.
class DeviceCommStatus : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new testsupport::TempDir();
        redis = new testsupport::Process({"redis-server", "--bind", "127.0.0.1", "--port", "6379", "--save", "",
                                          "--appendonly", "no", "--dir", dir->path()},
                                         dir->file("redis.log"));
        ASSERT_TRUE(testsupport::wait_for_tcp_port("127.0.0.1", 6379, std::chrono::seconds(10)));
    }
    static void TearDownTestSuite()
    {
        // The process object goes before the directory, because the server's working directory and
        // log lie inside it.
        delete redis;
        delete dir;
    }

    static void store(const std::string& key, const std::string& value)
    {
        // The shell sees key and value in single quotes, so a value with blanks stays one
        // argument, but neither may contain a single quote itself.
        const std::string command = "redis-cli -h 127.0.0.1 -p 6379 set '" + key + "' '" + value + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    static std::string seconds_ago(int seconds) { return std::to_string(std::time(nullptr) - seconds); }

    static testsupport::TempDir* dir;
    static testsupport::Process* redis;
};

testsupport::TempDir* DeviceCommStatus::dir = nullptr;
testsupport::Process* DeviceCommStatus::redis = nullptr;

TEST_F(DeviceCommStatus, JudgesTheStampUnderIdColonTime)
{
    // Against a limit of 30 seconds, ages of 0 and 100 are far enough from the edge that a second
    // passing between store and check changes nothing.
    store("12:time", seconds_ago(0));
    store("13:time", seconds_ago(100));
    store("14:time", "not a time");
    testing::internal::CaptureStdout();
    EXPECT_EQ(util_get_device_comm_status(12, 30), 0);
    EXPECT_EQ(util_get_device_comm_status(13, 30), 1);
    EXPECT_EQ(util_get_device_comm_status(14, 30), 5);
    EXPECT_EQ(util_get_device_comm_status(15, 30), 5);  // no entry at all
    testing::internal::GetCapturedStdout();
}

}  // namespace
