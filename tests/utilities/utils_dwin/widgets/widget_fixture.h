#pragma once
// Widget tests: a fresh library with page 70 shown by an in-memory panel, a
// helper that dispatches one frame as the display thread does, and the
// console of each call.
#include <gtest/gtest.h>

#include <string>

#include "tests/utilities/utils_dwin/basic/fake_link.h"
#include "utilities/utils_dwin/dwin.h"

namespace dwintest {

const std::string kPrefix = "[\x1b[32mdwin\x1b[0m] ";

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_library();
        page = dwin_page_create(70);
        link.answer = answer_reads(0x0014, {70});
    }
    // Dispatches `frame`; returns what the library printed.
    std::string dispatch(Bytes frame)
    {
        testing::internal::CaptureStdout();
        dwin_parse_exe(frame.data(), static_cast<uint8_t>(frame.size()));
        return testing::internal::GetCapturedStdout();
    }
    // The variable writes among the frames sent (leaving out the reads,
    // such as the page read of every dispatch).
    std::vector<Wire> writes() const
    {
        std::vector<Wire> out;
        for (const Wire& w : link.sent)
            if (w.bytes.size() >= 4 && w.bytes[3] == 0x82) out.push_back(w);
        return out;
    }

    FakeLink link;
    dwin_page_t page = nullptr;
};

}  // namespace dwintest
