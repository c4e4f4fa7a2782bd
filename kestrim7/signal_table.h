#pragma once
// The signal table of the device screen: one device's data object turned into
// name/value texts for the panel's nine signal rows. Two sources fill it in
// two forms. The host's objects carry UTF-8 names and values that go to the
// panel as GBK; the cache's objects are keyed by signal ids, whose names come
// from the dictionary, and their values are shown as stored, without
// conversion (the acquisition process writes them for the panel as they are).
//
// Pure functions of their arguments: no I/O but the logger, any thread.
#include <json/value.h>

#include <cstddef>

#include <string>

// Entries of a table: entry 2k holds the name and 2k + 1 the value of pair k.
constexpr size_t kSignalTableEntries = 512;
// Pairs a table holds; members of a source object beyond these are dropped.
constexpr size_t kSignalTablePairs = kSignalTableEntries / 2;

// Room of the update time: "yy/mm/dd hh:mm:ss", at most 19 characters and the zero.
constexpr size_t kUpdateTimeSize = 20;
// What the screen shows when no update time can be had.
inline constexpr const char* kUpdateTimeUnknown = "--/--/-- --:--:--";
// The host member whose text is the time of the device's data.
inline constexpr const char* kUpdateTimeMember = "更新时间";

// Longest name and value texts, in bytes. Host values are cut shorter than
// the panel field to fit its value column; cache values are cut by bytes.
constexpr size_t kSignalNameLimit = 32;
constexpr size_t kHostValueLimit = 14;
constexpr size_t kCacheValueLimit = 15;

// Reads "Y-M-D h:m:s" (six decimal integers) and writes "YY/MM/DD hh:mm:ss",
// with the year modulo 100 and each field at least two digits, into `output`
// (at most outputSize bytes, zero-terminated). 0 on success; -1 when fewer
// than six fields are read (WARNING "formatTimeString: input format error
// RET:%d" with the count) or for a null pointer or a size below 1.
int formatTimeString(const char* input, char* output, int outputSize);

// Fills `kv_buf` (kSignalTableEntries strings) from the host's object `data`,
// taking its members in ascending byte order of their names, the first
// kSignalTablePairs of them. Names and values become GBK, names at most
// kSignalNameLimit bytes (cut before a character that does not fit), values
// cut to their first kHostValueLimit bytes. A member with an empty name leaves
// its two entries empty (WARNING "encountered empty key, skipping"). When
// `update_time` (kUpdateTimeSize bytes) is given and the object has the
// update-time member, the update time becomes its formatted text, or
// kUpdateTimeUnknown (ERROR "Failed to format update_time") when it does not
// read as a time; the member is listed as a signal as well.
// Returns the number of entries filled: twice the pairs taken. `data` must be
// an object (or null, which has no members).
size_t signal_table_fill_host(const Json::Value& data, std::string* kv_buf, char* update_time);

// Fills `kv_buf` from a cache object in the same order and with the same pair
// limit. A name found in SPID_TO_SPNAME shows the dictionary's name as GBK
// (at most kSignalNameLimit bytes); any other name is kept as it is. Values:
// "NULL_1" for null (DEBUG "value is null for key: %s"), a string's text, any
// other value's compact JSON text; each cut to its first kCacheValueLimit
// bytes, not converted. Returns the entries filled; `data` must be an object
// (or null).
size_t signal_table_fill_cache(const Json::Value& data, std::string* kv_buf);

// Reads a cache entry's text (`text`, not empty) into `kv_buf` with
// signal_table_fill_cache, *kv_len the entries filled. 0 success; -2 the text
// is not readable JSON (ERROR "parse cache value failed: %s" with the
// reader's reason); -4 it is JSON but not an object (ERROR "cache value is
// not a JSON object"). *kv_len is 0 after a failure.
int signal_table_read_cache(const std::string& text, std::string* kv_buf, size_t* kv_len);
