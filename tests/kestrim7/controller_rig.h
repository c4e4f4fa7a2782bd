#pragma once
// Test rig for the controller: a Kestrim7 on its own event loop (run on a
// thread, as the host runs it), a pseudo-terminal standing in for the panel's
// UART, and the process's standard output captured to a file so tests can
// wait for log lines. The configuration store is real: a database made with
// the schema catalogue in a private working directory (one per process, as
// the store is a process-wide singleton).
#include "kestrim7/Kestrim7.h"
#include "tests/support/bytes.h"
#include "tests/support/pty.h"
#include "tests/support/temp_dir.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Redirects the process's standard output (printf and the logger) to a file
// for its lifetime.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything printed so far.
    std::string text() const;
    // Occurrences of `needle` printed so far.
    int count(const std::string& needle) const;
    // Waits up to `wait` until `needle` has been printed.
    bool wait_for(const std::string& needle, std::chrono::milliseconds wait = std::chrono::seconds(5)) const;

private:
    TempDir dir_;
    std::string path_;
    int saved_stdout_ = -1;
};

// Makes ORVDevice.db and ORVDevice_history.db with the schema catalogue in a
// folder of its own and changes the process into it, once per process.
// Returns that folder.
const std::string& unit_folder();

// Sets a configuration key through the real store (so unit_folder() first).
void set_config(const std::string& key, const std::string& value);

class ControllerRig {
public:
    // pty_is_default_port: the controller's built-in default port is the
    // pty instead of the unit's UART.
    explicit ControllerRig(std::vector<boost::shared_ptr<device>> devices = {}, bool pty_is_default_port = false);
    ~ControllerRig();

    // Calls start_link() on the event-loop thread, as the host calls start(),
    // and waits for it: the line and the queue without the controller's
    // threads, which would parse the queue away and never stop.
    void start();
    // Configures the pty as the panel's port at `baud`, then start() above.
    void start_on_pty(const std::string& baud = "115200");
    // Runs `work` on the event-loop thread and waits for it.
    void on_loop(const std::function<void()>& work);
    // Every frame queued since start (or since forget_queued()), oldest
    // first. The rig takes them off the frame queue as the display thread
    // would, which no thread of the rig's controller does.
    std::vector<std::vector<uint8_t>> queued_frames();
    // Takes what is queued and forgets it, and everything taken before.
    void forget_queued();
    // Closes the port with its read outstanding, on the event-loop thread.
    void close_port();
    // Writes `bytes` as the panel, then a marker frame that is always queued,
    // and waits for the marker: the bytes before it have then been handled.
    // The marker is removed from the queue again. False when the marker
    // never came (`bytes` left a frame open, or reading stopped).
    bool panel_sends(const std::vector<uint8_t>& bytes);
    // The same through `far`, a pseudo-terminal other than `pty` behind the
    // port (a port opened again).
    bool panel_sends(const Pty& far, const std::vector<uint8_t>& bytes);

    Pty pty;
    StdoutCapture out;
    boost::asio::io_context io;
    std::unique_ptr<Kestrim7> controller;

private:
    std::vector<std::vector<uint8_t>> taken_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread loop_;
};

}  // namespace testsupport
