// Setting the system clock and the hardware clock from a time typed on the panel.
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "utilities/utils_sys/utils_sys.h"

bool util_set_system_time(const tm* rtc_time, const UtilSysSettings& settings)
{
    if (rtc_time == nullptr) {
        std::fputs("Invalid input time pointer\n", stderr);
        return false;
    }
    tm local = *rtc_time;
    local.tm_isdst = -1;
    const time_t calendar = mktime(&local);
    if (calendar == static_cast<time_t>(-1)) {
        std::perror("mktime error");
        return false;
    }
    const timeval tv{calendar, 0};
    if (settings.set_system_clock(tv) != 0) {
        std::perror("settimeofday error");
        return false;
    }
    const int fd = open(settings.rtc_device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror(("open " + settings.rtc_device + " failed").c_str());
        return false;
    }
    // struct rtc_time mirrors the first nine fields of tm; the hardware clock
    // keeps local time because the unit's other tools read it that way.
    struct rtc_time hw {};
    hw.tm_sec = local.tm_sec;
    hw.tm_min = local.tm_min;
    hw.tm_hour = local.tm_hour;
    hw.tm_mday = local.tm_mday;
    hw.tm_mon = local.tm_mon;
    hw.tm_year = local.tm_year;
    hw.tm_wday = local.tm_wday;
    hw.tm_yday = local.tm_yday;
    hw.tm_isdst = local.tm_isdst;
    const bool written = ioctl(fd, RTC_SET_TIME, &hw) == 0;
    if (!written) std::perror("RTC_SET_TIME failed");
    close(fd);
    return written;
}
