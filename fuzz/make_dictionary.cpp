// Writes the libFuzzer dictionary of the panel line from the screen map:
// frame headers and commands, the acknowledgement, the page read, and for
// every widget its address, for every touch key its codes (the key frames
// whole), and the text input's end mark. Run at build time for the
// dispatcher's and the frame reader's targets.
//   fuzz_make_dictionary <output file>...   (the same dictionary into each)
#include "kestrim7/dgus_page.h"
#include "tools/screen-map/screen_map.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

std::string quoted(const std::vector<uint8_t>& bytes)
{
    std::string text = "\"";
    char hex[5];
    for (const uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        text += hex;
    }
    return text + "\"";
}

std::vector<uint8_t> word(uint16_t value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: fuzz_make_dictionary <output file>...\n", stderr);
        return 2;
    }
    std::set<std::vector<uint8_t>> entries = {
        {0x5A, 0xA5},
        {0x5A, 0xA5, 0x03, 0x82, 0x4F, 0x4B},              // write acknowledged
        {0x5A, 0xA5, 0x04, 0x83, 0x00, 0x14, 0x01},        // page read
        {0x5A, 0xA5, 0x06, 0x83, 0x00, 0x14, 0x01},        // its reply, page word follows
        {0x5A, 0xA5, 0x07, 0x82, 0x00, 0x84, 0x5A, 0x01},  // page switch
        {0x80}, {0x81}, {0x82}, {0x83}, {0xFF, 0xFF},
    };
    for (const uint16_t addr : {kIfaceTickAddr, kIfaceProcAddr, kResultEthClose, kResultEthDhcp, kResultEthStatic})
        entries.insert(word(addr));
    const screenmap::ScreenMap& map = screenmap::ScreenMap::builtin();
    for (const screenmap::Widget& widget : map.widgets()) {
        entries.insert(word(widget.addr));
        for (const int page : widget.pages) entries.insert(word(static_cast<uint16_t>(page)));
        if (widget.kind != screenmap::Kind::Key) continue;
        for (unsigned code = 0; code < 256; ++code) {
            if (map.key_label(widget.addr, code).empty()) continue;
            std::vector<uint8_t> key = {0x5A, 0xA5, 0x06, 0x83};
            for (const std::vector<uint8_t>& part : {word(widget.addr), std::vector<uint8_t>{0x01}, word(code)})
                key.insert(key.end(), part.begin(), part.end());
            entries.insert(key);
        }
    }
    for (int i = 1; i < argc; ++i) {
        FILE* out = std::fopen(argv[i], "w");
        if (out == nullptr) {
            std::perror(argv[i]);
            return 1;
        }
        for (const std::vector<uint8_t>& entry : entries) std::fprintf(out, "%s\n", quoted(entry).c_str());
        if (std::fclose(out) != 0) return 1;
    }
    return 0;
}
