// kestrim7-line-decode: prints a capture of the panel's serial line, or what
// a tap on the panel's cable hears, as one line of plain words per frame.
// See usage() or the README.
#include "tools/line-decode/follower.h"
#include "tools/line-decode/saved_capture.h"
#include "tools/line-decode/stop_signal.h"
#include "tools/line-decode/stream.h"
#include "tools/line-decode/summary.h"
#include "tools/line-decode/tap.h"
#include "tools/screen-map/screen_map.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kDefaultBaud = 115200;

void usage(std::FILE* to)
{
    std::fputs(
        "usage: kestrim7-line-decode [--summary] [--raw | --hex] [FILE | -]\n"
        "       kestrim7-line-decode [--summary] [--from-panel DEVICE] [--to-panel DEVICE]\n"
        "                            [--baud N] [--save FILE]\n"
        "       kestrim7-line-decode [--summary] --serial DEVICE [--baud N] [--save FILE]\n"
        "\n"
        "Decodes a capture of the panel's serial line (FILE, or standard input for -\n"
        "or none) and prints one line per frame as soon as the frame is whole:\n"
        "  [TIME] [to-panel|from-panel] KIND ADDRESS WIDGET (PAGES) VALUE\n"
        "with the screen map's widget names and texts shown as UTF-8. Frames cut across\n"
        "lines are joined, several frames on a line are split, per direction. Garbage\n"
        "and cut frames are printed with their bytes, the panel's masked (2A); secret\n"
        "entries (the Wi-Fi and northbound passwords) never are. Ctrl-C prints a frame\n"
        "still waiting for its rest as cut, and stops.\n"
        "\n"
        "The tap: --from-panel and --to-panel name the adapters listening on the\n"
        "panel's transmit wire and on the unit's (either or both); --serial one adapter\n"
        "whose wire is not known. Only the adapter's receive wire and ground go to the\n"
        "tapped wire: the tap opens its ports for reading only and never writes. Each\n"
        "frame is stamped with the wall clock and its direction, the two wires merged\n"
        "by the time each frame's first byte was read; a partial frame that gets no\n"
        "more bytes for the stale bound of the rate (68 ms at 115200) is printed as\n"
        "cut. --baud N: a rate the panel offers, 2400, 4800, 9600, 19200, 38400, 57600\n"
        "or 115200 (the default). --save FILE keeps what was heard, masked, in the\n"
        "capture format below, which this program decodes again; FILE must not exist.\n"
        "\n"
        "--summary prints, in place of the frames: frames by kind, reads left without\n"
        "a reply, reply times (least, median, most), garbage and cut frames, pages\n"
        "visited.\n"
        "\n"
        "Format: a capture that is UTF-8 text (no control characters but tab, CR, LF)\n"
        "is read as hex text, anything else as raw bytes of one direction; --raw and\n"
        "--hex force the choice. Hex text holds one frame or one chunk a line:\n"
        "  [TIME] [DIRECTION] BYTES [| ignored]\n"
        "  TIME       digits with . : - or / (\"12.345\", \"[2025-05-01 12:00:01.250]\")\n"
        "  DIRECTION  to the panel: -> > >> TX to-panel (or the arrow of the page's log);\n"
        "             from the panel: <- < << RX from-panel\n"
        "  BYTES      two hex digits each: \"5A A5 03 82 4F 4B\", \"5AA503824F4B\", \"0x5A,0xA5\"\n"
        "Lines holding other words are notes: their time and direction go to the next\n"
        "bytes line without its own, which reads the page's frame log as copied. Lines\n"
        "starting with # are comments; \"TIME line-lost WHY\" and \"TIME line-back\" mark\n"
        "where the line was gone and are printed in their place. The capture format\n"
        "(--save, the page's saved capture, the unit's recorder) is\n"
        "  2026-12-26 05:51:16.123 from-panel 5A A5 06 83 00 14 01 00 14\n"
        "one piece of the line a line.\n"
        "\n"
        "Exit status: 0 when all was decoded (or the tap was stopped), 1 when a line's\n"
        "bytes were not hex (each is named on standard error), the input could not be\n"
        "read or was empty, a port was refused or the saved capture could not be\n"
        "written, 2 for a wrong command line.\n",
        to);
}

struct Options {
    std::string path = "-";
    bool have_path = false;
    std::optional<linedecode::Format> format;
    std::vector<linedecode::TapPort> ports;
    bool serial = false;
    unsigned baud = kDefaultBaud;
    bool have_baud = false;
    std::string save;
    bool summary = false;
};

// False for a command line that makes no sense.
bool parse(int argc, char** argv, Options* o, bool* help)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return !out->empty();
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return true;
        }
        if (arg == "--raw" || arg == "--hex") {
            o->format = arg == "--raw" ? linedecode::Format::Raw : linedecode::Format::Hex;
        } else if (arg == "--summary") {
            o->summary = true;
        } else if (arg == "--from-panel" || arg == "--to-panel" || arg == "--serial") {
            if (!value(&v)) return false;
            const linedecode::Direction dir = arg == "--from-panel" ? linedecode::Direction::FromPanel
                                              : arg == "--to-panel" ? linedecode::Direction::ToPanel
                                                                    : linedecode::Direction::Unknown;
            for (const linedecode::TapPort& p : o->ports)
                if (p.dir == dir) return false;
            o->serial = o->serial || arg == "--serial";
            o->ports.push_back({v, dir});
        } else if (arg == "--baud") {
            if (!value(&v)) return false;
            char* end = nullptr;
            const unsigned long baud = std::strtoul(v.c_str(), &end, 10);
            if (*end != '\0' || baud == 0 || baud > 10000000) return false;
            o->baud = static_cast<unsigned>(baud);
            o->have_baud = true;
        } else if (arg == "--save") {
            if (!value(&o->save)) return false;
        } else if (!o->have_path && (arg == "-" || arg.rfind("-", 0) != 0)) {
            o->path = arg;
            o->have_path = true;
        } else {
            return false;
        }
    }
    const bool tap = !o->ports.empty();
    if (o->serial && o->ports.size() > 1) return false;
    if (tap) return !o->have_path && !o->format;
    return !o->have_baud && o->save.empty();
}

void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string tap_comment(const Options& o)
{
    std::string text = "kestrim7-line-decode tap at " + std::to_string(o.baud) + " baud:";
    for (const linedecode::TapPort& p : o.ports) {
        const char* wire = p.dir == linedecode::Direction::FromPanel ? "from-panel"
                           : p.dir == linedecode::Direction::ToPanel ? "to-panel"
                                                                     : "either way";
        text += std::string(" ") + wire + " " + p.path;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    bool help = false;
    if (!parse(argc, argv, &o, &help)) {
        usage(stderr);
        return 2;
    }
    if (help) {
        usage(stdout);
        return 0;
    }
    const screenmap::ScreenMap& map = screenmap::ScreenMap::builtin();
    linedecode::StopSignal stop;
    linedecode::Summary summary;
    linedecode::SavedCapture saved;
    const bool keep = !o.save.empty();
    const auto sink = [&](const linedecode::Decoded& d) {
        if (keep) saved.put(d);
        if (o.summary) summary.add(d);
        else print_line(d.line);
    };
    int status = 0;

    if (!o.ports.empty()) {
        linedecode::Tap tap(o.ports, o.baud);
        std::string error;
        std::vector<std::string> warnings;
        const bool opened = tap.open(&error, &warnings);
        for (const std::string& w : warnings) std::fprintf(stderr, "kestrim7-line-decode: %s\n", w.c_str());
        if (!opened || (keep && !saved.open(o.save, tap_comment(o), &error))) {
            std::fprintf(stderr, "kestrim7-line-decode: %s\n", error.c_str());
            return 1;
        }
        linedecode::Follower follower(map, sink, tap.stale_ms());
        tap.run(follower, stop);
        if (follower.taken() == 0) std::fputs("kestrim7-line-decode: nothing was heard on the line\n", stderr);
    } else {
        int fd = STDIN_FILENO;
        const std::string name = o.path == "-" ? "standard input" : o.path;
        if (o.path != "-" && (fd = open(o.path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
            std::fprintf(stderr, "kestrim7-line-decode: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
            return 1;
        }
        linedecode::Follower follower(map, sink);
        const linedecode::StreamReport report =
            linedecode::follow_stream(fd, o.format, follower, stop, [](size_t line) {
                std::fprintf(stderr, "kestrim7-line-decode: line %zu: its bytes are not hex; line skipped\n", line);
            });
        if (fd != STDIN_FILENO) close(fd);
        if (report.error != 0) {
            std::fprintf(stderr, "kestrim7-line-decode: cannot read %s: %s\n", name.c_str(),
                         std::strerror(report.error));
            status = 1;
        }
        if (report.text_lines > 0) {
            std::fprintf(stderr, "kestrim7-line-decode: %zu lines held no bytes of their own (first: line %zu)\n",
                         report.text_lines, report.first_text_line);
        }
        if (report.unreadable > 0) status = 1;
        if (report.error == 0 && follower.taken() == 0 && !stop.raised()) {
            std::fprintf(stderr, "kestrim7-line-decode: %s: the capture is empty: no bytes of the line\n",
                         name.c_str());
            status = 1;
        }
    }
    if (o.summary) {
        for (const std::string& line : summary.lines()) print_line(line);
    }
    if (!saved.failure().empty()) {
        std::fprintf(stderr, "kestrim7-line-decode: the capture was not saved whole: %s\n", saved.failure().c_str());
        status = 1;
    }
    return status;
}
