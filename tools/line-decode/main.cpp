// kestrim7-line-decode: prints a capture of the panel's serial line, or what
// a tap on the panel's cable hears, as one line of plain words per frame.
// See --help or the README.
#include "tools/line-decode/follower.h"
#include "tools/line-decode/saved_capture.h"
#include "tools/line-decode/stop_signal.h"
#include "tools/line-decode/stream.h"
#include "tools/line-decode/summary.h"
#include "tools/line-decode/tap.h"
#include "tools/screen-map/screen_map.h"
#include "tools/tool-cli/tool_cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The help texts spell this rate out in digits, in the footer and at --baud, and do not follow a
// change made here.
constexpr unsigned kDefaultBaud = 115200;

// Restates rules coded elsewhere, such as the words read_line accepts and the exit statuses main
// returns, so a change there needs one here.
constexpr const char* kFooter =
    "A capture (FILE, or standard input for - or none) is decoded and one line is\n"
    "printed per frame as soon as the frame is whole:\n"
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
    "cut. --baud: a rate the panel offers, 2400, 4800, 9600, 19200, 38400, 57600\n"
    "or 115200 (the default). --save keeps what was heard, masked, in the capture\n"
    "format below, which this program decodes again; FILE must not exist.\n"
    "\n"
    "Format: a capture whose first non-blank line is UTF-8 text (no control\n"
    "characters but tab, CR, LF) is read as hex text, anything else as raw bytes of\n"
    "one direction; --raw and --hex force the choice. Hex text holds one frame or\n"
    "one chunk a line:\n"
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
    "Exit status: 0 when all was decoded (or the tap was stopped); 1 when a line\n"
    "was unreadable (its bytes not hex, or the line not UTF-8 text: each is named\n"
    "on standard error), the input could not be read, was empty or held no frame,\n"
    "mark or comment of the panel line (\"not a capture of the panel line\": its\n"
    "garbage is printed all the same), a port was refused or the saved capture\n"
    "could not be written; 2 for a wrong command line.\n";

// Filled by parse and read by main. An empty `ports` sends main to the capture side, which uses
// path, raw and hex; baud and save belong to the tap.
struct Options {
    std::string path = "-";
    bool raw = false;
    bool hex = false;
    std::vector<linedecode::TapPort> ports;
    unsigned baud = kDefaultBaud;
    std::string save;
    bool summary = false;

    // Nothing when neither flag is given, which leaves the choice to the start of the input. The
    // flags exclude each other in parse, so the order of the two tests does not matter.
    std::optional<linedecode::Format> format() const
    {
        if (raw) return linedecode::Format::Raw;
        if (hex) return linedecode::Format::Hex;
        return std::nullopt;
    }
};

// True when `a` and `b` name one device (or one file), however they are
// spelt; false when either cannot be looked at, which opening reports.
bool same_device(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    // stat follows symbolic links, so a link and the device it points to compare equal.
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    // Two nodes can stand for one device and still have different inodes, so character devices are
    // compared by device number, and other files by file system and inode.
    if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// False when the program must end with *status (help, version, usage error).
bool parse(int argc, char** argv, Options* o, int* status)
{
    CLI::App app{"Prints a capture of the panel's serial line, or what a tap on the panel's cable hears, as one "
                 "line of plain words per frame.",
                 "kestrim7-line-decode"};
    toolcli::tool_cli_init(app);
    app.footer(kFooter);
    app.add_flag("--summary", o->summary, "print, in place of the frames: frames by kind, reads left without a reply, "
                                          "reply times, garbage and cut frames, pages visited");
    const std::string capture = "A capture";
    const std::string tap = "The tap";
    CLI::Option* file = app.add_option("FILE", o->path, "the capture to decode; - or none: standard input")
                            ->check(toolcli::tool_cli_not_empty())
                            ->group(capture);
    CLI::Option* raw = app.add_flag("--raw", o->raw, "read the capture as raw bytes")->group(capture);
    CLI::Option* hex = app.add_flag("--hex", o->hex, "read the capture as hex text")->group(capture);
    raw->excludes(hex);
    // The parser writes into these three when it runs, so they must live until then; the ports are
    // built from them only after the checks below have passed.
    std::string from_panel;
    std::string to_panel;
    std::string serial;
    CLI::Option* from = app.add_option("--from-panel", from_panel, "the adapter on the panel's transmit wire")
                            ->check(toolcli::tool_cli_not_empty())
                            ->type_name("DEVICE")
                            ->group(tap);
    CLI::Option* to = app.add_option("--to-panel", to_panel, "the adapter on the unit's transmit wire")
                          ->check(toolcli::tool_cli_not_empty())
                          ->type_name("DEVICE")
                          ->group(tap);
    CLI::Option* either = app.add_option("--serial", serial, "one adapter whose wire is not known")
                              ->check(toolcli::tool_cli_not_empty())
                              ->type_name("DEVICE")
                              ->group(tap);
    CLI::Option* baud = toolcli::tool_cli_add_baud(app, "--baud", &o->baud, "the line's rate (default 115200)")->group(tap);
    CLI::Option* save = app.add_option("--save", o->save, "keep what was heard in FILE, which must not exist")
                            ->check(toolcli::tool_cli_not_empty())
                            ->type_name("FILE")
                            ->group(tap);
    // --serial stands alone, while --from-panel and --to-panel may be given together to hear both
    // wires.
    either->excludes(from)->excludes(to);
    // Keeps the two uses of the program apart: a port cannot be combined with FILE, --raw or
    // --hex.
    for (CLI::Option* port : {from, to, either}) {
        port->excludes(file);
        port->excludes(raw);
        port->excludes(hex);
    }
    toolcli::tool_cli_needs_any(baud, {from, to, either});
    // The sink in main hands pieces to the saved capture whenever --save is set, but only the tap
    // branch opens that file, so --save must not get through without a port.
    toolcli::tool_cli_needs_any(save, {from, to, either});
    if (!toolcli::tool_cli_parse(app, argc, argv, status)) return false;

    // Can be compared only now, since the parse fills in the paths. Two readers on one serial
    // device would each get just a part of its bytes, and the directions would mean nothing.
    if (from->count() > 0 && to->count() > 0 && same_device(from_panel, to_panel)) {
        *status = toolcli::tool_cli_usage_error(
            app, "--from-panel " + from_panel + " and --to-panel " + to_panel +
                     " are one device: each wire needs an adapter of its own");
        return false;
    }
    // Leaves no port, one port, or the two wires with from-panel first; an unknown direction comes
    // from --serial alone.
    if (from->count() > 0) o->ports.push_back({from_panel, linedecode::Direction::FromPanel});
    if (to->count() > 0) o->ports.push_back({to_panel, linedecode::Direction::ToPanel});
    if (either->count() > 0) o->ports.push_back({serial, linedecode::Direction::Unknown});
    return true;
}

// Flushes after each line, because standard output to a pipe or file is otherwise buffered in
// blocks and the frames of a quiet line would show up late.
void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Builds the comment for the head of a saved capture, for example "kestrim7-line-decode tap at
// 115200 baud: from-panel /dev/ttyUSB0". With two ports, each follows the colon with its wire
// before it.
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

// Sets up one sink, runs the tap or the capture through a Follower that calls it, then prints the
// summary and settles the status. Past the parse the status is only ever set to 1, so a later
// check cannot hide an earlier failure.
int main(int argc, char** argv)
{
    Options o;
    int status = 0;
    if (!parse(argc, argv, &o, &status)) return status;
    const screenmap::ScreenMap& map = screenmap::ScreenMap::builtin();
    linedecode::StopSignal stop;
    linedecode::Summary summary;
    linedecode::SavedCapture saved;
    const bool keep = !o.save.empty();
    size_t frames = 0;
    size_t marks = 0;
    // Holds references to the locals above, so they must outlive each follower that keeps it; both
    // followers live in inner blocks and end first.
    const auto sink = [&](const linedecode::Decoded& d) {
        // Garbage and cut frames raise neither count, so an input made of those alone is caught by
        // the check on frames and marks further down.
        if (d.mark) ++marks;
        else if (d.kind == linedecode::Piece::Kind::Frame) ++frames;
        // Saving does not depend on --summary: with both set, the pieces go to the file and only
        // the totals are printed.
        if (keep) saved.put(d);
        if (o.summary) summary.add(d);
        else print_line(d.line);
    };

    if (!o.ports.empty()) {
        linedecode::Tap tap(o.ports, o.baud);
        std::string error;
        std::vector<std::string> warnings;
        const bool opened = tap.open(&error, &warnings);
        // Printed before the result is looked at, so warnings are shown when opening failed too.
        for (const std::string& w : warnings) std::fprintf(stderr, "kestrim7-line-decode: %s\n", w.c_str());
        // The file to save in is opened only once the ports are, so a refused port leaves no new
        // file behind. `error` holds the message of the step that failed.
        if (!opened || (keep && !saved.open(o.save, tap_comment(o), &error))) {
            std::fprintf(stderr, "kestrim7-line-decode: %s\n", error.c_str());
            return 1;
        }
        // The stale bound makes this follower a live one, which cuts a partial frame after that
        // much silence. The capture side passes none, and there the frame waits for a later chunk,
        // a mark or the end.
        linedecode::Follower follower(map, sink, tap.stale_ms());
        tap.run(follower, stop);
        // Silence is reported but is no failure: the status stays 0.
        if (follower.taken() == 0) std::fputs("kestrim7-line-decode: nothing was heard on the line\n", stderr);
    } else {
        int fd = STDIN_FILENO;
        const std::string name = o.path == "-" ? "standard input" : o.path;
        // For "-" nothing is opened and fd stays on standard input, which the close further down
        // leaves alone.
        if (o.path != "-" && (fd = open(o.path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
            std::fprintf(stderr, "kestrim7-line-decode: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
            return 1;
        }
        linedecode::Follower follower(map, sink);
        // The callback only names a bad line on standard error; the status is settled afterwards
        // from report.unreadable.
        const linedecode::StreamReport report =
            linedecode::follow_stream(fd, o.format(), follower, stop, [](size_t line, linedecode::Unreadable why) {
                std::fprintf(stderr, "kestrim7-line-decode: line %zu: %s; line skipped\n", line,
                             why == linedecode::Unreadable::NotText ? "not UTF-8 text" : "its bytes are not hex");
            });
        if (fd != STDIN_FILENO) close(fd);
        // The error is an errno value. Frames decoded before the read failed have gone to the sink
        // already and still count in the summary.
        if (report.error != 0) {
            std::fprintf(stderr, "kestrim7-line-decode: cannot read %s: %s\n", name.c_str(),
                         std::strerror(report.error));
            status = 1;
        }
        // Notes are mentioned for information and do not change the status, since a copied frame
        // log is full of them.
        if (report.text_lines > 0) {
            std::fprintf(stderr, "kestrim7-line-decode: %zu lines held no bytes of their own (first: line %zu)\n",
                         report.text_lines, report.first_text_line);
        }
        if (report.unreadable > 0) status = 1;
        // After a read error or a stop the input was not seen to its end, so nothing is concluded
        // from what it seems to lack.
        if (report.error == 0 && !stop.raised()) {
            // Blank lines and comments only: a capture of a line that said nothing.
            const bool nothing = follower.taken() == 0 && report.text_lines == 0 && report.unreadable == 0;
            // Garbage alone gives taken() above 0 and a sum of 0, so the input is refused as no
            // capture. Garbage with one comment line gives a sum of 1 and passes. Comments alone
            // make `nothing` true, and the branch below calls the capture empty.
            if (!nothing && frames + marks + report.comments == 0) {
                // A wrong rate, a compressed file, a program: its garbage is
                // printed above, for the technician to see what it was.
                std::fprintf(stderr,
                             "kestrim7-line-decode: %s: not a capture of the panel line: no whole frame, mark or "
                             "comment line in it\n",
                             name.c_str());
                status = 1;
            } else if (follower.taken() == 0) {
                std::fprintf(stderr, "kestrim7-line-decode: %s: the capture is empty: no bytes of the line\n",
                             name.c_str());
                status = 1;
            }
        }
    }
    // Has to wait until the follower is done, since partial frames still held come out as cut
    // frames only when the input ends.
    if (o.summary) {
        for (const std::string& line : summary.lines()) print_line(line);
    }
    // Looked at apart from the decoding: the frames may all have been printed, and the status is
    // still 1 when the file does not hold them all.
    if (!saved.failure().empty()) {
        std::fprintf(stderr, "kestrim7-line-decode: the capture was not saved whole: %s\n", saved.failure().c_str());
        status = 1;
    }
    return status;
}
