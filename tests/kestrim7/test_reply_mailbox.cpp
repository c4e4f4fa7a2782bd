/*
 * Checks the mailbox that passes the panel's answers from the thread reading the line to the one
 * waiting for them. expect() notes the request just written, offer() keeps a frame if it answers
 * that request, and wait() and take() serve the reader, oldest frame first. The noted request and
 * the held frames are separate state: a new request leaves held frames in place, and emptying the
 * mailbox leaves the request in force.
 */
#include "kestrim7/reply_mailbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An answer repeats the command and address of the read, here 83 and 00 14, and then carries the
// data.
const Bytes kPageRead = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
const Bytes kPageJump = {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01, 0x00, 0x14};

// The panel's answer to kPageRead, numbered in its last byte.
Bytes page_reply(int n)
{
    return {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01, 0x00, static_cast<uint8_t>(n)};
}

// Drops the result of expect(), which tells whether the request was asked again; the test of that
// result calls the mailbox directly.
void expect(ReplyMailbox& mailbox, const Bytes& request)
{
    mailbox.expect(request.data(), request.size());
}

bool offer(ReplyMailbox& mailbox, const Bytes& frame)
{
    return mailbox.offer(frame.data(), frame.size());
}

// What the mailbox holds, oldest first, taken as the link layer takes it.
std::vector<Bytes> take_all(ReplyMailbox& mailbox)
{
    std::vector<Bytes> frames;
    // As large as the longest frame offer() accepts, so take() can't write past its end.
    uint8_t buffer[kUartMailboxFrameMax] = {};
    uint16_t size = 0;
    while (mailbox.take(buffer, &size) == 0) frames.emplace_back(buffer, buffer + size);
    return frames;
}

TEST(ReplyMailbox, TakesOnlyWhatAnswersTheRequestWrittenLast)
{
    ReplyMailbox mailbox;
    EXPECT_FALSE(offer(mailbox, page_reply(1))) << "before any request nothing answers";
    expect(mailbox, kPageRead);
    EXPECT_TRUE(offer(mailbox, page_reply(2)));
    // Same command, length and word count as a page reply; only the address, 96 FF instead of 00
    // 14, tells it apart.
    const Bytes touch = {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12};
    EXPECT_FALSE(offer(mailbox, touch));
    // A new request changes what is taken from now on; what is held stays.
    expect(mailbox, kPageJump);
    EXPECT_FALSE(offer(mailbox, page_reply(3))) << "a write is answered by nothing";
    EXPECT_EQ(mailbox.read_flag(), 1);
    EXPECT_EQ(take_all(mailbox), std::vector<Bytes>{page_reply(2)});
    EXPECT_EQ(mailbox.read_flag(), 0);
}

// The line recorder's trigger: the same read written again into a silence.
TEST(ReplyMailbox, TellsARequestAskedAgainBeforeItsAnswer)
{
    const Bytes other_read = {0x5A, 0xA5, 0x04, 0x83, 0x50, 0x10, 0x01};
    // Asked again means that the request noted last is the same one and nothing has answered it.
    // An answer or any other request in between, read or write, ends that.
    struct Case {
        const char* name;
        std::vector<Bytes> before;  // written before kPageRead is written again
        bool answered;              // the page read's answer offered in between
        bool asked_again;
    };
    const Case cases[] = {
        {"unanswered", {kPageRead}, false, true},
        {"answered", {kPageRead}, true, false},
        {"a write in between", {kPageRead, kPageJump}, false, false},
        {"another read in between", {kPageRead, other_read}, false, false},
        {"first of all", {}, false, false},
    };
    for (const Case& c : cases) {
        ReplyMailbox mailbox;
        // No request in a case's list repeats the one before it, so none of these may be reported
        // as asked again.
        for (const Bytes& request : c.before) EXPECT_FALSE(mailbox.expect(request.data(), request.size())) << c.name;
        if (c.answered) offer(mailbox, page_reply(1));
        EXPECT_EQ(mailbox.expect(kPageRead.data(), kPageRead.size()), c.asked_again) << c.name;
    }
}

TEST(ReplyMailbox, AFrameLongerThanTheLinkLayersAreaIsNotTaken)
{
    ReplyMailbox mailbox;
    const Bytes read_of_5000 = {0x5A, 0xA5, 0x04, 0x81, 0x50, 0x00, 0x39};
    expect(mailbox, read_of_5000);
    for (size_t size : {kUartMailboxFrameMax, kUartMailboxFrameMax + 1}) {
        Bytes frame(size, 0x11);
        frame[0] = 0x5A;
        frame[1] = 0xA5;
        // The length byte counts what follows the first three bytes. It is right for both sizes,
        // so the refusal of the longer frame comes from its size and not from a malformed header.
        frame[2] = static_cast<uint8_t>(size - 3);
        frame[3] = 0x81;
        frame[4] = 0x50;
        frame[5] = 0x00;
        EXPECT_EQ(offer(mailbox, frame), size == kUartMailboxFrameMax) << size << " bytes";
    }
    const auto held = take_all(mailbox);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].size(), kUartMailboxFrameMax);
}

// Answers to copies of one request sent again during a silence: the oldest
// are kept up to the bound.
TEST(ReplyMailbox, KeepsTheOldestAnswersUpToItsBound)
{
    ReplyMailbox mailbox;
    expect(mailbox, kPageRead);
    std::vector<Bytes> replies;
    for (int n = 0; n < 10; ++n) {
        replies.push_back(page_reply(n));
        // An accepted answer doesn't use up the request, so further ones are taken until the
        // mailbox is full: 0 to 7 are kept, 8 and 9 refused.
        EXPECT_EQ(offer(mailbox, replies.back()), n < static_cast<int>(ReplyMailbox::kFrames)) << n;
    }
    EXPECT_EQ(take_all(mailbox), std::vector<Bytes>(replies.begin(), replies.begin() + 8));
}

TEST(ReplyMailbox, FlagZeroOrClearEmptiesItAnyOtherFlagLeavesIt)
{
    ReplyMailbox mailbox;
    expect(mailbox, kPageRead);
    offer(mailbox, page_reply(1));
    EXPECT_EQ(mailbox.write_flag(1), 1);
    EXPECT_EQ(mailbox.read_flag(), 1);
    EXPECT_EQ(mailbox.write_flag(0), 0);
    EXPECT_EQ(mailbox.read_flag(), 0);
    uint8_t buffer[kUartMailboxFrameMax] = {};
    // A value take() would not produce here, so a write to it on the empty path would show.
    uint16_t size = 99;
    EXPECT_EQ(mailbox.take(buffer, &size), 2);
    EXPECT_EQ(size, 99) << "an empty take leaves the size alone";

    offer(mailbox, page_reply(2));
    mailbox.clear();
    EXPECT_EQ(mailbox.read_flag(), 0);
    // No new expect() is needed after clear(): the request from the start of the test is still the
    // one answered.
    EXPECT_TRUE(offer(mailbox, page_reply(3))) << "emptying keeps what answers";
}

TEST(ReplyMailbox, WaitEndsWhenAFrameArrivesOrTheTimeIsUp)
{
    ReplyMailbox mailbox;
    expect(mailbox, kPageRead);
    // Nothing was offered, so the wait runs out and returns 2, the same value take() gives for an
    // empty mailbox.
    EXPECT_EQ(mailbox.wait(20), 2);
    // The read completion's thread fills it while the display thread waits.
    std::thread line([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        offer(mailbox, page_reply(1));
    });
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(mailbox.wait(30'000), 0);
    // Far below the limit given to wait(), so it was the frame that ended the wait and not the
    // time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    line.join();
    // wait() doesn't remove the frame; it stays held until take() or an emptying call, so a second
    // wait finds it.
    EXPECT_EQ(mailbox.wait(30'000), 0) << "a frame already waiting ends the wait at once";
}

}  // namespace
