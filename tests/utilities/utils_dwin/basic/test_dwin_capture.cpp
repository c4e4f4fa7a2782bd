// The capture format's lines and the masking of secret entries, on frames
// written out byte for byte.
#include "utilities/utils_dwin/basic/dwin_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Password entries of 16 words, as the settings pages have.
const dwin_secret_t kSecrets[] = {{0x6FC0, 16}, {0x83D0, 16}};
constexpr uint8_t M = DWIN_CAPTURE_MASK_BYTE;

// Lets a long expected frame be written as its header plus a run of mask bytes.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Masking works in place, so the frame is taken by value and the case's input stays as written.
// The 2 is the number of rows in kSecrets and has to change with that table.
Bytes masked_frame(Bytes frame)
{
    dwin_capture_mask_frame(frame.data(), frame.size(), kSecrets, 2);
    return frame;
}

Bytes masked_piece(Bytes piece, dwin_capture_dir_t dir)
{
    dwin_capture_mask_piece(piece.data(), piece.size(), dir, kSecrets, 2);
    return piece;
}

// The entries cover 0x6FC0 to 0x6FCF and 0x83D0 to 0x83DF. A write of two words at 0x83CF
// therefore keeps the first and loses the second, and one at 0x83E0 stays whole. The overlong
// report carries 0x12 = 18 words, and the two beyond the entry are masked as well, since they are
// still typed text. Frames without variable data stay untouched, even the register write whose
// bytes 83 D0 look like an entry's address.
TEST(DwinCaptureMask, WholeFramesLoseOnlyTheSecretWordsData)
{
    struct Case {
        const char* what;
        Bytes frame;
        Bytes expected;
    } cases[] = {
        {"typed password reported by the panel", {0x5A, 0xA5, 0x08, 0x83, 0x83, 0xD0, 0x02, 0x73, 0x65, 0xFF, 0xFF},
         {0x5A, 0xA5, 0x08, 0x83, 0x83, 0xD0, 0x02, M, M, M, M}},
        {"write that starts before the entry and runs into it",
         {0x5A, 0xA5, 0x07, 0x82, 0x83, 0xCF, 0x00, 0x01, 0x61, 0x62},
         {0x5A, 0xA5, 0x07, 0x82, 0x83, 0xCF, 0x00, 0x01, M, M}},
        {"typed text longer than its entry", {0x5A, 0xA5, 0x28, 0x83, 0x6F, 0xC0, 0x12, 0x61, 0x62, 0x63, 0x64, 0x65,
                                               0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71,
                                               0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x30, 0x31, 0x32,
                                               0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39},
         Bytes{0x5A, 0xA5, 0x28, 0x83, 0x6F, 0xC0, 0x12} + Bytes(36, M)},
        {"write behind the entry's last word", {0x5A, 0xA5, 0x05, 0x82, 0x83, 0xE0, 0x61, 0x62},
         {0x5A, 0xA5, 0x05, 0x82, 0x83, 0xE0, 0x61, 0x62}},
        {"read request of the entry", {0x5A, 0xA5, 0x04, 0x83, 0x83, 0xD0, 0x20},
         {0x5A, 0xA5, 0x04, 0x83, 0x83, 0xD0, 0x20}},
        {"acknowledgement", {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B}, {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B}},
        {"touch report", {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12},
         {0x5A, 0xA5, 0x06, 0x83, 0x96, 0xFF, 0x01, 0x00, 0x12}},
        {"register write", {0x5A, 0xA5, 0x04, 0x80, 0x03, 0x83, 0xD0}, {0x5A, 0xA5, 0x04, 0x80, 0x03, 0x83, 0xD0}},
    };
    for (const Case& c : cases) EXPECT_EQ(masked_frame(c.frame), c.expected) << c.what;
}

// A piece from the panel may have lost bytes, so its address proves nothing and only the header
// bytes that still make sense are kept. In the report that lost a byte, 0x73 sits in the count's
// place: 2 * 115 + 4 does not match the length 0x0E, so everything after the command is masked. In
// the cut report at 0x1000, 2 * 2 + 4 = 8 does match, so the header stays and just the data goes.
// The controller's own writes are judged by their address, even when cut short.
TEST(DwinCaptureMask, PiecesFromThePanelLoseAllTheirDataWhateverTheirAddress)
{
    struct Case {
        const char* what;
        Bytes piece;
        dwin_capture_dir_t dir;
        Bytes expected;
    } cases[] = {
        // The header is gone: nothing shows that it was the password.
        {"garbage of a report that lost its header",
         {0x83, 0xD0, 0x05, 0x73, 0x65, 0x63, 0x72, 0x65, 0x74, 0x31, 0x32, 0xFF, 0xFF}, DWIN_CAPTURE_FROM_PANEL,
         Bytes(13, M)},
        {"cut report at a harmless address", {0x5A, 0xA5, 0x08, 0x83, 0x10, 0x00, 0x02, 0x73, 0x65},
         DWIN_CAPTURE_FROM_PANEL, {0x5A, 0xA5, 0x08, 0x83, 0x10, 0x00, 0x02, M, M}},
        {"cut header only", {0x5A, 0xA5, 0x08}, DWIN_CAPTURE_FROM_PANEL, {0x5A, 0xA5, 0x08}},
        // The address's high byte was lost: "s" of the password slid into the count's place.
        {"refused header of a report that lost a byte",
         {0x5A, 0xA5, 0x0E, 0x83, 0xD0, 0x05, 0x73, 0x65, 0x63}, DWIN_CAPTURE_FROM_PANEL,
         {0x5A, 0xA5, 0x0E, 0x83, M, M, M, M, M}},
        {"header refused at its command", {0x5A, 0xA5, 0x05, 0x99, 0x00, 0x00, 0x00}, DWIN_CAPTURE_FROM_PANEL,
         {0x5A, 0xA5, 0x05, M, M, M, M}},
        {"a wire of unknown side is taken as the panel's", {0x61, 0x62}, DWIN_CAPTURE_EITHER, {M, M}},
        {"the controller's cut write of the entry", {0x5A, 0xA5, 0x45, 0x82, 0x83, 0xD0, 0x61, 0x62},
         DWIN_CAPTURE_TO_PANEL, {0x5A, 0xA5, 0x45, 0x82, 0x83, 0xD0, M, M}},
        {"the controller's cut write elsewhere", {0x5A, 0xA5, 0x45, 0x82, 0x10, 0x00, 0x61, 0x62},
         DWIN_CAPTURE_TO_PANEL, {0x5A, 0xA5, 0x45, 0x82, 0x10, 0x00, 0x61, 0x62}},
    };
    for (const Case& c : cases) EXPECT_EQ(masked_piece(c.piece, c.dir), c.expected) << c.what;
}

TEST(DwinCaptureFormat, LinesAndMarksAsTheDecoderReadsThem)
{
    // The expected text is in UTC, so the zone is fixed before the time is formatted. The setting
    // stays in place for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    const timespec when{1798264276, 123456789};  // 2026-12-26 05:51:16.123 UTC
    char time[DWIN_CAPTURE_TIME_SIZE];
    // 23 is the length of the text without its terminator; the milliseconds come from the first
    // three of the nine nanosecond digits.
    ASSERT_EQ(dwin_capture_time(time, sizeof time, &when), 23);
    EXPECT_STREQ(time, "2026-12-26 05:51:16.123");

    const uint8_t request[] = {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01};
    char line[DWIN_CAPTURE_LINE_SIZE];
    EXPECT_GT(dwin_capture_line(line, sizeof line, time, DWIN_CAPTURE_TO_PANEL, request, sizeof request), 0);
    EXPECT_STREQ(line, "2026-12-26 05:51:16.123 to-panel 5A A5 04 83 00 14 01");
    // With DWIN_CAPTURE_EITHER the line carries no direction word.
    EXPECT_GT(dwin_capture_line(line, sizeof line, "", DWIN_CAPTURE_EITHER, request, 2), 0);
    EXPECT_STREQ(line, "5A A5");
    EXPECT_GT(dwin_capture_mark(line, sizeof line, time, DWIN_CAPTURE_LINE_LOST_WORD, "end of file"), 0);
    EXPECT_STREQ(line, "2026-12-26 05:51:16.123 line-lost end of file");
    // Without a note the line ends right after the word, with no trailing space.
    EXPECT_GT(dwin_capture_mark(line, sizeof line, time, DWIN_CAPTURE_LINE_BACK_WORD, nullptr), 0);
    EXPECT_STREQ(line, "2026-12-26 05:51:16.123 line-back");

    // The longest frame there can be: two header bytes, the length byte and the 255 bytes it can
    // count. Its line has to fit DWIN_CAPTURE_LINE_SIZE.
    const std::vector<uint8_t> longest(258, 0xAB);
    EXPECT_GT(dwin_capture_line(line, sizeof line, time, DWIN_CAPTURE_FROM_PANEL, longest.data(), longest.size()), 0);
    // A buffer too small for the whole text gives -1 and not the length of a shortened line; the
    // time alone needs 24 bytes with its terminator.
    char small[10];
    EXPECT_EQ(dwin_capture_line(small, sizeof small, time, DWIN_CAPTURE_TO_PANEL, request, sizeof request), -1);
    EXPECT_EQ(dwin_capture_time(small, sizeof small, &when), -1);
}

}  // namespace
