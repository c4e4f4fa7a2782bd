// What the alarm screens pay on a full history: the last page of 100 000
// alarms through Sqlite_db (mutex, transaction, statement text built per
// call, records copied out). shell_compare.sh runs the same statements in
// the sqlite3 shell on the same file, so the facade's share is a ratio.
// The short calls a page makes many times per key (a config key, a device
// name by id, a count) cost little in SQLite itself: they show what the
// facade spends around each statement, preparing it included.
//
//   bench_orvdevice_db [--keep-db=DIR] [--print-sql] [benchmark flags]
// --keep-db: build ORVDevice.db in DIR (kept) instead of a temporary folder.
// --print-sql: print the two statements the benchmarks issue and exit.
#include "kestrim7/sqlite/orm_statements.h"
#include "kestrim7/sqlite/orvdevice_db.h"
#include "kestrim7/sqlite/orvdevice_db_map.h"
#include "kestrim7/sqlite/orvdevice_schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A unit that has kept every alarm for years; pages of nine as on the panel.
constexpr std::uint32_t kAlarms = 100000;
constexpr std::uint32_t kPageRows = 9;
constexpr int kLastPageOffset = (kAlarms - 1) / kPageRows * kPageRows;  // 99 999: one row left
constexpr std::uint32_t kLastPosition = kAlarms - 1;

Sqlite_db* g_db = nullptr;  // set by main before the benchmarks run

// Devices with ids 1 to kDevices, named; the alarms refer to them.
constexpr std::uint32_t kDevices = 40;

// The thirteen keys the northbound page reads on every redraw, all stored:
// one transaction each against one for the page.
const std::vector<std::string> kPageKeys = {"quorix_server_ip1", "UserName", "PassWord", "SUIP", "VER",
                                            "SUVendor", "SUModel", "SUHardVer", "SUId", "SURId", "ID",
                                            "Longitude", "Latitude"};

void make_history(const std::string& dir)
{
    const std::string path = dir + "/ORVDevice.db";
    std::string error;
    if (!orm::create_schema_file(path, &error)) throw std::runtime_error(error);
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kAlarms) +
            ") INSERT INTO alert (data_id, level, signal_name, signal_id, subject, signal_index, status, end_status, "
            "added_datetime) SELECT i % 40, i % 4, 'battery voltage', '0418001', 'low voltage', 1, 1, 0, "
            "'2024-01-02 10:00:01' FROM n");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kDevices) +
            ") INSERT INTO device (dev_type, port, model, extra_para, threshold_setting, added_by, device_id, rid, "
            "device_vendor, batch_no, data_id, device_name, name, is_uploadB, auth_password, bind_door_user, "
            "SO_OutputCapacity, SO_OutputUnit, SDoorAuthData, door_config) SELECT 'ups', 1, 'modbus', '', '', '', "
            "'00' || i, '', '', '', i, 'UPS ' || i, '', 0, '', '', '', '', '', '' FROM n");
    SQLite::Statement insert(db, "INSERT INTO config (key, value) VALUES (?, ?)");
    for (const std::string& key : kPageKeys) {
        insert.bind(1, key);
        insert.bind(2, key == "SUIP" ? "10.20.0.8" : "set");
        insert.exec();
        insert.reset();
    }
}

void BM_AlertGetListLastPage(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_db->AlertGetList(kLastPageOffset, kPageRows));
}
BENCHMARK(BM_AlertGetListLastPage)->Unit(benchmark::kMicrosecond);

void BM_AlertGetLineDataLast(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_db->AlertGetLineData(kLastPosition));
}
BENCHMARK(BM_AlertGetLineDataLast)->Unit(benchmark::kMicrosecond);

void BM_ConfigGetKey(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_db->ConfigGetKey("SUIP"));
}
BENCHMARK(BM_ConfigGetKey)->Unit(benchmark::kMicrosecond);

void BM_ConfigGetKeyThirteenTimes(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& key : kPageKeys) benchmark::DoNotOptimize(g_db->ConfigGetKey(key));
}
BENCHMARK(BM_ConfigGetKeyThirteenTimes)->Unit(benchmark::kMicrosecond);

void BM_ConfigGetKeysThirteen(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_db->ConfigGetKeys(kPageKeys));
}
BENCHMARK(BM_ConfigGetKeysThirteen)->Unit(benchmark::kMicrosecond);

// The alarm list asks one name per row, by the alarm's device id.
void BM_DeviceGetName(benchmark::State& state)
{
    std::uint32_t id = 0;
    for (auto _ : state) benchmark::DoNotOptimize(g_db->DeviceGetName(1 + id++ % kDevices));
}
BENCHMARK(BM_DeviceGetName)->Unit(benchmark::kMicrosecond);

// A page of nine rows' names in one transaction.
void BM_DeviceGetNamesPage(benchmark::State& state)
{
    std::vector<std::uint32_t> ids(kPageRows);
    std::uint32_t id = 0;
    for (auto _ : state) {
        for (std::uint32_t& i : ids) i = 1 + id++ % kDevices;
        benchmark::DoNotOptimize(g_db->DeviceGetNames(ids));
    }
}
BENCHMARK(BM_DeviceGetNamesPage)->Unit(benchmark::kMicrosecond);

void BM_DeviceGetAllNum(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(g_db->DeviceGetAllNum());
}
BENCHMARK(BM_DeviceGetAllNum)->Unit(benchmark::kMicrosecond);

// The same statement texts the facade builds for the two calls above.
void print_sql()
{
    const std::string select = orm::select_statement(orm::alert_table());
    std::cout << "BM_AlertGetListLastPage " << select << " order by id desc limit " << kLastPageOffset << ","
              << kPageRows << ";\n"
              << "BM_AlertGetLineDataLast " << select << " ORDER BY id DESC LIMIT 1 OFFSET " << kLastPosition
              << ";\n";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string keep;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--keep-db=", 10) == 0)
            keep = argv[i] + 10;
        else if (std::strcmp(argv[i], "--print-sql") == 0) {
            print_sql();
            return 0;
        } else
            rest.push_back(argv[i]);
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    namespace fs = std::filesystem;
    const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("bench_orvdevice_db." + std::to_string(getpid()))
                                      : fs::path(keep);
    fs::create_directories(dir);
    try {
        make_history(dir.string());
    } catch (const std::exception& e) {
        std::cerr << "cannot build " << dir << ": " << e.what() << "\n";
        return 1;
    }
    Sqlite_db db(dir.string());
    db.Init();
    g_db = &db;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (keep.empty()) fs::remove_all(dir);
    return 0;
}
