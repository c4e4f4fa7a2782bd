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
// Then prints "panel page: http://127.0.0.1:PORT/?token=HEX", the address
// that lets one browser tab in (panel_web_access.h), and serves until SIGINT
// or SIGTERM. --port 0 (the default) takes a free port. The panel's log keeps
// the newest PanelWeb::kLogLimit entries, with the line's gaps and their
// reasons; the page's "save capture" downloads them for kestrim7-line-decode.
// A wrong command line ends with exit status 2.
#include "tools/panel-emulator/panel_emulator.h"
#include "tools/serial-port/serial_port.h"
#include "tools/tool-cli/tool_cli.h"
#include "tools/virtual-unit/http_server.h"
#include "tools/virtual-unit/panel_web.h"
#include "tools/virtual-unit/panel_web_access.h"
#include "tools/virtual-unit/serial_line_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#ifndef KESTRIM7_PANEL_WEB_ROOT
#define KESTRIM7_PANEL_WEB_ROOT "web"
#endif

namespace {

struct Options {
    int port = 0;
    std::string web_root = KESTRIM7_PANEL_WEB_ROOT;
    std::string line_file;
    std::string serial;
    unsigned baud = 115200;
};

// True when the program goes on; else it ends with *exit_status.
bool parse(int argc, char** argv, Options* o, int* exit_status)
{
    CLI::App app{"The panel emulator on a serial line, served as a web page on 127.0.0.1.", "kestrim7-panel-web"};
    toolcli::tool_cli_init(app);
    app.add_option("--port", o->port, "the page's port on 127.0.0.1; 0 (the default) takes a free one")
        ->type_name("N")
        ->check(CLI::Range(0, 65535));
    app.add_option("--web-root", o->web_root, "the folder of the page's files")->type_name("DIR");
    CLI::Option* serial =
        app.add_option("--serial", o->serial, "the panel on this serial port, e.g. /dev/serial/by-id/...")
            ->type_name("DEVICE");
    // A line file names a pseudo-terminal made here; a rate is the serial port's.
    app.add_option("--line-file", o->line_file, "also write the pseudo-terminal's path to FILE")
        ->type_name("FILE")
        ->excludes(serial);
    toolcli::tool_cli_add_baud(app, "--baud", &o->baud, "the serial port's rate (default 115200)")->needs(serial);
    return toolcli::tool_cli_parse(app, argc, argv, exit_status);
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
    int exit_status = 0;
    if (!parse(argc, argv, &options, &exit_status)) return exit_status;
    const bool serial = !options.serial.empty();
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
        line = serialport::serial_port_open(options.serial, options.baud, &error, serialport::SerialAccess::ReadWrite,
                                            &warning);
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
    panel_options.baud = options.baud;
    panel_options.let_go_on_hangup = serial;
    panel_options.log_limit = vunit::PanelWeb::kLogLimit;
    panelemu::PanelEmulator panel(line, panel_options);
    std::unique_ptr<vunit::SerialLineKeeper> keeper;
    if (serial) {
        const auto say = [](const std::string& m) {
            std::printf("kestrim7-panel-web: %s\n", m.c_str());
            std::fflush(stdout);
        };
        keeper = std::make_unique<vunit::SerialLineKeeper>(panel, options.serial, options.baud, line, say);
    }
    vunit::PanelWeb web(panel, options.web_root, serial ? options.serial : pty.path);
    vunit::HttpServer server;
    const std::string token = vunit::panel_web_token(&error);
    if (token.empty() || !server.listen(static_cast<uint16_t>(options.port), &error)) {
        std::fprintf(stderr, "kestrim7-panel-web: %s\n", error.c_str());
        return 1;
    }
    const vunit::PageAccess access(server.port(), token);
    server.start([&web, &access](const vunit::HttpRequest& request, vunit::HttpReply& reply) {
        if (access.admit(request, reply)) web.handle(request, reply);
    });

    if (serial) {
        std::printf("panel serial port: %s at %u baud\n", options.serial.c_str(), options.baud);
    } else {
        if (!options.line_file.empty()) std::ofstream(options.line_file, std::ios::trunc) << pty.path << "\n";
        std::printf("panel line: %s\n", pty.path.c_str());
    }
    std::printf("panel page: %s\n", access.address().c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    web.stop();
    server.stop();
    return 0;
}
