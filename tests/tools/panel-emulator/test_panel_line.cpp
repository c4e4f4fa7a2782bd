/*
 * Checks how a panel's answers are timed, cut and joined on an emulated serial line. Most tests
 * push timed pieces into a line object and walk its due times without sleeping, so the expected
 * instants are exact and depend only on the options and the seed. Each write goes through
 * next_due(), take() and written() before the following one is asked for. The last test runs the
 * whole emulator over a pty against the real clock, so it checks reassembled frames and a minimum
 * duration instead of exact instants.
 */
#include "tools/panel-emulator/panel_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tools/panel-emulator/frame_reader.h"
#include "tools/panel-emulator/panel_emulator.h"
#include "tests/support/pty.h"

namespace panelemu {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A fixed instant in place of Clock::now(), so runs with the same seed can be compared to the
// tick. Every due time is checked as an offset from it.
const Clock::time_point t0{std::chrono::seconds(1000)};
Clock::duration wire(size_t bytes)
{
    return line_wire_time(bytes, 115200);
}

// One piece the panel sends, `after` past t0.
struct Push {
    Bytes bytes;
    microseconds after;
    // Marks a touch report, which the line may hold back and send behind a later answer. Other
    // pieces keep their order.
    bool report = false;
};

// A stretch of a session: acks and a page reply in a burst, a touch report,
// a long text reply, then a quiet answer.
std::vector<Push> session()
{
    // The first pieces overlap on the wire: a 6-byte ack needs about 521 µs at 115200 baud, so
    // those pushed at 100, 200 and 300 µs queue up behind it. The last one, at 50000 µs, has the
    // line to itself.
    return {
        {frame_write_ack(), microseconds(0)},
        {frame_write_ack(), microseconds(100)},
        {frame_var_report(0x0014, {70}), microseconds(200)},
        {frame_key_report(0x96FF, 18), microseconds(300), true},
        {frame_var_report_bytes(0x9640, Bytes(64, 'a')), microseconds(2000)},
        {frame_write_ack(), microseconds(2100)},
        {frame_var_report(0x0014, {20}), microseconds(50000)},
    };
}

LineOptions uart(uint64_t seed)
{
    // Shares and timeouts keep their defaults; a test that needs a certain outcome sets a share to
    // 0 or 1 itself.
    LineOptions o;
    o.kind = LineKind::Uart;
    o.seed = seed;
    return o;
}

// Pushes every piece at its time and takes every write when it falls due,
// as the emulator's worker does.
std::vector<LineWrite> play(PanelLine& line, const std::vector<Push>& pushes)
{
    std::vector<LineWrite> out;
    auto drain_until = [&](Clock::time_point until) {
        LineWrite w;
        for (Clock::time_point due = line.next_due(); due <= until;) {
            // Taking at exactly the due time stands in for a worker that wakes without delay, so
            // w.due can be compared exactly.
            const bool taken = line.take(due, w);
            if (taken) {
                line.written(w, due);
                out.push_back(w);
            }
            const Clock::time_point next = line.next_due();
            // A due time that yields no write and does not move would spin forever. After a
            // successful take the same due time is fine, as another write may be ready at that
            // instant.
            if (!taken && next == due) break;
            due = next;
        }
    };
    for (const auto& p : pushes) {
        // Whatever falls due up to this moment leaves before the new piece is pushed, so a piece
        // cannot join a write that has already gone.
        drain_until(t0 + p.after);
        line.push(p.bytes, {p.bytes}, p.report, t0 + p.after);
    }
    // The bound stays below time_point::max(), so a line whose next_due() is max() ends the loop.
    drain_until(Clock::time_point::max() - std::chrono::hours(1));
    return out;
}

Bytes joined(const std::vector<LineWrite>& writes)
{
    Bytes all;
    for (const auto& w : writes) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}

TEST(UartLine, TheSameSeedGivesTheSamePiecesAndAnotherSeedOthers)
{
    const auto pieces = [](uint64_t seed) {
        // A fresh line for each call, because the random sequence would otherwise carry on from
        // the previous run.
        UartLine line(uart(seed), 115200);
        std::vector<std::pair<Bytes, Clock::duration>> out;
        for (const auto& w : play(line, session())) out.emplace_back(w.bytes, w.due - t0);
        return out;
    };
    EXPECT_EQ(pieces(7), pieces(7));
    bool differs = false;
    // Two seeds may happen to cut and join alike, so one differing seed out of twelve is enough.
    for (uint64_t seed = 8; seed < 20 && !differs; ++seed) differs = pieces(seed) != pieces(7);
    EXPECT_TRUE(differs);
}

TEST(UartLine, EveryByteArrivesOnceAndInOrder)
{
    Bytes sent;
    for (const auto& p : session()) sent.insert(sent.end(), p.bytes.begin(), p.bytes.end());
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        LineOptions o = uart(seed);
        // A held report would leave after a later answer and change the byte order, so holding is
        // switched off here.
        o.report_behind_share = 0;
        UartLine line(o, 115200);
        const auto writes = play(line, session());
        ASSERT_EQ(to_hex(joined(writes)), to_hex(sent)) << "seed " << seed;
        for (size_t i = 1; i < writes.size(); ++i) ASSERT_LE(writes[i - 1].due, writes[i].due) << "seed " << seed;
    }
}

TEST(UartLine, BytesArriveNoSoonerThanTheirWireTime)
{
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        UartLine line(uart(seed), 115200);
        // Counts bytes over all writes so far, since a write's last byte has to wait for
        // everything sent before it. Reordered reports do no harm, as only the total matters.
        size_t bytes = 0;
        long writes_seen = 1;
        // All pieces pushed at t0: the n-th byte cannot be in before n byte times.
        std::vector<Push> burst = session();
        for (auto& p : burst) p.after = microseconds(0);
        for (const auto& w : play(line, burst)) {
            bytes += w.bytes.size();
            // Each piece's wire time is rounded down to the nanosecond.
            ASSERT_GE(w.due - t0 + std::chrono::nanoseconds(writes_seen++), wire(bytes)) << "seed " << seed;
        }
    }
    // Alone on a quiet line, a whole frame is in after exactly its wire time.
    LineOptions whole = uart(1);
    whole.cut_share = 0;
    UartLine line(whole, 115200);
    const auto writes = play(line, {{frame_var_report(0x0014, {70}), microseconds(0)}});
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].due - t0, wire(9));
    EXPECT_EQ(wire(11520), std::chrono::seconds(1));
}

TEST(UartLine, ACutFrameFinishesOneReceiveTimeOutAfterItsFirstPiece)
{
    LineOptions o = uart(3);
    // Forces the cut. Where it falls is left open: only the two pieces joined must give the reply
    // again.
    o.cut_share = 1;
    UartLine line(o, 115200);
    const Bytes reply = frame_var_report(0x0014, {70});
    const auto writes = play(line, {{reply, microseconds(0)}});
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(joined(writes), reply);
    EXPECT_EQ(writes[1].due - writes[0].due, o.rx_timeout);
    EXPECT_EQ(writes[0].frames, std::vector<Bytes>{reply});  // logged with its first byte
    EXPECT_TRUE(writes[1].frames.empty());
}

TEST(UartLine, FramesCloseBehindEachOtherShareARead)
{
    LineOptions o = uart(5);
    // With cutting off and joining certain, the 6-byte ack and the 9-byte reply pushed 10 µs later
    // form one read. It is due when its last byte is in, 15 byte times or about 1302 µs after t0.
    // The answer at 20000 µs comes far too late to join.
    o.cut_share = 0;
    o.join_share = 1;
    UartLine line(o, 115200);
    // An ack, the reply right behind it, and an answer long after.
    const auto writes = play(line, {{frame_write_ack(), microseconds(0)},
                                    {frame_var_report(0x0014, {70}), microseconds(10)},
                                    {frame_write_ack(), microseconds(20000)}});
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(to_hex(writes[0].bytes), "5A A5 03 82 4F 4B 5A A5 06 83 00 14 01 00 46");
    EXPECT_EQ(writes[0].frames.size(), 2u);
    EXPECT_EQ(writes[0].due - t0, wire(15));
}

TEST(UartLine, AHeldTouchReportGoesRightBehindTheNextAnswerOrAloneAfterItsWait)
{
    LineOptions o = uart(9);
    o.cut_share = 0;
    o.join_share = 1;
    // Every report is held. In the first case the reply at 5000 µs comes before report_hold runs
    // out, so the key follows it in the same write. In the second no answer comes, and the key
    // leaves alone after the hold plus its own 9 byte times.
    o.report_behind_share = 1;
    const Bytes key = frame_key_report(0x96FF, 18);
    const Bytes reply = frame_var_report(0x0014, {70});
    {
        UartLine line(o, 115200);
        const auto writes = play(line, {{key, microseconds(0), true}, {reply, microseconds(5000)}});
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].bytes, joined({{reply, {}, {}}, {key, {}, {}}}));
    }
    {
        UartLine line(o, 115200);
        const auto writes = play(line, {{key, microseconds(0), true}});
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].bytes, key);
        EXPECT_EQ(writes[0].due - t0, o.report_hold + wire(9));
    }
}

TEST(UartLine, TheControllersBytesArrivePacedOneReadAfterTheOther)
{
    UartLine line(uart(1), 115200);
    const LineArrival first = line.receive(10, t0);
    // Read at the same moment as the first ten bytes, yet these seven can only start once those
    // are through, about 868 µs later.
    const LineArrival second = line.receive(7, t0);
    EXPECT_EQ(first.after(10), t0 + wire(10));
    EXPECT_EQ(second.start, first.after(10));
    // After a quiet spell the next read starts when it was read.
    EXPECT_EQ(line.receive(1, t0 + std::chrono::seconds(1)).start, t0 + std::chrono::seconds(1));
}

TEST(WholeFrameLine, EachPieceIsOneWriteAFrameGapApart)
{
    // Default options give a line without input pacing: ten bytes read at t0 count as arrived at
    // t0. Nothing more is accepted while a write is pending, and written() then opens the line
    // again one 10 ms gap later.
    auto line = make_panel_line({}, 115200, milliseconds(10));
    EXPECT_EQ(line->answer_lead(9), wire(9));
    EXPECT_EQ(line->receive(10, t0).after(10), t0);
    line->push(frame_write_ack(), {frame_write_ack()}, false, t0);
    EXPECT_EQ(line->accepts_at(), Clock::time_point::max());
    LineWrite w;
    ASSERT_TRUE(line->take(t0, w));
    EXPECT_EQ(w.bytes, frame_write_ack());
    line->written(w, t0);
    EXPECT_TRUE(line->idle());
    EXPECT_EQ(line->accepts_at(), t0 + milliseconds(10));
}

// The controller's end of a pty, reading as a UART driver's reader does.
std::vector<Bytes> read_chunks(int fd, size_t bytes_wanted, milliseconds wait)
{
    // Each read() stays a chunk of its own, since the boundaries are what the test looks at. On a
    // timeout the chunks so far are returned without an error, so the caller has to check that
    // everything came.
    std::vector<Bytes> chunks;
    size_t got = 0;
    const auto deadline = Clock::now() + wait;
    while (got < bytes_wanted && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The short poll lets the loop look at the deadline again while the line is silent.
        if (poll(&p, 1, 50) <= 0) continue;
        uint8_t buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) continue;
        chunks.emplace_back(buf, buf + n);
        got += static_cast<size_t>(n);
    }
    return chunks;
}

TEST(UartLineOverPty, EveryAnswerComesWholeAfterReassemblyThoughSomeReadsCutIt)
{
    // Declared before the panel so that it is destroyed after it; the panel works on its master
    // descriptor.
    testsupport::Pty pty;
    Options options;
    options.line = uart(11);
    options.line.cut_share = 0.5;
    PanelEmulator panel(pty.master_fd(), options);
    const int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Without raw mode the terminal layer would echo, translate or hold back bytes of the binary
    // frames.
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);

    // Twenty writes and twenty page reads in one burst: forty answers.
    Bytes burst;
    size_t answer_bytes = 0;
    for (int i = 0; i < 20; ++i) {
        for (const Bytes& f : {frame_var_write(0x5010, {0x3230}), frame_var_read(0x0014, 1)}) {
            burst.insert(burst.end(), f.begin(), f.end());
        }
        answer_bytes += frame_write_ack().size() + frame_var_report(0x0014, {0}).size();
    }
    const auto began = Clock::now();
    ASSERT_EQ(::write(fd, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    const auto chunks = read_chunks(fd, answer_bytes, milliseconds(5000));
    const auto took = Clock::now() - began;
    // Closed ahead of the frame checks, because a failing ASSERT returns from the test at once.
    close(fd);

    FrameReader reader(dwin_frame_from_panel);
    std::vector<Bytes> answers;
    size_t whole = 0;
    for (const auto& c : chunks) {
        Frame f;
        // A new reader for each chunk tells whether that chunk alone ends with a complete first
        // frame and nothing left over. The outer reader keeps its state across chunks and puts cut
        // frames together again.
        FrameReader probe(dwin_frame_from_panel);
        probe.feed(c);
        if (probe.next(f) == FrameReader::Result::Ready && probe.buffered() == 0) ++whole;
        reader.feed(c);
        while (reader.next(f) == FrameReader::Result::Ready) answers.push_back(f.bytes);
    }
    ASSERT_EQ(answers.size(), 40u);
    for (size_t i = 0; i < answers.size(); i += 2) {
        EXPECT_EQ(answers[i], frame_write_ack());
        EXPECT_EQ(answers[i + 1], frame_var_report(0x0014, {0}));
    }
    // No byte was dropped while looking for a frame start, so nothing was damaged or out of place.
    EXPECT_EQ(reader.skipped(), 0u);
    EXPECT_LT(whole, chunks.size()) << "no read cut or joined a frame";
    // Paced both ways: the last reply leaves once the last request is in.
    EXPECT_GE(took, line_wire_time(burst.size() + frame_var_report(0x0014, {0}).size(), options.baud));
}

}  // namespace
}  // namespace panelemu
