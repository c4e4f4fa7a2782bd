/*
 * Feeds hand-made fragments to the AT reply helpers and checks what each takes, what it leaves in
 * the buffer and which outputs keep their value when a call fails.
 */
#include "kestrim7/driver/at_reply.h"

#include <gtest/gtest.h>

namespace {

TEST(AtReply, LineCutBetweenReadsIsCompletedByTheNext)
{
    std::string buffer = "\r\n+CS";
    std::string line;
    // The leading \r\n ends an empty line, which counts as a line of its own; the unfinished +CS
    // then waits in the buffer.
    ASSERT_TRUE(at_take_line(buffer, line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(at_take_line(buffer, line));
    EXPECT_EQ(buffer, "+CS");

    buffer += "Q: 20,99\r\n\r\nOK\r\nAT";
    ASSERT_TRUE(at_take_line(buffer, line));
    EXPECT_EQ(line, "+CSQ: 20,99");
    ASSERT_TRUE(at_take_line(buffer, line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(at_take_line(buffer, line));
    EXPECT_EQ(line, "OK");
    EXPECT_FALSE(at_take_line(buffer, line));
    EXPECT_EQ(buffer, "AT");
}

TEST(AtReply, TrimDropsOnlyBlanksAndLineEnds)
{
    const std::pair<const char*, const char*> cases[] = {
        {" \t\r\n", ""}, {"", ""}, {"\tOK\r", "OK"}, {"+CSQ: 20,99 ", "+CSQ: 20,99"}, {"a b", "a b"}};
    for (const auto& c : cases) EXPECT_EQ(trim(c.first), c.second) << '"' << c.first << '"';
}

TEST(AtReply, RegistrationStatusNeedsANumberAfterTheComma)
{
    int status = -1;
    std::string reason;
    EXPECT_TRUE(at_registration_status("+CGREG: 2,5,\"1A2B\"", status, reason));
    EXPECT_EQ(status, 5);
    // Nothing follows the comma, so the call fails with a reason and the 5 stored before must
    // survive.
    EXPECT_FALSE(at_registration_status("+CGREG: 0,", status, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(status, 5);
}

}  // namespace
