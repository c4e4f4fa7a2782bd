// The Ethernet manager's reader of the interfaces file (how eth0 is set up,
// read at the screens' bring-up), on any file content, and its checks of the
// address texts a technician types, on every line of the same input.
#include "fuzz/fuzz_support.h"
#include "kestrim7/driver/net_eth_manage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// What a valid dotted quad must look like, said plainly: four dot-separated
// pieces of 1 to 3 digits, no leading zero, each at most 255.
bool plain_dotted_quad(const std::string& text)
{
    std::istringstream in(text + ".");
    std::string piece;
    int pieces = 0;
    while (std::getline(in, piece, '.')) {
        if (piece.empty() || piece.size() > 3 || (piece.size() > 1 && piece[0] == '0')) return false;
        for (const char c : piece)
            if (c < '0' || c > '9') return false;
        if (std::atoi(piece.c_str()) > 255) return false;
        ++pieces;
    }
    return pieces == 4 && in.eof();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The manager and the file's path are made before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::warm_up(LLVMFuzzerTestOneInput, {"", "auto eth0\niface eth0 inet static\n    address 192.168.3.198\n",
                                                  "iface eth0 inet dhcp\n"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const EthManage eth;
    static const std::string interfaces = fuzzsupport::scratch_folder() + "/eth0";
    if (!fuzzsupport::write_file(interfaces, data, size)) std::abort();

    const IpConfigType type = eth.check_ip_config_type("eth0", interfaces);
    check(type == STATIC || type == DHCP || type == UNKNOWN);

    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (std::getline(lines, line)) check(eth.isValidIP(line) == plain_dotted_quad(line));
    return 0;
}
