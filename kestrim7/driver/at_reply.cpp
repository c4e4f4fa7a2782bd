/*
 * Cuts received modem text into trimmed lines and turns single reply lines into numbers and fixed
 * texts. The caller owns the buffer, and each successful at_take_line call shortens it by one
 * line, which can then go to the parser for the expected reply. A parser returns false when the
 * line does not fit, and only after true is its number meant for the text lookups.
 */
#include "kestrim7/driver/at_reply.h"

#include <cstdio>
#include <stdexcept>

namespace {

const char* const kBlank = " \t\n\r";

// The modem reports 0..31 in 2 dB steps; 31 and anything above it means the
// strongest signal it can name, 99 means it has no measurement.
constexpr int kRssiStrongest = 31;
constexpr int kRssiUnknown = 99;

}  // namespace

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

bool at_take_line(std::string& buffer, std::string& line)
{
    const auto end = buffer.find('\n');
    if (end == std::string::npos) return false;
    // A bare "\r\n" yields an empty line and still returns true.
    line = trim(buffer.substr(0, end));
    buffer.erase(0, end + 1);
    return true;
}

bool at_signal_percent(const std::string& line, int& percent)
{
    int rssi = 0;
    int ber = 0;
    if (std::sscanf(line.c_str(), "+CSQ: %d,%d", &rssi, &ber) != 2) return false;
    // 99 has to be caught before the next branch, which would otherwise report it as 100 percent.
    if (rssi == kRssiUnknown || rssi < 0) {
        percent = 0;
    } else if (rssi >= kRssiStrongest) {
        percent = 100;
    } else {
        // Integer division rounds down: 20 gives 2000 / 31 = 64.
        percent = rssi * 100 / kRssiStrongest;
    }
    return true;
}

bool at_registration_status(const std::string& line, int& status, std::string& reason)
{
    const auto comma = line.find(',');
    if (comma == std::string::npos) {
        reason = "no ',' in the reply";
        return false;
    }
    try {
        // stoi stops at the first character after the digits, so "+CGREG: 2,1,7" gives 1.
        status = std::stoi(line.substr(comma + 1));
        return true;
    } catch (const std::exception& e) {  // invalid_argument or out_of_range
        reason = e.what();
        return false;
    }
}

const char* at_registration_text(int status)
{
    static const char* const kTexts[] = {"未注册", "已注册", "未注册，尝试附着", "注册被拒绝", "未知", "已注册，漫游"};
    if (status < 0 || status >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return "未知状态";
    return kTexts[status];
}

bool at_cme_error_code(const std::string& line, int& code)
{
    // Searched for anywhere in the line, so text ahead of the code does no harm.
    const auto at = line.find("+CME ERROR:");
    return at != std::string::npos && std::sscanf(line.c_str() + at, "+CME ERROR: %d", &code) == 1;
}

const char* at_sim_error_text(int code)
{
    // 27.007 codes 5..15 are the SIM and phone-lock states; the module reuses
    // the PH- texts for 5..7 and has none of its own for 8 and 9.
    static const char* const kTexts[] = {
        "PH - SIM PIN required", "PH - FSIM PIN required", "PH - FSIM PUK required", "unknown - 8",
        "unknown - 9",           "SIM not inserted",       "SIM PIN required",       "SIM PUK required",
        "SIM failure",           "SIM busy",               "SIM wrong"};
    constexpr int kFirst = 5;
    // Eleven texts from 5 on accept 5..15; code 10 picks index 5, "SIM not inserted".
    if (code < kFirst || code >= kFirst + static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return nullptr;
    return kTexts[code - kFirst];
}
