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

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace cc {

enum LogLevel { ERROR = 0, WARNING = 1, INFO = 2, DEBUG = 3 };

inline const char* const COLOR_RESET = "\033[0m";
inline const char* const COLOR_RED = "\033[31m";
inline const char* const COLOR_GREEN = "\033[32m";
inline const char* const COLOR_YELLOW = "\033[33m";
inline const char* const COLOR_BLUE = "\033[34m";

// "YYYY-MM-DD hh:mm:ss.mmm" and its terminating zero.
constexpr std::size_t kTimestampSize = 24;

// Local wall-clock time with milliseconds into `text`. The unit logs every
// frame of the panel line, so each thread keeps the date and time of the
// last second it formatted and only adds the milliseconds until the second
// changes (a clock set back or forward changes it too).
inline void format_timestamp(char (&text)[kTimestampSize])
{
    struct Second {
        time_t at = -1;
        char text[kTimestampSize] = {};
        std::size_t length = 0;
    };
    thread_local Second last;
    timeval now{};
    gettimeofday(&now, nullptr);
    if (now.tv_sec != last.at) {
        tm local{};
        const time_t seconds = now.tv_sec;
        localtime_r(&seconds, &local);
        // Room for the milliseconds is kept even for a year of more than four digits.
        const int length = std::snprintf(last.text, sizeof last.text - 4, "%04d-%02d-%02d %02d:%02d:%02d",
                                         local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                         local.tm_min, local.tm_sec);
        last.length = length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), sizeof last.text - 5);
        last.at = now.tv_sec;
    }
    const long ms = static_cast<long>(now.tv_usec) / 1000;
    std::memcpy(text, last.text, last.length);
    char* tail = text + last.length;
    tail[0] = '.';
    tail[1] = static_cast<char>('0' + ms / 100);
    tail[2] = static_cast<char>('0' + ms / 10 % 10);
    tail[3] = static_cast<char>('0' + ms % 10);
    tail[4] = '\0';
}

inline std::string timestamp()
{
    char text[kTimestampSize];
    format_timestamp(text);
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
        char stamp[kTimestampSize];
        format_timestamp(stamp);
        std::printf("%s[%s] [%s/%s] ", style.colour, stamp, style.letter, section_name.c_str());
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
        std::printf("%s\n", COLOR_RESET);
    }

    std::string section_name;
};

}  // namespace cc
