#pragma once
// A unit folder with a real "ORVDevice.db" made by the schema catalogue, a
// Sqlite_db on it (the unit's busy time-out and give-up window, the window on
// a clock of the test's), and a raw connection for arranging and checking
// rows behind the facade's back.
#include "kestrim7/sqlite/orvdevice_db.h"
#include "kestrim7/sqlite/orvdevice_schema.h"
#include "tests/support/temp_dir.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

class UnitDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(orm::create_schema_file(dir_.file("ORVDevice.db"), &error)) << error;
        ASSERT_TRUE(orm::create_schema_file(dir_.file("ORVDevice_history.db"), &error)) << error;
        raw_ = std::make_unique<SQLite::Database>(dir_.file("ORVDevice.db"), SQLite::OPEN_READWRITE);
        db_.Init();
    }

    // Runs `sql` on the file directly.
    void exec(const std::string& sql) { raw_->exec(sql); }
    long long scalar(const std::string& sql) { return raw_->execAndGet(sql).getInt64(); }
    std::string text(const std::string& sql) { return raw_->execAndGet(sql).getString(); }

    // Stands still unless a test moves it; move it only while no operation runs.
    std::chrono::steady_clock::time_point now_{};
    StorageSettings settings_on_test_clock()
    {
        StorageSettings s;
        s.now = [this] { return now_; };
        return s;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<SQLite::Database> raw_;
    Sqlite_db db_{dir_.path(), settings_on_test_clock()};
};

// What `f` printed on standard output.
template <class F>
std::string stdout_of(F f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}
