// Page 51 on a running unit: the stored northbound keys drawn, typed values
// echoed and saved, refused writes with their own pop-ups, and the password
// kept off the panel and out of the console.
#include "kestrim7/dgus_page.h"
#include "tests/kestrim7/panel_writes.h"
#include "tests/kestrim7/settings_steps.h"
#include "tests/kestrim7/unit_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::kFieldWords;
using testsupport::kSetKeyAddr;
using testsupport::Unit;

// Each field keeps what the keypad typed 0x80 words above itself: the address field 0x8300 has its
// input at 0x8380, the password field 0x8350 at 0x83D0. The tests type at the input addresses and
// read at these.
constexpr uint16_t kIpField = 0x8300;
constexpr uint16_t kPortField = 0x8310;
constexpr uint16_t kLinkField = 0x8320;
constexpr uint16_t kUserField = 0x8340;
constexpr uint16_t kPasswordField = 0x8350;
constexpr uint16_t kSuIpField = 0x8360;
constexpr uint16_t kSuIdField = 0x8370;

// Eight characters long, which the expected console text "len:8" depends on; change the length and
// that line changes with it.
const char* const kPassword = "Qx7!pass";

void enter_b_iface(Unit& unit)
{
    testsupport::enter_settings_page(unit, BUTTON_SET_TIME_B_IFACE, PAGE_51_SET_B_IFACE);
}

// The order of the addresses is the order of every expected list below: host, port, path, user,
// password, SUIP, SUId.
std::vector<std::string> fields(Unit& unit)
{
    std::vector<std::string> texts;
    for (uint16_t addr : {kIpField, kPortField, kLinkField, kUserField, kPasswordField, kSuIpField, kSuIdField})
        texts.push_back(unit.text(addr, kFieldWords));
    return texts;
}

// Looks at the console and fields as they stand at the moment of the call, so it belongs at the
// end of a test, after the save has had its chance to log or redraw.
void expect_password_never_in_clear(Unit& unit)
{
    // The loop below includes its last address and steps by one field, so it visits eight places
    // from 0x8300 to 0x8370, among them 0x8330, which has no constant here.
    EXPECT_EQ(unit.console().text().find(kPassword), std::string::npos);
    // The inputs from 0x8380 hold what the panel's keypad typed; the fields are the controller's.
    for (uint16_t addr = kIpField; addr <= kSuIdField; addr += 0x10)
        EXPECT_EQ(unit.text(addr, kFieldWords).find(kPassword), std::string::npos) << std::hex << addr;
}

// The stored address is cut into three fields, and the slash between port and path belongs to none
// of them: the path shows as "service". Saving has to put the same string together again.
TEST(NorthboundScreen, StoredKeysShownSplitAndSavedUnchanged)
{
    Unit unit;
    unit.set_config("quorix_server_ip1", "http://center.example:8080/service");
    unit.set_config("UserName", "fsu-op");
    unit.set_config("PassWord", kPassword);
    unit.set_config("SUIP", "10.20.0.7");
    unit.set_config("SUId", "51010100071");
    unit.start();

    enter_b_iface(unit);
    EXPECT_EQ(fields(unit), (std::vector<std::string>{"center.example", "8080", "service", "fsu-op", "********",
                                                      "10.20.0.7", "51010100071"}));
    testsupport::press_set_key(unit, BUTTON_SET_B_IFACE_SETTING);
    EXPECT_TRUE(unit.wait_popup("设置成功"));
    EXPECT_EQ(unit.store().ConfigGetKey("quorix_server_ip1"), "http://center.example:8080/service");
    // The panel was showing asterisks when the key was pressed. The stored value must still be the
    // real password, so the mask may exist only in what is drawn.
    EXPECT_EQ(unit.store().ConfigGetKey("PassWord"), kPassword);
    EXPECT_TRUE(unit.console().wait_for("BIFACE Password is set"));
    EXPECT_TRUE(unit.console().wait_for("BIFACE SUId:51010100071"));
    expect_password_never_in_clear(unit);
}

// Two placeholders are told apart: a stored address that cannot be split marks all three of its
// fields as an error, even though host and port could be read from it, while an empty key shows a
// plain "N/A".
TEST(NorthboundScreen, AddressWithoutPathIsUnreadableAndEmptyKeysShowNotSet)
{
    Unit unit;
    unit.set_config("quorix_server_ip1", "https://center.example:8080");
    unit.start();

    enter_b_iface(unit);
    EXPECT_EQ(fields(unit), (std::vector<std::string>{"N/A STRING ERROR", "N/A STRING ERROR", "N/A STRING ERROR",
                                                      "N/A", "N/A", "N/A", "N/A"}));
    EXPECT_TRUE(unit.console().wait_for("BIFACE UserName is empty"));
    EXPECT_TRUE(unit.console().wait_for("BIFACE Latitude is empty"));
    testsupport::press_set_key(unit, BUTTON_SET_B_IFACE_SETTING);
    EXPECT_TRUE(unit.wait_popup("设置成功"));
    // Nothing was ever set, so the address is the scheme around empty parts.
    EXPECT_EQ(unit.store().ConfigGetKey("quorix_server_ip1"), "http://:/");
    // The placeholder on the panel must not find its way into the table as a user name.
    EXPECT_EQ(unit.store().ConfigGetKey("UserName"), "");
}

// All seven values are typed over a unit that has only an old address stored, so whatever is saved
// for the other four keys can only come from the keypad.
TEST(NorthboundScreen, TypedValuesEchoedMaskedAndSavedWithPlainScheme)
{
    Unit unit;
    unit.set_config("quorix_server_ip1", "https://old.example:1/x");
    unit.start();

    enter_b_iface(unit);
    testsupport::type_text_logged(unit, 0x8380, "10.1.2.3");
    testsupport::type_text_logged(unit, 0x8390, "9090");
    testsupport::type_text_logged(unit, 0x83A0, "svc/register");
    testsupport::type_text_logged(unit, 0x83C0, "tech");
    testsupport::type_text_logged(unit, 0x83D0, kPassword);
    testsupport::type_text_logged(unit, 0x83E0, "10.20.0.8");
    testsupport::type_text_logged(unit, 0x83F0, "51010100072");
    testsupport::settle(unit);
    EXPECT_EQ(fields(unit), (std::vector<std::string>{"10.1.2.3", "9090", "svc/register", "tech", "********",
                                                      "10.20.0.8", "51010100072"}));
    EXPECT_EQ(unit.store().ConfigGetKey("UserName"), "") << "typing saves nothing";

    testsupport::press_set_key(unit, BUTTON_SET_B_IFACE_SETTING);
    EXPECT_TRUE(unit.wait_popup("设置成功"));
    // The stored address began with https, and the saved one begins with http. The slash inside
    // the path is kept, and one more joins it to the port.
    EXPECT_EQ(unit.store().ConfigGetKey("quorix_server_ip1"), "http://10.1.2.3:9090/svc/register");
    EXPECT_EQ(unit.store().ConfigGetKey("UserName"), "tech");
    EXPECT_EQ(unit.store().ConfigGetKey("PassWord"), kPassword);
    EXPECT_EQ(unit.store().ConfigGetKey("SUIP"), "10.20.0.8");
    EXPECT_EQ(unit.store().ConfigGetKey("SUId"), "51010100072");
    // The password's input is logged with its length alone, while the user name on the next line
    // is logged with its data.
    EXPECT_TRUE(unit.console().wait_for("gbk_input_set_callback len:8 from:0x83D0"));
    EXPECT_TRUE(unit.console().wait_for("gbk_input_set_callback len:4 data:tech from:0x83C0"));
    expect_password_never_in_clear(unit);
}

// Keys whose writes the configuration table refuses, and the pop-ups the
// save key then shows, in order.
struct RefusedWrites {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // These are put between single quotes in an SQL statement without escaping, so a key must not
    // contain a quote.
    std::vector<std::string> keys;
    // Compared as a whole list, so the order must be the order in which the save tries the keys.
    std::vector<std::string> popups;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const RefusedWrites& c, std::ostream* os) { *os << c.name; }

const RefusedWrites kRefused[] = {
    {"Password", {"PassWord"}, {"设置口令失败"}},
    {"UserAndUnitId", {"UserName", "SUId"}, {"设置用户名失败", "设置SUId失败"}},
    {"All",
     {"quorix_server_ip1", "UserName", "PassWord", "SUIP", "SUId"},
     {"设置注册地址1失败", "设置用户名失败", "设置口令失败", "设置SUIP失败", "设置SUId失败"}},
};

class NorthboundSaveRefused : public testing::TestWithParam<RefusedWrites> {};

TEST_P(NorthboundSaveRefused, EachFailureHasItsPopupAndNoSuccessFollows)
{
    const RefusedWrites& c = GetParam();
    // The address and password are stored before the triggers exist, since the triggers would
    // refuse these writes as well in the cases that name them.
    Unit unit;
    unit.set_config("quorix_server_ip1", "http://center.example:8080/service");
    unit.set_config("PassWord", kPassword);
    unit.start();
    enter_b_iface(unit);
    testsupport::type_text_logged(unit, 0x83C0, "tech");
    testsupport::type_text_logged(unit, 0x83E0, "10.20.0.9");

    // The real store sees an ordinary SQLite error for these keys only.
    std::string refused;
    // Builds the list for the SQL IN clause: UserName and SUId give 'UserName','SUId', the first
    // key without a comma before it.
    for (const std::string& key : c.keys) refused += (refused.empty() ? "'" : ",'") + key + "'";
    // One trigger for each kind of write, so a key is refused whether its row is new or already
    // there. ABORT undoes only the failing statement, and other keys can still be saved.
    for (const char* event : {"INSERT", "UPDATE"})
        unit.sql("ORVDevice.db", std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                                     " ON config WHEN NEW.key IN (" + refused +
                                     ") BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The pop-up texts logged so far are counted here and dropped below, which leaves only those
    // that this press of the save key caused.
    const size_t popups_before = testsupport::texts_written(unit.panel(), testsupport::kPromptTextAddr).size();
    testsupport::press_set_key(unit, BUTTON_SET_B_IFACE_SETTING);
    testsupport::settle(unit);

    auto written = testsupport::texts_written(unit.panel(), testsupport::kPromptTextAddr);
    written.erase(written.begin(), written.begin() + static_cast<long>(popups_before));
    // Equality also rules out a success text: a "设置成功" after the failures would make the list
    // longer than expected.
    EXPECT_EQ(testsupport::texts_only(written), c.popups);
    // Each failure stays up for its pause; the frame log's times carry the
    // emulator's own reading delays, hence the margin.
    for (size_t i = 1; i < written.size(); ++i)
        EXPECT_GE(written[i].at - written[i - 1].at, std::chrono::milliseconds(450)) << "pop-up " << i;
    EXPECT_TRUE(unit.panel().popup_open());
    // The writes that were not refused went through.
    const bool user_refused = std::find(c.keys.begin(), c.keys.end(), "UserName") != c.keys.end();
    // The store held no user name before, so an empty string means the typed "tech" was refused
    // and nothing else was written in its place.
    EXPECT_EQ(unit.store().ConfigGetKey("UserName"), user_refused ? "" : "tech");
    // Five keys stand for the "All" case, the one row that refuses SUIP. A new row naming SUIP
    // with fewer keys would need a different test here.
    EXPECT_EQ(unit.store().ConfigGetKey("SUIP"), c.keys.size() == 5 ? "" : "10.20.0.9");
    expect_password_never_in_clear(unit);
}

INSTANTIATE_TEST_SUITE_P(Keys, NorthboundSaveRefused, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedWrites>& info) { return info.param.name; });

}  // namespace
