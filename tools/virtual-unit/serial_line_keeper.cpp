#include "tools/virtual-unit/serial_line_keeper.h"

#include "tools/serial-port/serial_port.h"

#include <unistd.h>

#include <utility>

namespace vunit {

SerialLineKeeper::SerialLineKeeper(panelemu::PanelEmulator& panel, std::string path, unsigned baud, int fd,
                                   std::function<void(const std::string&)> report, std::chrono::milliseconds retry)
    : panel_(panel), path_(std::move(path)), baud_(baud), report_(std::move(report)), retry_(retry), fd_(fd)
{
    // Started in the body because the thread uses mu_, stop_ and stopping_, which are built only
    // after the initializer list has run.
    thread_ = std::thread([this] { run(); });
}

SerialLineKeeper::~SerialLineKeeper()
{
    {
        std::lock_guard<std::mutex> hold(mu_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
    panel_.detach_line();
    if (fd_ >= 0) close(fd_);
}

bool SerialLineKeeper::stopping()
{
    std::lock_guard<std::mutex> hold(mu_);
    return stopping_;
}

void SerialLineKeeper::run()
{
    // How often a wait for the panel's line change looks at stopping.
    constexpr std::chrono::milliseconds kWatch{100};
    std::string last_error;
    while (!stopping()) {
        if (fd_ >= 0) {
            if (panel_.wait_until([&] { return !panel_.line_attached(); }, kWatch)) {
                panel_.detach_line();
                close(fd_);
                fd_ = -1;
                report_("line lost on " + path_ + ": port closed, opening it again when it returns");
            }
            continue;
        }
        {
            std::unique_lock<std::mutex> hold(mu_);
            if (stop_.wait_for(hold, retry_, [&] { return stopping_; })) return;
        }
        std::string error;
        std::string warning;
        const int fd = serialport::serial_port_open(path_, baud_, &error, serialport::SerialAccess::ReadWrite, &warning);
        if (fd < 0) {
            if (error != last_error) report_("still waiting: " + error);
            last_error = error;
            continue;
        }
        last_error.clear();
        fd_ = fd;
        panel_.attach_line(fd);
        report_("line back on " + path_);
        if (!warning.empty()) report_(warning);
    }
}

}  // namespace vunit
