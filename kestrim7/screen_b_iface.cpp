#include "kestrim7/screen_b_iface.h"

#include "kestrim7/dgus_page.h"
#include "kestrim7/log/cc_log.h"
#include "kestrim7/screen_common.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "utilities/utils_sys/utils_sys.h"

#include <chrono>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

std::string b_iface_ip;
std::string b_iface_port;
std::string b_iface_link;
std::string b_iface_user;
std::string b_iface_pwd;
std::string b_iface_suip;
std::string b_iface_su_code;

dwin_gbk_t gbk_set_b_ip;
dwin_gbk_t gbk_set_b_port;
dwin_gbk_t gbk_set_b_link;
dwin_gbk_t gbk_set_b_user;
dwin_gbk_t gbk_set_b_pwd;
dwin_gbk_t gbk_set_b_suip;
dwin_gbk_t gbk_set_b_sucode;
dwin_gbk_input_t gbk_input_set_b_ip;
dwin_gbk_input_t gbk_input_set_b_port;
dwin_gbk_input_t gbk_input_set_b_link;
dwin_gbk_input_t gbk_input_set_b_user;
dwin_gbk_input_t gbk_input_set_b_pwd;
dwin_gbk_input_t gbk_input_set_b_suip;
dwin_gbk_input_t gbk_input_set_b_sucode;

namespace {

// Configuration keys read by the northbound component.
const char* const kKeyServerUrl = "quorix_server_ip1";
const char* const kKeyUserName = "UserName";
const char* const kKeyPassWord = "PassWord";
const char* const kKeySuIp = "SUIP";
const char* const kKeySuId = "SUId";

// Every stored address is written back with the plain scheme, whichever
// scheme it was read with.
const char* const kUrlScheme = "http://";

// Meant for the panel only: the loaders never copy it into a working value, so it does not reach
// the table through a save.
const char* const kNotSet = "N/A";
const char* const kUrlUnreadable = "N/A STRING ERROR";

// A failure pop-up stays up this long before the next pop-up replaces it.
constexpr std::chrono::milliseconds kFailurePopupVisible{500};

// Registry sizes of page 51's fields, in bytes.
constexpr uint16_t kField16 = 16;
constexpr uint16_t kField32 = 32;

// The screens' section of the console, one temporary logger per line.
cc::Logger log()
{
    return cc::Logger("2025");
}

std::string password_mask(const std::string& password)
{
    return std::string(password.size(), '*');
}

// One text key of the page: its field, working value and how it is shown
// and logged. `secret` keeps the value off the panel and out of the log.
struct TextKey {
    const char* log_name;  // as it appears in "BIFACE <name> is empty"
    dwin_gbk_t* field;
    // Points at the global working string, so loading a key also sets what b_iface_save() writes
    // later.
    std::string* value;
    bool secret;
};

// A key the page reads after the server address; without `text` it is one
// the northbound component keeps that the page does not show, only logs.
struct PageKey {
    const char* key;
    std::optional<TextKey> text;
};

// Stored texts go to the panel as they are: they came from the panel's own
// keypad, in its character set.
void show_value(dwin_gbk_t field, const std::string& value, bool secret)
{
    // The masked or copied string is a temporary that lives until the whole statement ends, so the
    // pointer from c_str() stays valid during the call.
    dwin_gbk_show_string(field, (secret ? password_mask(value) : value).c_str());
}

void load_text_key(const TextKey& k, const std::string& stored)
{
    if (stored.empty()) {
        log().log(cc::DEBUG, "BIFACE %s is empty", k.log_name);
        dwin_gbk_show_string(*k.field, kNotSet);
        return;
    }
    show_value(*k.field, stored, k.secret);
    *k.value = stored;
    if (k.secret)
        log().log(cc::DEBUG, "BIFACE %s is set", k.log_name);
    else
        log().log(cc::DEBUG, "BIFACE %s:%s", k.log_name, stored.c_str());
}

void log_only_key(const char* key, const std::string& stored)
{
    if (stored.empty())
        log().log(cc::DEBUG, "BIFACE %s is empty", key);
    else
        log().log(cc::DEBUG, "BIFACE %s:%s", key, stored.c_str());
}

void load_server_url(const std::string& url)
{
    if (url.empty()) {
        log().log(cc::DEBUG, "BIFACE %s is empty", kKeyServerUrl);
        for (dwin_gbk_t field : {gbk_set_b_ip, gbk_set_b_port, gbk_set_b_link})
            dwin_gbk_show_string(field, kNotSet);
        return;
    }
    log().log(cc::DEBUG, "BIFACE %s:%s", kKeyServerUrl, url.c_str());
    std::string ip, port, link;
    if (!util_split_url(url, ip, port, link)) {
        for (dwin_gbk_t field : {gbk_set_b_ip, gbk_set_b_port, gbk_set_b_link})
            dwin_gbk_show_string(field, kUrlUnreadable);
        return;
    }
    dwin_gbk_show_string(gbk_set_b_ip, ip.c_str());
    dwin_gbk_show_string(gbk_set_b_port, port.c_str());
    dwin_gbk_show_string(gbk_set_b_link, link.c_str());
    b_iface_ip = ip;
    b_iface_port = port;
    b_iface_link = link;
}

}  // namespace

void screen_b_iface_create_widgets(dwin_gbk_input_cb_t input_callback)
{
    // Addresses and sizes of the panel's project.
    dwin_page_t page51 = page[PAGE_51_SET_B_IFACE];
    gbk_set_b_ip = dwin_gbk_create(page51, 0x8300, kField16);
    gbk_set_b_port = dwin_gbk_create(page51, 0x8310, kField16);
    // The path is the longest text: it has 0x20 addresses up to the next field, where the other
    // fields are 0x10 apart.
    gbk_set_b_link = dwin_gbk_create(page51, 0x8320, kField32);
    gbk_set_b_user = dwin_gbk_create(page51, 0x8340, kField16);
    gbk_set_b_pwd = dwin_gbk_create(page51, 0x8350, kField16);
    gbk_set_b_suip = dwin_gbk_create(page51, 0x8360, kField16);
    gbk_set_b_sucode = dwin_gbk_create(page51, 0x8370, kField16);
    // b_iface_input() recognises an input by the low byte of its address, so these addresses and
    // its target table must change together; the password's constant has to end in 0xD0.
    gbk_input_set_b_ip = dwin_gbk_input_create(page51, 0x8380, input_callback);
    gbk_input_set_b_port = dwin_gbk_input_create(page51, 0x8390, input_callback);
    gbk_input_set_b_link = dwin_gbk_input_create(page51, 0x83A0, input_callback);
    gbk_input_set_b_user = dwin_gbk_input_create(page51, 0x83C0, input_callback);
    gbk_input_set_b_pwd = dwin_gbk_input_create(page51, kAddrBIfacePasswordInput, input_callback);
    gbk_input_set_b_suip = dwin_gbk_input_create(page51, 0x83E0, input_callback);
    gbk_input_set_b_sucode = dwin_gbk_input_create(page51, 0x83F0, input_callback);
}

void display_b_iface_info()
{
    // In the order the page shows and logs them.
    const PageKey keys[] = {
        {kKeyUserName, TextKey{"UserName", &gbk_set_b_user, &b_iface_user, false}},
        {kKeyPassWord, TextKey{"Password", &gbk_set_b_pwd, &b_iface_pwd, true}},
        {kKeySuIp, TextKey{"SUIP", &gbk_set_b_suip, &b_iface_suip, false}},
        {"VER", std::nullopt},
        {"SUVendor", std::nullopt},
        {"SUModel", std::nullopt},
        {"SUHardVer", std::nullopt},
        {kKeySuId, TextKey{"SUId", &gbk_set_b_sucode, &b_iface_su_code, false}},
        {"SURId", std::nullopt},
        {"ID", std::nullopt},
        {"Longitude", std::nullopt},
        {"Latitude", std::nullopt},
    };
    std::vector<std::string> names{kKeyServerUrl};
    for (const PageKey& k : keys) names.emplace_back(k.key);
    // One read of the file for the whole page.
    const std::vector<std::string> stored = SqliteDbHolder::Instance().ConfigGetKeys(names);
    load_server_url(stored[0]);
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        if (keys[i].text)
            load_text_key(*keys[i].text, stored[i + 1]);
        else
            log_only_key(keys[i].key, stored[i + 1]);
    }
}

void b_iface_input(uint32_t addr, const uint8_t* text, uint8_t len)
{
    // The length comes from `len`, not from a terminator. A length of 0 gives an empty string,
    // which then empties the working value.
    const std::string typed(reinterpret_cast<const char*>(text), len);
    struct Target {
        uint8_t low_byte;
        dwin_gbk_t field;
        std::string* value;
        bool secret;
    };
    // Built on each call, so it copies the handles as they are after the widgets' creation.
    const Target targets[] = {
        {0x80, gbk_set_b_ip, &b_iface_ip, false},       {0x90, gbk_set_b_port, &b_iface_port, false},
        {0xA0, gbk_set_b_link, &b_iface_link, false},   {0xC0, gbk_set_b_user, &b_iface_user, false},
        {0xD0, gbk_set_b_pwd, &b_iface_pwd, true},      {0xE0, gbk_set_b_suip, &b_iface_suip, false},
        {0xF0, gbk_set_b_sucode, &b_iface_su_code, false},
    };
    for (const Target& t : targets) {
        // Only the low byte is compared, so the caller must already have matched the 0x83 part:
        // 0x83C0 gives 0xC0 and selects the user name.
        if ((addr & 0xFF) != t.low_byte) continue;
        *t.value = typed;
        show_value(t.field, typed, t.secret);
        return;
    }
}

// Each key is written on its own: a failed write neither stops the later ones nor undoes the
// earlier ones, so new and old settings can stand side by side in the table afterwards.
void b_iface_save()
{
    const std::string url = kUrlScheme + b_iface_ip + ":" + b_iface_port + "/" + b_iface_link;
    struct Write {
        const char* key;
        const std::string& value;
        const char* failure;
    };
    const Write writes[] = {
        {kKeyServerUrl, url, "设置注册地址1失败"},     {kKeyUserName, b_iface_user, "设置用户名失败"},
        {kKeyPassWord, b_iface_pwd, "设置口令失败"},   {kKeySuIp, b_iface_suip, "设置SUIP失败"},
        {kKeySuId, b_iface_su_code, "设置SUId失败"},
    };
    Sqlite_db& db = SqliteDbHolder::Instance();
    bool failed = false;
    for (const Write& w : writes) {
        if (db.ConfigSetKey(w.key, w.value)) continue;
        // Waits only when a failure pop-up is already up: one failure costs no pause, two cost 500
        // ms, and five cost four pauses, 2 s in all.
        if (failed) std::this_thread::sleep_for(kFailurePopupVisible);
        windows_popup_info(w.failure);
        failed = true;
    }
    if (!failed) windows_popup_info("设置成功");
}
