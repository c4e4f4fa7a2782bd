#include "kestrim7/driver/shell_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The managers compare these results with 0 and with -1: a failing command
// must never read as success, nor as a shell that could not start.
TEST(RunShell, GivesTheExitStatusNotTheWaitStatus)
{
    EXPECT_EQ(run_shell("true"), 0);
    EXPECT_EQ(run_shell("exit 3"), 3);
    EXPECT_EQ(run_shell("exit 255"), 255);
    EXPECT_EQ(run_shell("/nonexistent/command 2>/dev/null"), 127);
}

TEST(RunShell, CommandEndedBySignalIsNeitherSuccessNorUnstartable)
{
    const int status = run_shell("kill -9 $$");
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status));
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(UniqueFd, ClosesItsDescriptorOnLeavingTheScope)
{
    int raw = -1;
    {
        const UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.valid());
        raw = fd.get();
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));
    const UniqueFd none(-1);
    EXPECT_FALSE(none.valid());
}

}  // namespace
