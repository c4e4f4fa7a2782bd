// kestrim7-panel-web: the virtual unit's panel. Runs the DGUS-II panel
// emulator on a serial line and serves the panel as a web page on 127.0.0.1.
//
//   kestrim7-panel-web [--port N] [--web-root DIR] [--line-file FILE]
//   kestrim7-panel-web --serial DEVICE [--baud N] [--port N] [--web-root DIR]
//
// Without --serial the line is a fresh pseudo-terminal: prints "panel line:
// /dev/pts/N" (the controller's UART; also written to FILE when given).
// With --serial the panel sits on a real serial port, e.g. a USB-serial
// adapter wired to a unit's panel UART, at N baud (default 115200; one of
// the rates the panel's display settings page offers); a port that is
// missing, no terminal or held by another program, or another rate, is
// refused with exit status 1 (serial_port_open's words, which
// scripts/run-unit.sh --serial prints too). Unplugging the adapter shows "line lost" on the page, which stays
// served, and the same path is opened again when it returns.
// Then prints "panel page: http://127.0.0.1:PORT/" and serves until SIGINT or
// SIGTERM. --port 0 (the default) takes a free port. The panel's log keeps the
// newest PanelWeb::kLogLimit entries, with the line's gaps and their reasons;
// the page's "save capture" downloads them for kestrim7-line-decode.
#include "tools/panel-emulator/panel_emulator.h"
#include "tools/virtual-unit/http_server.h"
#include "tools/virtual-unit/panel_web.h"
#include "tools/serial-port/serial_port.h"
#include "tools/virtual-unit/serial_line_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#ifndef KESTRIM7_PANEL_WEB_ROOT
#define KESTRIM7_PANEL_WEB_ROOT "web"
#endif

namespace {

const char kUsage[] =
    "usage: kestrim7-panel-web [--port N] [--web-root DIR] [--line-file FILE]\n"
    "       kestrim7-panel-web --serial DEVICE [--baud N] [--port N] [--web-root DIR]\n";

struct Options {
    long port = 0;
    std::string web_root = KESTRIM7_PANEL_WEB_ROOT;
    std::string line_file;
    std::string serial;
    unsigned long baud = 115200;
    bool baud_given = false;
};

bool parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        char* end = nullptr;
        if (flag == "--port") {
            o->port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || o->port < 0 || o->port > 65535) return false;
        } else if (flag == "--web-root") {
            o->web_root = value;
        } else if (flag == "--line-file") {
            o->line_file = value;
        } else if (flag == "--serial") {
            o->serial = value;
        } else if (flag == "--baud") {
            // Digits only: strtoul alone would take "-1" as a huge rate.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
            o->baud = std::strtoul(value.c_str(), nullptr, 10);
            o->baud_given = true;
            if (o->baud > UINT_MAX) return false;
        } else {
            return false;
        }
    }
    // A line file names a pseudo-terminal made here; a rate is the serial port's.
    if (o->serial.empty() ? o->baud_given : !o->line_file.empty()) return false;
    return argc % 2 == 1;
}

// The line for the controller when there is no real port: a pseudo-terminal
// kept raw, whose master side the panel serves.
struct PseudoTerminal {
    int master = -1;
    int terminal = -1;
    std::string path;

    bool open_raw()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        path = ptsname(master);
        // Our own descriptor on the terminal side keeps the line raw and spares
        // the master a hang-up each time the controller closes and reopens it.
        terminal = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (terminal < 0 || tcgetattr(terminal, &raw) != 0) return false;
        cfmakeraw(&raw);
        return tcsetattr(terminal, TCSANOW, &raw) == 0;
    }
    ~PseudoTerminal()
    {
        if (terminal >= 0) close(terminal);
        if (master >= 0) close(master);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool serial = !options.serial.empty();
    const auto baud = static_cast<unsigned>(options.baud);
    // Signals are taken by sigwait() below, so every thread started from here
    // on inherits them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    PseudoTerminal pty;
    int line = -1;
    std::string error;
    if (serial) {
        std::string warning;
        line = serialport::serial_port_open(options.serial, baud, &error, serialport::SerialAccess::ReadWrite, &warning);
        if (line < 0) {
            std::fprintf(stderr, "kestrim7-panel-web: %s\n", error.c_str());
            return 1;
        }
        if (!warning.empty()) std::fprintf(stderr, "kestrim7-panel-web: %s\n", warning.c_str());
    } else if (pty.open_raw()) {
        line = pty.master;
    } else {
        std::perror("kestrim7-panel-web: pseudo-terminal");
        return 1;
    }

    panelemu::Options panel_options;
    panel_options.baud = baud;
    panel_options.let_go_on_hangup = serial;
    panel_options.log_limit = vunit::PanelWeb::kLogLimit;
    panelemu::PanelEmulator panel(line, panel_options);
    std::unique_ptr<vunit::SerialLineKeeper> keeper;
    if (serial) {
        keeper = std::make_unique<vunit::SerialLineKeeper>(panel, options.serial, baud, line, [](const std::string& m) {
            std::printf("kestrim7-panel-web: %s\n", m.c_str());
            std::fflush(stdout);
        });
    }
    vunit::PanelWeb web(panel, options.web_root, serial ? options.serial : pty.path);
    vunit::HttpServer server;
    if (!server.listen(static_cast<uint16_t>(options.port), &error)) {
        std::fprintf(stderr, "kestrim7-panel-web: %s\n", error.c_str());
        return 1;
    }
    server.start([&web](const vunit::HttpRequest& request, vunit::HttpReply& reply) { web.handle(request, reply); });

    if (serial) {
        std::printf("panel serial port: %s at %u baud\n", options.serial.c_str(), baud);
    } else {
        if (!options.line_file.empty()) std::ofstream(options.line_file, std::ios::trunc) << pty.path << "\n";
        std::printf("panel line: %s\n", pty.path.c_str());
    }
    std::printf("panel page: http://127.0.0.1:%u/\n", server.port());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    web.stop();
    server.stop();
    return 0;
}
