/*
 * Builds a ready-made site of devices, alarms and configuration, and computes the readings that
 * move from tick to tick. One static device table feeds everything: the device rows of the
 * database, the host's data file and the cache entries. Signal values are pure functions of signal
 * and tick, so no state is kept between calls and the same tick gives the same text throughout a
 * run. Making a site gathers device rows, keys, an alarm callback and the tick 0 data in a
 * SampleSite and hands it to host_make_site(); later ticks come from the two JSON functions.
 */
#include "tools/virtual-unit/virtual_sample.h"

#include "host/sample_unit.h"
#include "kestrim7/sqlite/orvdevice_db_map.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <json/value.h>
#include <json/writer.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

namespace vunit {

namespace {

// Device types of the signal ids: 066 DC power and rectifiers, 061 battery
// group, 123 meter, 091 water leak, 120 environment.
std::vector<SampleSignal> rectifier_host()
{
    // The last signal has swing 0 and no decimals, so it stays "1" at every tick, while the first
    // moves between 53.2 and 53.8. Devices 1, 2 and 13 share this list and therefore show equal
    // values at equal ticks.
    return {{"输出电压", 53.5, 0.3, 1, true},
            {"输出电流", 21.0, 2.5, 1, true},
            {"模块温度", 35.0, 1.5, 1, true},
            {"工作状态", 1, 0, 0, true}};
}

std::vector<SampleSignal> battery_host()
{
    return {{"组电压", 52.9, 0.2, 2, true}, {"剩余容量", 96, 3, 0, true}, {"电池温度", 24.5, 0.8, 1, true}};
}

std::vector<SampleSignal> meter_host()
{
    // The frequency needs its two decimals: it only moves between 49.95 and 50.05, which one
    // decimal would round to two or three steps.
    return {{"A相电压", 228.0, 3, 1, true}, {"A相电流", 12.4, 1.2, 2, true}, {"频率", 50.0, 0.05, 2, true}};
}

std::vector<SampleSignal> environment_host()
{
    return {{"温度", 26.0, 1.0, 1, true}, {"湿度", 48.0, 4.0, 0, true}};
}

// Shared by devices 3 and 14. With as_string false, the entries with decimals still become JSON
// strings in json_value(); only the two whole-number entries go out as JSON numbers.
std::vector<SampleSignal> dc_system_cache()
{
    // More than nine signals, so the signal table has a second page.
    return {{"130660320010", 53.6, 0.3, 2, false}, {"130660330010", 86.0, 6.0, 1, false},
            {"130660340010", 4.6, 0.4, 2, false},  {"130660240010", 50.0, 0.05, 2, true},
            {"130660180010", 229.0, 2.0, 1, true}, {"130660190010", 231.0, 2.0, 1, true},
            {"130660200010", 227.5, 2.0, 1, true}, {"130660570010", 27.0, 1.0, 1, false},
            {"130660670010", 6, 0, 0, false},       {"130660680010", 5, 0, 0, false},
            {"130660590010", 90.0, 5.0, 1, false}};
}

// Shared by devices 4 and 6. The second entry stays negative over its whole wave, from -5.0 to
// -2.0, so the sign is exercised too.
std::vector<SampleSignal> battery_cache()
{
    return {{"130610010010", 53.1, 0.2, 2, false}, {"130610020010", -3.5, 1.5, 1, false},
            {"130610030010", 25.0, 0.6, 1, false}, {"130610080010", 92, 2, 0, false},
            {"130610090010", 5.5, 0.3, 1, true},   {"130610260010", 95, 1, 0, false}};
}

std::vector<SampleSignal> meter_cache()
{
    return {{"131230150010", 229.0, 2.5, 1, true}, {"131230180010", 15.2, 1.0, 2, true},
            {"131230210010", 50.0, 0.04, 2, false}, {"131230220010", 10.2, 0.8, 2, false},
            {"131230280010", 0.95, 0.02, 2, false}};
}

// Swing 0 and no decimals make this the constant JSON number 0.
std::vector<SampleSignal> water_cache() { return {{"120910010010", 0, 0, 0, false}}; }

std::vector<SampleSignal> environment_cache()
{
    return {{"131200030010", 25.5, 1.2, 1, false}, {"131200040010", 52, 5, 0, false}};
}


// The unit stores alarm times as local wall-clock time.
boost::posix_time::ptime local_time(std::time_t t)
{
    std::tm local{};
    // The result depends on the time zone of the process, so the stored alarm times do too.
    localtime_r(&t, &local);
    return boost::posix_time::ptime_from_tm(local);
}

// In sample id order, so each device's row id is its sample id.
std::vector<orvdevice_device> device_rows()
{
    std::vector<orvdevice_device> rows;
    for (const SampleDevice& d : sample_devices()) {
        char device_id[8];
        // Zero-padded to three digits, so device 7 becomes "007"; the buffer has room for seven
        // digits.
        std::snprintf(device_id, sizeof device_id, "%03u", d.id);
        orvdevice_device device;
        device.dev_type = std::to_string(d.dev_type);
        // Spreads the devices over ports 1 to 4: id 1 gets port 2, id 4 gets port 1.
        device.port = d.id % 4 + 1;
        device.model = d.model;
        device.added_by = "virtual-unit";
        device.device_id = device_id;
        device.data_id = d.id;
        device.device_name = d.name;
        device.name = d.name;
        device.is_uploadB = 1;
        rows.push_back(device);
    }
    return rows;
}

struct SampleAlarm {
    // An id from sample_devices(), written as the alert's data_id. Nothing checks the match, so
    // keep the two tables in step when an id changes.
    uint32_t device;
    int level;
    const char* name;
    const char* signal_id;
    const char* subject;
    // Besides being stored, the value 1 makes insert_alarms() fill in the upload time of the
    // alarm.
    int status;
    // The value 4 does the same for the upload time of the recovery, provided the alarm has a
    // recovery time.
    int end_status;
};

// Levels 1 to 4 and one the panel does not know; every reporting state of
// the alarm (0 to 2, and one unknown) and of its recovery (3 to 5, unknown).
constexpr SampleAlarm kAlarms[] = {
    {3, 1, "48V直流系统直流输出电压过低告警", "110660480010", "直流输出电压低于 47.0V", 0, 3},
    {1, 2, "整流模块温度过高告警", "110661100010", "1号整流器模块温度 68℃", 1, 4},
    {2, 3, "整流模块输出电流过大告警", "110661590010", "2号整流器输出电流超限", 2, 5},
    {4, 1, "48V蓄电池组电压过低", "110610050010", "1号蓄电池组电压 45.1V", 1, 3},
    {5, 2, "48V蓄电池组剩余容量过低告警", "110610210010", "剩余容量低于 30%", 0, 4},
    {6, 4, "单体电池电压差过大告警", "110610420010", "单体压差 0.35V", 1, 5},
    {7, 3, "1#电表相电压过高告警", "111230060010", "A相电压 265V", 2, 3},
    {8, 2, "1#电表功率因数过低告警", "111230090010", "功率因数 0.72", 1, 4},
    {9, 1, "水浸告警", "120910020010", "机房地面检测到积水", 0, 3},
    {10, 1, "水浸告警", "120910020010", "电池室地面检测到积水", 1, 6},
    {11, 3, "环境检测温度过高告警", "111200050010", "机房温度 41℃", 1, 4},
    {12, 4, "环境检测湿度过高告警", "111200070010", "湿度 92%", 3, 5},
    {13, 2, "整流模块输出电压过高告警", "110661580010", "3号整流器输出电压 58.2V", 2, 4},
    {14, 1, "直流总电压过低告警", "110661540010", "直流母线电压 44.8V", 0, 3},
    {15, 3, "1#电表三相电压不平衡告警", "111230100010", "三相电压不平衡度 6%", 1, 5},
    {16, 2, "1#电表频率过高告警", "111230040010", "频率 51.2Hz", 1, 4},
    {17, 4, "48V蓄电池温度过高告警", "110610060010", "4号蓄电池组温度 46℃", 2, 3},
    {18, 3, "环境检测温度过低告警", "111200060010", "空调出风温度 9℃", 0, 4},
    {19, 2, "水浸通讯状态", "120910010010", "门禁水浸传感器通讯中断", 1, 5},
    {20, 1, "设备通讯中断", "120660010010", "备用整流器无响应", 0, 3},
    {1, 4, "均浮充状态告警", "120660080010", "1号整流器进入均充", 1, 4},
    {3, 2, "48V直流系统交流输入电压过低告警", "110660510010", "交流输入电压 176V", 2, 5},
    {4, 3, "48V蓄电池组放电电流过大告警", "110610200010", "放电电流 62A", 1, 4},
    {7, 1, "1#电表相电流过大告警", "111230080010", "A相电流 98A", 0, 3},
    {11, 5, "环境检测供电电压过低告警", "111200090010", "传感器供电 9.6V", 1, 4},
    {14, 2, "48V直流系统负载率过高告警", "110661520010", "负载率 91%", 1, 5},
    {2, 3, "整流模块温度过高告警", "110661100020", "2号整流器模块温度 71℃", 0, 4},
    {6, 1, "48V蓄电池组电压过高", "110610040010", "3号蓄电池组电压 58.9V", 2, 3},
    {16, 4, "1#电表频率过低告警", "111230050010", "频率 48.6Hz", 1, 4},
    {18, 2, "环境检测湿度过低告警", "111200080010", "湿度 12%", 0, 3},
};

static_assert(sizeof kAlarms / sizeof kAlarms[0] == kSampleAlarms, "the header names the sample's own count");

// Inserts `count` alarms through the caller's transaction, going round kAlarms as often as needed;
// a count of 0 inserts nothing. Which times a row has depends on n modulo 5 and 3, and thirty is a
// multiple of both, so row n + 30 repeats the pattern of row n. A table of another length would
// lose that.
void insert_alarms(orm::Transaction& t, std::time_t now, uint32_t count)
{
    constexpr uint32_t kKinds = sizeof kAlarms / sizeof kAlarms[0];
    // Alarms of a long history come an hour apart; the sample's own thirty
    // a little less, so their times differ in the hour too.
    const std::time_t step = count > kKinds ? 3600 : 3300;
    for (uint32_t n = 0; n < count; ++n) {
        const SampleAlarm& a = kAlarms[n % kKinds];
        // Oldest first, so the newest alarm has the highest id. Every fifth
        // alarm has no start time at all; the later stages are present for
        // some alarms only, as they happen in order.
        const std::time_t added = now - static_cast<std::time_t>(count - n) * step;
        const auto stamp = [](bool present, std::time_t at) { return present ? local_time(at) : nullable_ptime(); };
        orvdevice_alert alert;
        alert.data_id = a.device;
        alert.level = a.level;
        alert.signal_name = a.name;
        alert.signal_id = a.signal_id;
        alert.subject = a.subject;
        alert.signal_index = 0;
        alert.status = a.status;
        alert.end_status = a.end_status;
        // Row 15 has all four times: the start, its upload 5 s later, the recovery after 1200 s
        // and that upload after 1210 s. Row 24 lacks only the start, because 24 % 5 is 4.
        alert.added_datetime = stamp(n % 5 != 4, added);
        alert.restore_datetime = stamp(n % 3 == 0, added + 1200);
        alert.upload_added_datetime = stamp(a.status == 1, added + 5);
        alert.upload_restore_datetime = stamp(n % 3 == 0 && a.end_status == 4, added + 1210);
        orm::insert(t, alert);
    }
}

// Only the panel's port varies from site to site; the other values are fixed text, numbers
// included.
std::vector<std::pair<std::string, std::string>> config_keys(const std::string& panel_line)
{
    // The northbound texts go to the panel unconverted, so they stay ASCII.
    return {
        {"kestrim7_port", panel_line},
        {"kestrim7_baud", "115200"},
        {"kestrim7_time", "300"},
        {"kestrim7_light", "80"},
        {"quorix_server_ip1", "http://10.20.30.40:8080/services/SCService"},
        {"UserName", "fsu-site-0451"},
        {"PassWord", "Virtual#Unit7"},
        {"SUIP", "192.168.3.198"},
        {"SUId", "45010400001"},
    };
}

}  // namespace

// The table is built on the first call and kept until the program ends, so callers may hold
// references into it. Ids run upwards from 1 without gaps, which device_rows() relies on for its
// row ids; add a device at the end with the next id.
const std::vector<SampleDevice>& sample_devices()
{
    static const std::vector<SampleDevice> devices = {
        {1, "1号整流器", "ZXD3000", 66, Source::Host, Stamp::Fresh, rectifier_host()},
        {2, "2号整流器", "ZXD3000", 66, Source::Host, Stamp::Fresh, rectifier_host()},
        {3, "直流电源系统", "ZXDU68", 66, Source::Cache, Stamp::Fresh, dc_system_cache()},
        {4, "1号蓄电池组", "GFM-500", 61, Source::Cache, Stamp::Fresh, battery_cache()},
        {5, "2号蓄电池组", "GFM-500", 61, Source::Host, Stamp::Fresh, battery_host()},
        {6, "3号蓄电池组", "GFM-300", 61, Source::Cache, Stamp::Stale, battery_cache()},
        {7, "1号电表", "DTSD341", 123, Source::Cache, Stamp::Fresh, meter_cache()},
        {8, "2号电表", "DTSD341", 123, Source::Host, Stamp::Fresh, meter_host()},
        {9, "机房水浸", "SJ-100", 91, Source::Cache, Stamp::Fresh, water_cache()},
        {10, "电池室水浸", "SJ-100", 91, Source::Cache, Stamp::Missing, water_cache()},
        {11, "机房环境", "TH-200", 120, Source::Cache, Stamp::Fresh, environment_cache()},
        {12, "电池室环境", "TH-200", 120, Source::Host, Stamp::Fresh, environment_host()},
        {13, "3号整流器", "ZXD3000", 66, Source::Host, Stamp::Fresh, rectifier_host()},
        {14, "4号整流器组", "ZXDU58", 66, Source::Cache, Stamp::Fresh, dc_system_cache()},
        {15, "交流配电电表", "DTSD341", 123, Source::Cache, Stamp::Stale, meter_cache()},
        {16, "油机电表", "DDS238", 123, Source::Cache, Stamp::Fresh, meter_cache()},
        // A signal id the dictionary does not know (shown raw) and a null value.
        {17, "4号蓄电池组", "GFM-300", 61, Source::Cache, Stamp::Fresh,
         {{"130610010010", 52.8, 0.2, 2, false}, {"139990010010", 7, 0, 0, false}, {"130610030010", 0, 0, -1, false}}},
        {18, "空调环境", "TH-200", 120, Source::Host, Stamp::Fresh, environment_host()},
        {19, "门禁水浸", "SJ-100", 91, Source::Cache, Stamp::Fresh, water_cache()},
        {20, "备用整流器", "ZXD3000", 66, Source::None, Stamp::Missing, {}},
    };
    return devices;
}

// Returns the reading as text, rounded to the signal's decimals. The sine takes about 38 ticks for
// a full turn, and since the phase is already in it at tick 0, the first value is usually not
// `base` itself.
std::string sample_value(const SampleSignal& signal, uint64_t tick)
{
    // Must come before the formatting, since printf takes a negative precision as none given and
    // would print six decimals.
    if (signal.decimals < 0) return "null";
    // A slow wave per signal; the phase differs by key so rows do not move in step.
    const double phase = static_cast<double>(std::hash<std::string>{}(signal.key) % 628) / 100.0;
    const double value = signal.base + signal.swing * std::sin(static_cast<double>(tick) / 6.0 + phase);
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", signal.decimals, value);
    return text;
}

namespace {

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole document on one line without a line break at its end.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

Json::Value json_value(const SampleSignal& signal, uint64_t tick)
{
    const std::string text = sample_value(signal, tick);
    // Has to precede the conversion below: std::stoll would throw on the text "null".
    if (signal.decimals < 0) return Json::Value(Json::nullValue);
    // A JSON number reaches the panel as the reader's own text of it, all
    // seventeen digits of a double; the acquisition side sends decimals as
    // strings, and only whole numbers as numbers.
    if (signal.as_string || signal.decimals > 0) return text;
    // Reached only with zero decimals, so the text is a plain whole number such as "92". The cast
    // picks the Json::Value constructor, as a bare long long may match none exactly.
    return Json::Int64(std::stoll(text));
}

}  // namespace

// Every value goes out as a string here, since sample_value() is used directly and as_string is
// not consulted. Json::Value sorts its members by key as text, so device "12" comes before "2" in
// the output.
std::string host_device_data(uint64_t tick)
{
    Json::Value all(Json::objectValue);
    for (const SampleDevice& d : sample_devices()) {
        if (d.source != Source::Host) continue;
        Json::Value signals(Json::objectValue);
        for (const SampleSignal& s : d.signals) signals[s.key] = sample_value(s, tick);
        all[std::to_string(d.id)] = signals;
    }
    return compact(all) + "\n";
}

// Does not look at the device's source; the caller picks the cache-fed ones. A device without
// signals gives "{}".
std::string cache_device_data(const SampleDevice& device, uint64_t tick)
{
    Json::Value signals(Json::objectValue);
    for (const SampleSignal& s : device.signals) signals[s.key] = json_value(s, tick);
    return compact(signals);
}

bool make_sample_site(const std::string& folder, const std::string& panel_line, std::string* error, uint32_t alarms)
{
    SampleSite site;
    site.devices = device_rows();
    site.config = config_keys(panel_line);
    // Captures the count by value, as the callback is stored in `site` and run later. The clock is
    // read when it runs, so alarm times count back from that moment.
    site.more_rows = [alarms](orm::Transaction& t) { insert_alarms(t, std::time(nullptr), alarms); };
    // Tick 0 is also where the feed loop starts, so its first rewrite carries the same values.
    site.device_data = host_device_data(0);
    return host_make_site(folder, site, error);
}

}  // namespace vunit
