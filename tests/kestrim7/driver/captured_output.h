#pragma once
// What a manager prints, for the tests that check its messages. The managers
// write to the standard streams from their own threads, so the capture is
// taken at file-descriptor level and read only after `body` has returned,
// by which time the manager of the body must be gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace radiotest {

struct Printed {
    std::string out;
    std::string err;
};

template <typename Body>
Printed capture(Body body)
{
    const bool failed_before = ::testing::Test::HasFailure();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    Printed printed;
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
    // Failures inside the body were reported into the capture; show them.
    if (!failed_before && ::testing::Test::HasFailure()) std::fputs(printed.out.c_str(), stdout);
    return printed;
}

inline size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace radiotest
