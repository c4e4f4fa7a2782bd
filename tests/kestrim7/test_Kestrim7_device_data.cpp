/*
 * Runs the controller's 803 device read against a scripted host and checks the return code, the
 * output buffers and the exact order of host calls. The fixture shares one host with the
 * controller, so a test sets the answer first, calls read, then inspects what the host recorded.
 * The outputs start with marker values, which shows whether a failed read left them alone.
 */
#include "kestrim7/Kestrim7.h"
#include "kestrim7/signal_table.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The host's side of the 803 read, answering as a test sets it and
// recording the bracket around it.
class ScriptedHost : public ORVDeviceIoControl {
public:
    int GetDeviceCount() override { return 1; }
    int IoControl(uint32_t id, int code, void*, int, void* out, int out_len, int* bytes_returned) override
    {
        // Recorded before the result check, so a call made to fail still appears between the two
        // lock entries.
        calls.push_back("io " + std::to_string(id) + " " + std::to_string(code) + " " + std::to_string(out_len));
        if (result != 0) return result;
        const Json::Value* address = null_address ? nullptr : &answer;
        // The reply is the address of answer, not its contents, so that object must stay alive
        // while the controller reads it. The whole pointer is copied whatever bytes_returned_
        // says; short and long replies differ only in the reported size.
        std::memcpy(out, &address, sizeof address);
        *bytes_returned = bytes_returned_;
        return 0;
    }
    int IsDeviceLocked(uint32_t) override { return 0; }
    int LockDeviceData(uint32_t id, int on) override
    {
        calls.push_back("lock " + std::to_string(id) + " " + std::to_string(on));
        return 0;
    }

    int result = 0;
    int bytes_returned_ = sizeof(void*);
    bool null_address = false;
    Json::Value answer{Json::objectValue};
    std::vector<std::string> calls;
};

struct HostRead {
    // Members are built in declaration order and the controller's initialiser uses host and io, so
    // both must stay above it.
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    boost::asio::io_context io;
    Kestrim7 controller{host, io, {}};
    std::vector<std::string> table = std::vector<std::string>(kSignalTableEntries, "untouched");
    size_t kv_len = 99;
    char update_time[kUpdateTimeSize] = "local time";

    int read(uint32_t id) { return controller.device_get_data_803(id, table.data(), &kv_len, update_time); }
};

struct FailureCase {
    const char* name;
    int io_result;
    int bytes_returned;  // 0: the address's own size
    bool null_address;
    bool array_answer;
    int expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"CallFails", 3, 0, false, false, 1},
    {"ShortReply", 0, 2, false, false, 8},
    {"LongReply", 0, 16, false, false, 8},
    {"NullAddress", 0, 0, true, false, 1},
    {"NotAnObject", 0, 0, false, true, 1},
};

class HostReadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HostReadFailure, ChangesNothingAndClosesTheBracket)
{
    const FailureCase& c = GetParam();
    HostRead r;
    r.host->result = c.io_result;
    if (c.bytes_returned != 0) r.host->bytes_returned_ = c.bytes_returned;
    r.host->null_address = c.null_address;
    if (c.array_answer) {
        r.host->answer = Json::Value(Json::arrayValue);
        r.host->answer.append(1);
    } else {
        r.host->answer["a"] = 1;
    }
    EXPECT_EQ(r.read(7), c.expected);
    EXPECT_EQ(r.kv_len, 99u);
    EXPECT_EQ(r.table[0], "untouched");
    EXPECT_STREQ(r.update_time, "local time");
    EXPECT_EQ(r.host->calls, (std::vector<std::string>{"lock 7 1", "io 7 803 8", "lock 7 0"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostReadFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostRead, FillsTheTableInsideTheBracket)
{
    HostRead r;
    r.host->answer["温度"] = 25.5;
    r.host->answer["更新时间"] = "2024-05-06 07:08:09";
    EXPECT_EQ(r.read(0), 0);
    // Two members give four entries, name then value for each: 0 and 1 for 更新时间, 2 and 3 for 温度.
    EXPECT_EQ(r.kv_len, 4u);
    EXPECT_EQ(r.table[0], "\xb8\xfc\xd0\xc2\xca\xb1\xbc\xe4");  // 更新时间 sorts before 温度
    EXPECT_EQ(r.table[3], "25.5");
    EXPECT_STREQ(r.update_time, "24/05/06 07:08:09");
    EXPECT_EQ(r.host->calls, (std::vector<std::string>{"lock 0 1", "io 0 803 8", "lock 0 0"}));
}

}  // namespace
