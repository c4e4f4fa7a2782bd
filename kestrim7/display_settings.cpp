/*
 * Keeps the display values as text and turns such text into range-checked numbers, with a cap on
 * the delay sent to the panel.
 */
#include "kestrim7/display_settings.h"

#include <limits>

std::string display_time;
std::string display_light;
uint8_t display_light_val = 0;

const std::string kestrim7_time = "kestrim7_time";
const std::string kestrim7_light = "kestrim7_light";

namespace {

constexpr uint32_t kPanelMaxDelaySeconds = 655;  // 65500 hundredths in the 16-bit field

}  // namespace

bool display_parse_decimal(const std::string& text, uint32_t* value)
{
    if (text.empty()) return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit sum stays below 43 billion and cannot wrap,
        // however long the text.
        if (number > std::numeric_limits<uint32_t>::max()) return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

uint32_t display_screen_off_for_panel(uint32_t seconds)
{
    // The always-on value 65535 also becomes 655 here, so callers must recognise it beforehand.
    return seconds > kPanelMaxDelaySeconds ? kPanelMaxDelaySeconds : seconds;
}
