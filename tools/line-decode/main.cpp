// kestrim7-line-decode: prints a capture of the panel's serial line as one
// line of plain words per frame. See usage() or the README.
#include "tools/line-decode/capture.h"
#include "tools/line-decode/line_decode.h"
#include "tools/screen-map/screen_map.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

void usage(std::FILE* to)
{
    std::fputs(
        "usage: kestrim7-line-decode [--raw | --hex] [FILE | -]\n"
        "\n"
        "Decodes a capture of the panel's serial line (FILE, or standard input for -\n"
        "or none) and prints one line per frame:\n"
        "  [TIME] [to-panel|from-panel] KIND ADDRESS WIDGET (PAGES) VALUE\n"
        "with the screen map's widget names and texts shown as UTF-8. Frames cut across\n"
        "lines are joined, several frames on a line are split, per direction. Garbage\n"
        "and cut frames are printed with their bytes; secret entries (the Wi-Fi and\n"
        "northbound passwords) never are.\n"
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
        "bytes line without its own, which reads the page's frame log as copied.\n",
        to);
}

bool read_all(const std::string& path, std::string* out)
{
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        *out = text.str();
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = "-";
    int forced = -1;  // a linedecode::Format, or -1 to tell from the capture
    bool have_path = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--raw" || arg == "--hex") {
            forced = static_cast<int>(arg == "--raw" ? linedecode::Format::Raw : linedecode::Format::Hex);
        } else if (!have_path && (arg == "-" || arg.rfind("-", 0) != 0)) {
            path = arg;
            have_path = true;
        } else {
            usage(stderr);
            return 2;
        }
    }
    std::string input;
    if (!read_all(path, &input)) {
        std::fprintf(stderr, "kestrim7-line-decode: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const linedecode::Format format =
        forced >= 0 ? static_cast<linedecode::Format>(forced) : linedecode::detect_format(input);
    const linedecode::Capture capture = linedecode::read_capture(input, format);
    for (const std::string& line : linedecode::decode_capture(capture, screenmap::ScreenMap::builtin()))
        std::cout << line << '\n';
    if (capture.text_lines > 0) {
        std::fprintf(stderr, "kestrim7-line-decode: %zu lines held no bytes of their own (first: line %zu)\n",
                     capture.text_lines, capture.first_text_line);
    }
    return 0;
}
