#include "tests/kestrim7/controller_rig.h"

#include "kestrim7/sqlite/orvdevice_db.h"
#include "kestrim7/sqlite/orvdevice_schema.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <stdexcept>

namespace testsupport {

StdoutCapture::StdoutCapture() : path_(dir_.file("stdout.log"))
{
    std::fflush(stdout);
    saved_stdout_ = dup(STDOUT_FILENO);
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (saved_stdout_ < 0 || fd < 0) throw std::runtime_error("cannot capture standard output");
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    // Replay what was captured, so a failing test still shows its log.
    std::fputs(text().c_str(), stdout);
    std::fflush(stdout);
}

std::string StdoutCapture::text() const
{
    std::fflush(stdout);
    return read_file(path_);
}

int StdoutCapture::count(const std::string& needle) const
{
    const std::string all = text();
    int n = 0;
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++n;
    return n;
}

bool StdoutCapture::wait_for(const std::string& needle, std::chrono::milliseconds wait) const
{
    return eventually([&] { return count(needle) > 0; }, wait);
}

const std::string& unit_folder()
{
    // Lives until the process ends: the store keeps its files open.
    static TempDir* folder = [] {
        auto* dir = new TempDir();
        std::string error;
        for (const char* name : {"ORVDevice.db", "ORVDevice_history.db"}) {
            if (!orm::create_schema_file(dir->file(name), &error)) {
                throw std::runtime_error("cannot make " + std::string(name) + ": " + error);
            }
        }
        if (chdir(dir->path().c_str()) != 0) throw std::runtime_error("cannot change to the unit folder");
        SqliteDbHolder::Instance().Init();
        return dir;
    }();
    return folder->path();
}

void set_config(const std::string& key, const std::string& value)
{
    unit_folder();
    ASSERT_TRUE(SqliteDbHolder::Instance().ConfigSetKey(key, value));
}

ControllerRig::ControllerRig(std::vector<boost::shared_ptr<device>> devices, bool pty_is_default_port)
    : work_(boost::asio::make_work_guard(io))
{
    Kestrim7Settings settings;
    // A port lost in a test may trigger the line recorder: its files stay in the test's folder.
    settings.line_recorder.directory = unit_folder() + "/line";
    if (pty_is_default_port) settings.default_port = pty.slave_path();
    controller = std::make_unique<Kestrim7>(nullptr, io, std::move(devices), std::move(settings));
    loop_ = std::thread([this] { io.run(); });
}

ControllerRig::~ControllerRig()
{
    work_.reset();
    io.stop();
    loop_.join();
    controller.reset();
}

void ControllerRig::on_loop(const std::function<void()>& work)
{
    std::promise<void> done;
    boost::asio::post(io, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void ControllerRig::start()
{
    on_loop([this] { controller->start_link(); });
}

void ControllerRig::start_on_pty(const std::string& baud)
{
    set_config(kestrim7_port, pty.slave_path());
    set_config(kestrim7_baud, baud);
    start();
}

std::vector<std::vector<uint8_t>> ControllerRig::queued_frames()
{
    FrameQueue& queue = controller->frame_queue();
    // The rig is the queue's only consumer: a front is there to take.
    while (queue.size() > 0) {
        taken_.push_back(queue.wait_front()->bytes);
        queue.pop_front();
    }
    return taken_;
}

void ControllerRig::forget_queued()
{
    queued_frames();
    taken_.clear();
}

void ControllerRig::close_port()
{
    on_loop([this] { controller->sp.close(); });
}

bool ControllerRig::panel_sends(const std::vector<uint8_t>& bytes)
{
    return panel_sends(pty, bytes);
}

bool ControllerRig::panel_sends(const Pty& far, const std::vector<uint8_t>& bytes)
{
    // A register write's acknowledgement: a whole frame that is always
    // queued and never offered to a read.
    const std::vector<uint8_t> marker = {0x5A, 0xA5, 0x03, 0x80, 0x4F, 0x4B};
    far.write(bytes);
    // Lets the first write reach the controller as a read of its own before
    // the marker follows; bytes that leave a frame open take the marker into
    // it, so the marker never shows and the caller fails instead of passing
    // by accident.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    far.write(marker);
    const bool seen = eventually([&] {
        const auto frames = queued_frames();
        return !frames.empty() && frames.back() == marker;
    });
    if (seen) taken_.pop_back();
    return seen;
}

}  // namespace testsupport
