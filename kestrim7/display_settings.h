#pragma once
// The panel's own settings as the screens hold them: serial port and baud
// rate (declared with the controller, which opens the port), screen-off time
// and brightness. Display thread only.
#include <cstdint>
#include <string>

// Seconds without a touch before the backlight dims; "65535" keeps it on.
extern std::string display_time;
// Brightness in percent.
extern std::string display_light;
// Brightness as a number: the working value of the brightness keys; 0 until
// the display settings page is first drawn.
extern uint8_t display_light_val;

// Configuration keys of the two values above.
extern const std::string kestrim7_time;
extern const std::string kestrim7_light;

// Defaults used when a stored value is empty or not a decimal number.
inline constexpr const char* kDefaultDisplayTime = "60";
inline constexpr const char* kDefaultDisplayLight = "100";
// The stored screen-off time that means "backlight always on".
constexpr uint32_t kDisplayTimeAlwaysOn = 65535;

// True when `text` is a decimal number: digits only, the whole text, not
// empty, and at most 4294967295; the value goes to *value.
bool display_parse_decimal(const std::string& text, uint32_t* value);

// The panel holds the dimming delay in hundredths of a second in 16 bits, so
// 655 s is the longest delay it can take; longer times are sent as that.
uint32_t display_screen_off_for_panel(uint32_t seconds);
