#include "kestrim7/signal_table.h"

#include "kestrim7/log/cc_log.h"
#include "kestrim7/spid_spname_map.h"
#include "utilities/utils_sys/utils_sys.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// Work buffer of a GBK conversion; the output limits above stay well inside it.
constexpr size_t kGbkBuffer = 64;
// The update-time member's text is read through a 32-byte buffer.
constexpr size_t kRawTimeLimit = 31;

std::string utf8_to_gbk(const std::string& utf8, size_t limit)
{
    char gbk[kGbkBuffer] = {};
    // A text the converter rejects keeps what it converted before the fault;
    // the zeroed buffer terminates it.
    util_utf8_to_gbk_size(utf8.c_str(), gbk, sizeof gbk, static_cast<uint16_t>(limit));
    gbk[sizeof gbk - 1] = '\0';
    return gbk;
}

// Arrays and objects have no text of their own: they show as one line of
// JSON, with non-ASCII text kept as UTF-8 rather than escaped.
std::string compact_json(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// JsonCpp reports most faults in its result but throws for some (nesting
// deeper than its stack limit), and the cache's bytes are outside input.
bool parse_json(const std::string& text, Json::Value* data, std::string* errors)
{
    try {
        const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        return reader->parse(text.data(), text.data() + text.size(), data, errors);
    } catch (const std::exception& e) {
        *errors = e.what();
        return false;
    }
}

void cut_to(std::string& text, size_t limit)
{
    if (text.size() > limit) text.resize(limit);
}

// The walk both sources share: members in name order, at most
// kSignalTablePairs of them, an empty name leaving its pair empty.
// `fill_pair` (name, value, name entry, value entry) does the rest.
template <typename FillPair>
size_t fill_table(const Json::Value& data, std::string* kv_buf, FillPair fill_pair)
{
    const size_t pairs = std::min<size_t>(data.size(), kSignalTablePairs);
    size_t k = 0;
    for (auto member = data.begin(); member != data.end() && k < pairs; ++member, ++k) {
        std::string& name_entry = kv_buf[2 * k];
        std::string& value_entry = kv_buf[2 * k + 1];
        name_entry.clear();
        value_entry.clear();
        const std::string name = member.name();
        if (name.empty()) {
            cc::Logger("2025").log(cc::WARNING, "encountered empty key, skipping");
            continue;
        }
        fill_pair(name, *member, name_entry, value_entry);
    }
    return 2 * pairs;
}

// JsonCpp's own text for scalars (asString renders numbers and booleans).
std::string host_value_text(const Json::Value& value)
{
    if (value.isArray() || value.isObject()) return compact_json(value);
    return value.asString();
}

void read_update_time(const std::string& raw_text, char* update_time)
{
    char raw[kRawTimeLimit + 1] = {};
    std::memcpy(raw, raw_text.data(), std::min(raw_text.size(), kRawTimeLimit));
    char formatted[kUpdateTimeSize] = {};
    if (formatTimeString(raw, formatted, sizeof formatted) == 0) {
        std::snprintf(update_time, kUpdateTimeSize, "%s", formatted);
        cc::Logger("2025").log(cc::DEBUG, "update_time:%s formatted update_time:%s", raw, formatted);
    } else {
        std::snprintf(update_time, kUpdateTimeSize, "%s", kUpdateTimeUnknown);
        cc::Logger("2025").log(cc::ERROR, "Failed to format update_time");
    }
}

std::string cache_value_text(const std::string& name, const Json::Value& value)
{
    if (value.isNull()) {
        cc::Logger("2025").log(cc::DEBUG, "value is null for key: %s", name.c_str());
        return "NULL_1";
    }
    if (value.isString()) {
        // JsonCpp documents a null result for a string value it holds no text for.
        const char* text = value.asCString();
        if (text == nullptr) {
            cc::Logger("2025").log(cc::WARNING, "value.asCString() returned null for key: %s", name.c_str());
            return "NULL_2";
        }
        return text;
    }
    return compact_json(value);
}

}  // namespace

int formatTimeString(const char* input, char* output, int outputSize)
{
    if (input == nullptr || output == nullptr || outputSize < 1) return -1;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const int fields = std::sscanf(input, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    if (fields != 6) {
        cc::Logger("2025").log(cc::WARNING, "formatTimeString: input format error RET:%d", fields);
        return -1;
    }
    std::snprintf(output, static_cast<size_t>(outputSize), "%02d/%02d/%02d %02d:%02d:%02d", year % 100, month, day,
                  hour, minute, second);
    return 0;
}

size_t signal_table_fill_host(const Json::Value& data, std::string* kv_buf, char* update_time)
{
    return fill_table(data, kv_buf, [update_time](const std::string& name, const Json::Value& value,
                                                  std::string& name_entry, std::string& value_entry) {
        const std::string text = host_value_text(value);
        if (update_time != nullptr && name == kUpdateTimeMember) read_update_time(text, update_time);
        name_entry = utf8_to_gbk(name, kSignalNameLimit);
        value_entry = utf8_to_gbk(text, kSignalNameLimit);
        cut_to(value_entry, kHostValueLimit);
    });
}

size_t signal_table_fill_cache(const Json::Value& data, std::string* kv_buf)
{
    return fill_table(data, kv_buf, [](const std::string& name, const Json::Value& value, std::string& name_entry,
                                       std::string& value_entry) {
        const auto known = SPID_TO_SPNAME.find(name);
        name_entry = known != SPID_TO_SPNAME.end() ? utf8_to_gbk(known->second, kSignalNameLimit) : name;
        value_entry = cache_value_text(name, value);
        cut_to(value_entry, kCacheValueLimit);
    });
}

int signal_table_read_cache(const std::string& text, std::string* kv_buf, size_t* kv_len)
{
    *kv_len = 0;
    Json::Value data;
    std::string errors;
    if (!parse_json(text, &data, &errors)) {
        cc::Logger("2025").log(cc::ERROR, "parse cache value failed: %s", errors.c_str());
        return -2;
    }
    if (!data.isObject()) {
        cc::Logger("2025").log(cc::ERROR, "cache value is not a JSON object");
        return -4;
    }
    const size_t members = data.size();
    cc::Logger("2025").log(cc::DEBUG, "members size:%zu, kv_len:%zu", members,
                           2 * std::min(members, kSignalTablePairs));
    *kv_len = signal_table_fill_cache(data, kv_buf);
    return 0;
}
