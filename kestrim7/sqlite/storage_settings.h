#pragma once
// Fixed values of the storage layer that tests replace. The defaults are the
// unit's own; the process's one Sqlite_db always uses them.
#include <chrono>
#include <functional>

struct StorageSettings {
    // How long an operation waits for a lock another program holds on a
    // database file before it gives up (SQLite's busy time-out).
    std::chrono::milliseconds busy_timeout{1000};
    // Once an operation has given up on a lock, the operations that begin
    // within this time give up at once instead of waiting again: one screen
    // action runs about a dozen operations on the display thread, and a long
    // lock must cost it one wait, not one per operation.
    std::chrono::milliseconds give_up_window{1000};
    // The clock of that window.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};
