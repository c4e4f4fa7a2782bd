// kestrim7-panel-web: the virtual unit's panel. Opens a pseudo-terminal,
// runs the DGUS-II panel emulator on its master side and serves the panel as
// a web page on 127.0.0.1.
//
//   kestrim7-panel-web [--port N] [--web-root DIR] [--line-file FILE]
//
// Prints "panel line: /dev/pts/N" (the controller's UART; also written to
// FILE when given) and "panel page: http://127.0.0.1:PORT/", then serves until
// SIGINT or SIGTERM. --port 0 (the default) takes a free port.
#include "tests/emulator/panel_emulator.h"
#include "tools/virtual-unit/http_server.h"
#include "tools/virtual-unit/panel_web.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#ifndef KESTRIM7_PANEL_WEB_ROOT
#define KESTRIM7_PANEL_WEB_ROOT "web"
#endif

namespace {

struct Options {
    long port = 0;
    std::string web_root = KESTRIM7_PANEL_WEB_ROOT;
    std::string line_file;
};

bool parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--port") {
            char* end = nullptr;
            o->port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || o->port < 0 || o->port > 65535) return false;
        } else if (flag == "--web-root") {
            o->web_root = value;
        } else if (flag == "--line-file") {
            o->line_file = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr, "usage: kestrim7-panel-web [--port N] [--web-root DIR] [--line-file FILE]\n");
        return 2;
    }
    // Signals are taken by sigwait() below, so every thread started from here
    // on inherits them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("kestrim7-panel-web: pseudo-terminal");
        return 1;
    }
    const std::string line = ptsname(master);
    // Our own descriptor on the terminal side keeps the line raw and spares
    // the master a hang-up each time the controller closes and reopens it.
    const int terminal = open(line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (terminal < 0 || tcgetattr(terminal, &raw) != 0) {
        std::perror("kestrim7-panel-web: terminal side");
        return 1;
    }
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);

    panelemu::PanelEmulator panel(master);
    vunit::PanelWeb web(panel, options.web_root);
    vunit::HttpServer server;
    std::string error;
    if (!server.listen(static_cast<uint16_t>(options.port), &error)) {
        std::fprintf(stderr, "kestrim7-panel-web: %s\n", error.c_str());
        return 1;
    }
    server.start([&web](const vunit::HttpRequest& request, vunit::HttpReply& reply) { web.handle(request, reply); });

    if (!options.line_file.empty()) {
        std::ofstream(options.line_file, std::ios::trunc) << line << "\n";
    }
    std::printf("panel line: %s\npanel page: http://127.0.0.1:%u/\n", line.c_str(), server.port());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    web.stop();
    server.stop();
    close(terminal);
    return 0;
}
