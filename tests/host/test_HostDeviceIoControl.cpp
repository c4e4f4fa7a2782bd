/*
 * Checks the answers of HostDeviceIoControl to device-signal and setting requests, and its
 * per-device lock flag. Tests about device signals write a JSON file into a temporary folder,
 * build a host on its path and go through request(), which turns the raw out area into an Answer
 * holding a result code, a byte count and a pointer to a Json::Value. That pointer is read while
 * the host is still in scope. Setting requests share the IoControl entry point but get text back,
 * so they use a helper of their own.
 */
#include "host/HostDeviceIoControl.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <cstring>
#include <ostream>

namespace {

// Entry 3 is a normal device, 4 an array where an object belongs, 12 an object without signals;
// there is no entry 5, which the table uses as the absent device.
constexpr const char* kDeviceData = R"({"3": {"temp": "21.5", "door": "0"}, "4": [1, 2], "12": {}})";

// One 803 request the way the controller makes it: an 8-byte out area.
struct Answer {
    int result;
    int bytes_returned;
    const Json::Value* value;
};

Answer request(HostDeviceIoControl& host, uint32_t id)
{
    // The zeroed area makes `value` null when a request writes nothing, and -1 is a count no
    // successful answer gives, so an untouched output shows.
    unsigned char out[8] = {};
    int bytes = -1;
    Answer a{};
    a.result = host.IoControl(id, ORV_IOCTL_DEVICE_SIGNALS, nullptr, 0, out, sizeof out, &bytes);
    a.bytes_returned = bytes;
    // The answer is a pointer stored as raw bytes; memcpy reads it out without assuming that a
    // char array is aligned for a pointer.
    std::memcpy(&a.value, out, sizeof a.value);
    return a;
}

struct Case {
    const char* name;
    const char* file_content;  // nullptr: the file does not exist
    bool no_file;              // the host was started without --device-data
    uint32_t id;
    int result;
};

// An empty object is still a device and succeeds, while a missing entry, a wrongly typed entry and
// an unreadable file have separate codes. Truncated JSON and valid JSON with an array at the top
// both count as malformed.
const Case kCases[] = {
    {"PresentDevice", kDeviceData, false, 3, HOST_IO_OK},
    {"PresentEmptyObject", kDeviceData, false, 12, HOST_IO_OK},
    {"AbsentDevice", kDeviceData, false, 5, HOST_IO_NO_SUCH_DEVICE},
    {"EntryNotAnObject", kDeviceData, false, 4, HOST_IO_MALFORMED},
    {"FileNotJson", "{\"3\": {\"temp\": ", false, 3, HOST_IO_MALFORMED},
    {"FileNotAnObject", "[{\"3\": {}}]", false, 3, HOST_IO_MALFORMED},
    {"EmptyFile", "", false, 3, HOST_IO_MALFORMED},
    {"MissingFile", nullptr, false, 3, HOST_IO_UNREADABLE},
    {"NoFileGiven", nullptr, true, 3, HOST_IO_NO_DATA_FILE},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing parameter is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceSignalsRequest : public ::testing::TestWithParam<Case> {};

TEST_P(DeviceSignalsRequest, AnswersFromTheFile)
{
    const Case& c = GetParam();
    testsupport::TempDir dir;
    std::string path = dir.file("device-data.json");
    if (c.file_content != nullptr) dir.write("device-data.json", c.file_content);
    HostDeviceIoControl host(2, c.no_file ? "" : path);

    const Answer a = request(host, c.id);
    // Must be fatal: the checks below dereference a pointer that is only expected on success.
    ASSERT_EQ(a.result, c.result);
    if (c.result == HOST_IO_OK) {
        EXPECT_EQ(a.bytes_returned, static_cast<int>(sizeof(void*)));
        ASSERT_NE(a.value, nullptr);
        EXPECT_TRUE(a.value->isObject());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DeviceSignalsRequest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostDeviceIoControl, AnswerCarriesTheDeviceSignals)
{
    testsupport::TempDir dir;
    HostDeviceIoControl host(1, dir.write("d.json", kDeviceData));
    const Answer a = request(host, 3);
    ASSERT_EQ(a.result, HOST_IO_OK);
    EXPECT_EQ((*a.value)["temp"].asString(), "21.5");
    EXPECT_EQ((*a.value)["door"].asString(), "0");
}

TEST(HostDeviceIoControl, RereadsTheFileOnEveryRequest)
{
    testsupport::TempDir dir;
    const std::string path = dir.write("d.json", R"({"3": {"temp": "1"}})");
    HostDeviceIoControl host(1, path);
    const Answer first = request(host, 3);
    ASSERT_EQ(first.result, HOST_IO_OK);
    EXPECT_EQ((*first.value)["temp"].asString(), "1");

    // Same path and same host, new content: a host that kept its first parse would still answer
    // "1" here.
    dir.write("d.json", R"({"3": {"temp": "2"}})");
    const Answer second = request(host, 3);
    ASSERT_EQ(second.result, HOST_IO_OK);
    EXPECT_EQ((*second.value)["temp"].asString(), "2");

    dir.write("d.json", R"({"4": {}})");
    EXPECT_EQ(request(host, 3).result, HOST_IO_NO_SUCH_DEVICE);
}

TEST(HostDeviceIoControl, AnswerForOneDeviceSurvivesRequestsForAnother)
{
    testsupport::TempDir dir;
    HostDeviceIoControl host(2, dir.write("d.json", R"({"3": {"a": "x"}, "12": {"b": "y"}})"));
    // Both requests are made before either answer is read, so a host that reused one storage place
    // for all devices would fail on the first device's value.
    const Answer three = request(host, 3);
    const Answer twelve = request(host, 12);
    ASSERT_EQ(three.result, HOST_IO_OK);
    ASSERT_EQ(twelve.result, HOST_IO_OK);
    EXPECT_EQ((*three.value)["a"].asString(), "x");
    EXPECT_EQ((*twelve.value)["b"].asString(), "y");
}

TEST(HostDeviceIoControl, RefusesOtherCodesAndShortOutAreas)
{
    testsupport::TempDir dir;
    HostDeviceIoControl host(1, dir.write("d.json", kDeviceData));
    unsigned char out[8] = {};
    int bytes = 0;
    EXPECT_EQ(host.IoControl(3, 804, nullptr, 0, out, sizeof out, &bytes), HOST_IO_UNSUPPORTED);
    // One byte less than a pointer needs, the largest size that must still be refused.
    EXPECT_EQ(host.IoControl(3, ORV_IOCTL_DEVICE_SIGNALS, nullptr, 0, out, sizeof(void*) - 1, &bytes),
              HOST_IO_BAD_ARGUMENT);
    EXPECT_EQ(host.IoControl(3, ORV_IOCTL_DEVICE_SIGNALS, nullptr, 0, nullptr, 8, &bytes), HOST_IO_BAD_ARGUMENT);
    EXPECT_EQ(host.IoControl(3, ORV_IOCTL_DEVICE_SIGNALS, nullptr, 0, out, sizeof out, nullptr),
              HOST_IO_BAD_ARGUMENT);
}

TEST(HostDeviceIoControl, AnswersSettingRequestsByName)
{
    HostDeviceIoControl host(0, "", {{"line_recorder.delay_ms", "1000"}, {"empty", ""}});
    // `room` is the size told to the host and may be below the real 64 bytes. The name travels
    // with its length, and the value's length comes back in `bytes`, so neither side relies on a
    // terminator.
    const auto ask = [&](const std::string& name, int room, std::string* value) {
        char out[64] = {};
        int bytes = -1;
        const int result =
            host.IoControl(0, ORV_IOCTL_PLUGIN_SETTING, const_cast<char*>(name.data()),
                           static_cast<int>(name.size()), out, room, &bytes);
        if (result == HOST_IO_OK) value->assign(out, static_cast<size_t>(bytes));
        return result;
    };
    std::string value;
    EXPECT_EQ(ask("line_recorder.delay_ms", 64, &value), HOST_IO_OK);
    EXPECT_EQ(value, "1000");
    EXPECT_EQ(ask("empty", 64, &value), HOST_IO_OK);
    EXPECT_EQ(value, "");
    EXPECT_EQ(ask("line_recorder.delay", 64, &value), HOST_IO_NO_SUCH_SETTING) << "names are whole";
    // "1000" needs four bytes and three are offered: the request must fail instead of returning
    // "100".
    EXPECT_EQ(ask("line_recorder.delay_ms", 3, &value), HOST_IO_BAD_ARGUMENT) << "a value cut short";
    int bytes = 0;
    EXPECT_EQ(host.IoControl(0, ORV_IOCTL_PLUGIN_SETTING, nullptr, 4, &bytes, 4, &bytes), HOST_IO_BAD_ARGUMENT);
}

TEST(HostDeviceIoControl, LockBracketIsRecordedPerDevice)
{
    // The 2 is just the count reported back; ids such as 3 and 4 lie outside 0 to 1 and are still
    // accepted for locking.
    HostDeviceIoControl host(2, "");
    EXPECT_EQ(host.GetDeviceCount(), 2);
    EXPECT_EQ(host.LockDeviceData(3, 1), 0);
    EXPECT_EQ(host.IsDeviceLocked(3), 1);
    EXPECT_EQ(host.IsDeviceLocked(4), 0);
    EXPECT_EQ(host.LockDeviceData(3, 0), 0);
    EXPECT_EQ(host.IsDeviceLocked(3), 0);
}

}  // namespace
