#pragma once
// Reader of the LTE module's AT replies. It only looks at text it is given: the
// manager's read completion appends whatever the port delivered to one buffer
// and takes complete lines out of it here, so a line cut between two reads is
// simply completed by the next one and lines left over wait in the buffer.
// No I/O, no state of its own; every function may run on any thread.
#include <string>

// `text` without leading and trailing " \t\n\r"; "" when it holds nothing else.
std::string trim(const std::string& text);

// Moves the first complete line (up to and including its "\n") out of
// `buffer` and stores it, trimmed, in `line`. Returns false and leaves
// `buffer` untouched when no "\n" has arrived yet.
bool at_take_line(std::string& buffer, std::string& line);

// Signal strength in percent from a "+CSQ: <rssi>,<ber>" line. rssi 0..30 maps
// linearly onto 0..96, 31 (-51 dBm or better) is 100 and 99 ("not known or
// not detectable") is 0. Returns false when the line does not carry both numbers.
bool at_signal_percent(const std::string& line, int& percent);

// Registration status from a "+CGREG: <n>,<stat>" line: the decimal number
// after the first ','. Returns false and puts the conversion's reason in
// `reason` when no number stands there (a line without ',' is not asked for).
bool at_registration_status(const std::string& line, int& status, std::string& reason);

// Text of a registration status number; "未知状态" for numbers outside 0..5.
const char* at_registration_text(int status);

// SIM error code from a "+CME ERROR: <code>" line. Returns false when the
// line carries no such code.
bool at_cme_error_code(const std::string& line, int& code);

// Text of a SIM error code 5..15 as the manager stores it in place of the
// ICCID; nullptr for any other code, which is an ordinary command failure.
const char* at_sim_error_text(int code);
