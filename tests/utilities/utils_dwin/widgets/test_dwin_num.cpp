// Numbers: words on the wire for each value type, decoding of reads, and the
// type checks of the accessors.
#include "utilities/utils_dwin/widgets/dwin_num.h"

#include <functional>

#include "tests/utilities/utils_dwin/widgets/widget_fixture.h"

namespace dwintest {
namespace {

using dwintest::operator<<;

struct SetCase {
    const char* name;
    dwin_num_type type;
    // A function object, so that setters taking different argument types fit into one table.
    std::function<cc_err_t(dwin_num_t)> set;
    Wire frame;
};

class DwinNumSet : public WidgetTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(DwinNumSet, WritesTheValueHighWordFirst)
{
    dwin_num_t num = dwin_num_create(page, 0x5300, GetParam().type);
    // Stops the test here, as the setter would otherwise be handed a null number.
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(GetParam().set(num), RET_EOK);
    EXPECT_EQ(writes(), std::vector<Wire>{GetParam().frame});
}

// The type decides the number of words: one for 16 bits, two for 32, four for 64, giving length
// bytes 05, 07 and 0B (3 plus the data bytes). Negative values go out in two's complement: -70000
// is 0xFFFEEE90, sent as FFFE and then EE90.
INSTANTIATE_TEST_SUITE_P(
    Types, DwinNumSet,
    ::testing::ValuesIn(std::vector<SetCase>{
        {"S16Negative", DWIN_NUM_TYPE_S16, [](dwin_num_t n) { return dwin_num_set_value_s16(n, -2); },
         wire({0x5A, 0xA5, 0x05, 0x82, 0x53, 0x00, 0xFF, 0xFE})},
        {"U16", DWIN_NUM_TYPE_U16, [](dwin_num_t n) { return dwin_num_set_value_u16(n, 0x1234); },
         wire({0x5A, 0xA5, 0x05, 0x82, 0x53, 0x00, 0x12, 0x34})},
        {"S32Negative", DWIN_NUM_TYPE_S32, [](dwin_num_t n) { return dwin_num_set_value_s32(n, -70000); },
         wire({0x5A, 0xA5, 0x07, 0x82, 0x53, 0x00, 0xFF, 0xFE, 0xEE, 0x90})},
        {"U32", DWIN_NUM_TYPE_U32, [](dwin_num_t n) { return dwin_num_set_value_u32(n, 0x12345678); },
         wire({0x5A, 0xA5, 0x07, 0x82, 0x53, 0x00, 0x12, 0x34, 0x56, 0x78})},
        {"U64", DWIN_NUM_TYPE_U64, [](dwin_num_t n) { return dwin_num_set_value_u64(n, 0x0102030405060708ull); },
         wire({0x5A, 0xA5, 0x0B, 0x82, 0x53, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08})},
    }),
    [](const auto& info) { return std::string(info.param.name); });

class DwinNum : public WidgetTest {};

TEST_F(DwinNum, GettersDecodeBigEndianAndSignExtend)
{
    dwin_num_t s16 = dwin_num_create(page, 0x5300, DWIN_NUM_TYPE_S16);
    dwin_num_t s32 = dwin_num_create(page, 0x5400, DWIN_NUM_TYPE_S32);
    dwin_num_t u64 = dwin_num_create(page, 0x5500, DWIN_NUM_TYPE_U64);
    int16_t v16 = 0;
    int32_t v32 = 0;
    uint64_t v64 = 0;
    // Each assignment replaces the previous answer, so it has to be set just before the getter
    // that reads its address.
    link.answer = answer_reads(0x5300, {0xFFFE});
    EXPECT_EQ(dwin_num_get_value_s16(s16, &v16), RET_EOK);
    link.answer = answer_reads(0x5400, {0xFFFE, 0xEE90});
    EXPECT_EQ(dwin_num_get_value_s32(s32, &v32), RET_EOK);
    link.answer = answer_reads(0x5500, {0x0102, 0x0304, 0x0506, 0x0708});
    EXPECT_EQ(dwin_num_get_value_u64(u64, &v64), RET_EOK);
    // The same leading word FFFE is -2 when read alone as 16 bits, but the high half of -70000
    // when EE90 follows it.
    EXPECT_EQ(v16, -2);
    EXPECT_EQ(v32, -70000);
    EXPECT_EQ(v64, 0x0102030405060708ull);
}

TEST_F(DwinNum, AFailedReadGivesZeroAndStillSucceeds)
{
    dwin_num_t num = dwin_num_create(page, 0x5300, DWIN_NUM_TYPE_U16);
    link.answer = nullptr;
    // Starts at a value other than zero, so the final 0 proves that the getter wrote it. As the
    // call still returns RET_EOK, a caller cannot tell a failed read from a stored zero.
    uint16_t value = 77;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_num_get_value_u16(num, &value), RET_EOK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, 0);
}

TEST_F(DwinNum, AnAccessorOfAnotherTypeIsReportedAndGoesAhead)
{
    dwin_num_t num = dwin_num_create(page, 0x5300, DWIN_NUM_TYPE_U16);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_num_set_value_u32(num, 0x00010002), RET_EOK);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Assertion failed: type == want"), std::string::npos) << console;
    // The accessor decides the size on the wire, not the number's own type: a U16 number at 0x5300
    // gets two words here, so the word at 0x5301 is written too.
    EXPECT_EQ(writes(), std::vector<Wire>{wire({0x5A, 0xA5, 0x07, 0x82, 0x53, 0x00, 0x00, 0x01, 0x00, 0x02})});
}

TEST_F(DwinNum, CreateRefusesAnUnknownTypeAndSizesTheValueByType)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(dwin_num_create(page, 0x5300, static_cast<dwin_num_type>(7)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kPrefix + "Create number failed type parameter error.");
    // A refused create must leave no trace on the page, so the type has to be settled before a
    // record joins it.
    EXPECT_TRUE(rt_list_isempty(&page->objs));

    // value_size counts 16-bit words, not bytes: 2 for 32 bits and 4 for 64.
    EXPECT_EQ(dwin_num_create(page, 0x5300, DWIN_NUM_TYPE_S32)->obj.value_size, 2);
    EXPECT_EQ(dwin_num_create(page, 0x5400, DWIN_NUM_TYPE_U64)->obj.value_size, 4);
}

TEST_F(DwinNum, NumberTwinStartsInactiveAndKeepsItsType)
{
    dwin_number_t number = dwin_number_create(page, 0x5300, DWIN_NUMBER_TYPE_U32);
    ASSERT_NE(number, nullptr);
    // The number starts inactive but carries the ordinary number widget type, so code that looks
    // only at obj.type cannot tell it from a dwin_num record.
    EXPECT_EQ(number->obj.active, 0);
    EXPECT_EQ(number->obj.type, DWIN_WIDGET_TYPE_NUM);
    EXPECT_EQ(number->type, DWIN_NUMBER_TYPE_U32);
    // Being inactive does not block transfers: the write goes out and the read below is decoded,
    // high word first, as for dwin_num.
    EXPECT_EQ(dwin_number_set_value_u32(number, 0x00010002), RET_EOK);
    EXPECT_EQ(writes(), std::vector<Wire>{wire({0x5A, 0xA5, 0x07, 0x82, 0x53, 0x00, 0x00, 0x01, 0x00, 0x02})});
    link.answer = answer_reads(0x5300, {0x0003, 0x0004});
    uint32_t value = 0;
    EXPECT_EQ(dwin_number_get_value_u32(number, &value), RET_EOK);
    EXPECT_EQ(value, 0x00030004u);
}

}  // namespace
}  // namespace dwintest
