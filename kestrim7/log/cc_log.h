#pragma once
// Console logger of the controller and the screens: one coloured line per call
// on standard output, "[timestamp] [L/section] message". Header only; no level
// filter, no file output, no buffering of its own. Call sites build a temporary
// logger with their section label ("2025" controller and screens, "DBG" system
// utilities), log one line and drop it.
//
// Thread safety: none of its own. A line goes out in three stdout calls, so
// lines of different threads may interleave at those points.
#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace cc {

enum LogLevel { ERROR = 0, WARNING = 1, INFO = 2, DEBUG = 3 };

inline const char* const COLOR_RESET = "\033[0m";
inline const char* const COLOR_RED = "\033[31m";
inline const char* const COLOR_GREEN = "\033[32m";
inline const char* const COLOR_YELLOW = "\033[33m";
inline const char* const COLOR_BLUE = "\033[34m";

// Local wall-clock time with milliseconds, "YYYY-MM-DD hh:mm:ss.mmm".
inline std::string timestamp()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(now.tv_usec) / 1000);
    return text;
}

class Logger {
public:
    explicit Logger(std::string section) : section_name(std::move(section)) {}

    // Prints one line at `level` (0..3; anything above prints nothing).
    // `format` and the arguments follow printf; a trailing "\n" in the message
    // puts the colour reset on a line of its own.
    void log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)))
    {
        struct Style {
            const char* letter;
            const char* colour;
        };
        static constexpr Style kStyles[] = {
            {"E", "\033[31m"}, {"W", "\033[33m"}, {"I", "\033[32m"}, {"D", "\033[34m"}};
        if (level < ERROR || level > DEBUG) return;
        const Style& style = kStyles[level];
        std::printf("%s[%s] [%s/%s] ", style.colour, timestamp().c_str(), style.letter, section_name.c_str());
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
        std::printf("%s\n", COLOR_RESET);
    }

    std::string section_name;
};

}  // namespace cc
