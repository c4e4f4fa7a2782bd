#pragma once
// System utilities of the controller: local time, device freshness from the
// cache, USB disk, date and time parsing and setting, the facts of the system
// information page, UTF-8 to GBK for every text the panel shows, the
// northbound URL split and the two restart actions.
//
// The functions keep no state between calls: each opens, reads and closes what
// it needs. Any thread may call any of them; conversions to and from local time
// use the re-entrant forms. Every fixed file, device and command comes from a
// UtilSysSettings record (last parameter, the unit's values by default), so
// tests point them at files and fake commands of their own. The file parsers
// also exist on streams, for tests without any file.
//
// Diagnostics: failures write one line to standard error, in the perror form
// ("text: reason") where the text names a system call, as listed per function.
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <string>

#include "utilities/utils_dwin/basic/dwin_system.h"

// The unit's own ways of pausing, running a command and asking the kernel for
// a hardware address; the defaults of the settings below.
void util_sleep_ms(int ms);
// Runs `command` through the shell (popen for reading) and puts at most 63
// characters of the first line it prints into `first_line`. False when the
// shell cannot be started or the command prints nothing.
bool util_read_command_line(const std::string& command, std::string& first_line);
// SIOCGIFHWADDR on an IPv4 datagram socket for the first 15 characters of
// `ifname`. 0 on success; -1 with "socket" or "ioctl" in the perror form.
int util_read_hardware_address(const char* ifname, unsigned char mac[6]);

// Fixed files, devices, commands and the clock of the unit.
struct UtilSysSettings {
    std::string proc_uptime = "/proc/uptime";
    std::string proc_mounts = "/proc/mounts";
    std::string proc_net_route = "/proc/net/route";
    std::string proc_version = "/proc/version";
    std::string proc_stat = "/proc/stat";
    std::string proc_meminfo = "/proc/meminfo";
    std::string etc_hostname = "/etc/hostname";
    std::string etc_os_release = "/etc/os-release";
    std::string rtc_device = "/dev/rtc0";
    // Shell command lines run by the two restart actions.
    std::string restart_software_command = "/opt/script/kill-orv.sh";
    std::string reboot_command = "reboot";
    // Sets the system clock; returns 0 or -1 with errno, like settimeofday().
    std::function<int(const timeval&)> set_system_clock = [](const timeval& tv) { return settimeofday(&tv, nullptr); };
    // The pause between the two processor samples of util_get_cpu_usage: the
    // calling thread sleeps that many milliseconds.
    std::function<void(int ms)> cpu_sample_pause = util_sleep_ms;
    // Runs a shell command line and hands back the start of the first line it
    // printed (util_read_command_line); util_get_rom_usage_shell asks "df" this way.
    std::function<bool(const std::string& command, std::string& first_line)> read_command_line =
        util_read_command_line;
    // The six bytes of an interface's hardware address (util_read_hardware_address).
    std::function<int(const char* ifname, unsigned char mac[6])> read_hardware_address = util_read_hardware_address;
};

// ---- Time and clock -------------------------------------------------------

// Local time now as "YYYY-MM-DD hh:mm:ss" into `time`, which holds at least 21
// bytes (19 characters and the terminating zero). Tick thread.
void util_get_system_time(char* time);

// Date "YYYY.MM.DD" (exactly 10 characters, dots at 4 and 7, year 2000..2100,
// a real day of that month) into `rtc_time`: year, month and day from the text,
// hour, minute and second from the local time now, weekday and day of year
// filled by the local-time round trip, tm_isdst -1 at the end. Fields not named
// stay as the caller left them (pass a zero-filled record). False, and
// `rtc_time` untouched, for a null argument or a text that fails a check;
// false also when the local-time conversion fails.
bool util_date_parse(const char* str, tm* rtc_time);

// Time "HH;MM;SS" (semicolons, exactly 8 characters, 0..23, 0..59, 0..59) into
// `rtc_time`: date fields from the local date now, time fields from the text,
// tm_isdst -1. False, and `rtc_time` untouched, on a null argument or bad text.
bool util_time_parse(const char* str, tm* rtc_time);

// Sets the system clock (whole seconds) and then the hardware clock, both to the
// local time in `rtc_time` (the hardware clock keeps local time, not UTC).
// False with one line on standard error when a step fails: "Invalid input time
// pointer" (null), "mktime error", "settimeofday error", "open <rtc> failed",
// "RTC_SET_TIME failed". The system clock stays set when a later step fails.
bool util_set_system_time(const tm* rtc_time, const UtilSysSettings& settings = UtilSysSettings());

// The checks of util_date_parse(); on success `rtc` gets year, month 1..12 and
// day, with hour, minute, second and week 0. False on a null argument or bad text.
bool parse_date_to_rtc(const char* str, dwin_rtc* rtc);

// The checks of util_time_parse(); on success `rtc` gets hour, minute and
// second, its other fields unchanged. False on a null argument or bad text.
bool parse_time_to_rtc(const char* str, dwin_rtc* rtc);

// ---- Device freshness -----------------------------------------------------

// Reads the cache entry "<data_id>:time" (the last write of the device's data,
// seconds since the epoch as decimal text) through CacheHelper and judges it
// against now. 0 fresh (age at most `timeout` seconds, or a time in the
// future), 1 stale (logs a WARNING), 5 when the entry cannot be read or is not
// a plain decimal number (logs an ERROR). Logs with section "DBG".
int util_get_device_comm_status(int data_id, uint32_t timeout);

// The judgement of util_get_device_comm_status() on a value already read:
// `read_ok` false, an empty `value` or one that is not all digits (or does not
// fit 64 bits) gives 5; otherwise `now` - value decides between 0 and 1.
int util_device_comm_status_of(int data_id, uint32_t timeout, bool read_ok, const std::string& value, int64_t now);

// ---- USB disk ---------------------------------------------------------------

// True when a line of the mounts file has a device beginning with "/dev/" and
// containing `devicePattern`, mounted exactly on `mountPoint`. False at the end,
// or when the file cannot be opened.
bool util_get_usb_mount_status(const std::string& mountPoint, const std::string& devicePattern,
                               const UtilSysSettings& settings = UtilSysSettings());
bool util_parse_usb_mount(std::istream& mounts, const std::string& mountPoint, const std::string& devicePattern);

// ---- System information -----------------------------------------------------

// Whole hours (not reduced modulo 24) and the minutes left over, from the first
// number of the uptime file. When the file cannot be opened ("Failed to open
// <path>" on standard error) or holds no number, both outputs stay unchanged.
void util_get_system_uptime(int& hours, int& minutes, const UtilSysSettings& settings = UtilSysSettings());
// False, outputs unchanged, when the stream does not begin with a number.
bool util_parse_uptime(std::istream& uptime, int& hours, int& minutes);

// Interface of the first default route (destination 0) of the routing table,
// at most `size` - 1 characters, always zero-terminated at buf[size - 1].
// 0 on success; -1 with a line on standard error otherwise: "Invalid buffer or
// size", "Failed to open <path>: <reason>", "Failed to read header from
// <path>", "No default route found".
int util_get_default_net_interface(char* buf, size_t size, const UtilSysSettings& settings = UtilSysSettings());
// The same on the table's text; `source` names it in the messages.
int util_parse_default_net_interface(std::istream& route, char* buf, size_t size, const std::string& source);

// Hardware address of `ifname` (first 15 characters) as "AA:BB:CC:DD:EE:FF"
// into `mac_str`, at least 18 bytes, asked through the settings'
// read_hardware_address. 0 on success; -1 on a null argument, or with
// "socket" or "ioctl" in the perror form.
int util_get_mac_address(const char* ifname, char* mac_str, const UtilSysSettings& settings = UtilSysSettings());

// First line of the host-name file without surrounding white space; "" when
// the file cannot be opened or is empty.
std::string util_get_hostname(const UtilSysSettings& settings = UtilSysSettings());
std::string util_parse_hostname(std::istream& hostname);

// Third word of the first line of the kernel version file ("5.4.0" from "Linux
// version 5.4.0 ..."); "" when it cannot be read or has fewer words.
std::string util_get_kernel_version(const UtilSysSettings& settings = UtilSysSettings());
std::string util_parse_kernel_version(std::istream& version);

// "<ID> <VERSION>" from the os-release file, one quote stripped at either end
// of each value, the last matching line winning. "Error: Could not find ID or
// VERSION in <path>" when one is missing or empty; "Error: Could not open
// <path>" when the file cannot be opened.
std::string util_get_os_info(const UtilSysSettings& settings = UtilSysSettings());
std::string util_parse_os_info(std::istream& os_release, const std::string& source);

// Busy share of the processor, in percent, between two samples of the stat
// file `interval_ms` milliseconds apart (the settings' cpu_sample_pause: the
// caller's thread sleeps that long).
// 0 when the counters did not move or cannot be read.
double util_get_cpu_usage(int interval_ms, const UtilSysSettings& settings = UtilSysSettings());
// One sample of the stat file: idle + iowait, and the sum of the eight
// counters user..steal. Both 0 when the first line is not the "cpu" line.
struct UtilCpuSample {
    uint64_t idle = 0;
    uint64_t total = 0;
};
UtilCpuSample util_parse_cpu_sample(std::istream& stat);
double util_cpu_usage_between(const UtilCpuSample& first, const UtilCpuSample& second);

// Used memory, in percent: (MemTotal - MemFree - Buffers - Cached) / MemTotal.
// -1 when MemTotal is 0 or missing, or the file cannot be opened.
double util_get_ram_usage(const UtilSysSettings& settings = UtilSysSettings());
double util_parse_ram_usage(std::istream& meminfo);

// Use percentage of the file system holding `path`, as "df -P" prints it
// (found on PATH, run through the shell by the settings' read_command_line).
// -1 when the command cannot be run or prints nothing. Callers pass fixed
// mount points only: the text goes into a shell command line unquoted.
double util_get_rom_usage_shell(const std::string& path, const UtilSysSettings& settings = UtilSysSettings());

// Use percentage of the file system holding `path` from statvfs(): blocks not
// available to unprivileged users over all blocks. 0 for an empty file system,
// -1 when the query fails.
double util_get_rom_usage(const std::string& path);

// The controller's software version, "1.0.0".
std::string util_get_orvdevice_version();

// ---- Text ---------------------------------------------------------------------

// Whole zero-terminated `utf8_str` into `gbk_str` as GBK, zero-terminated,
// within `gbk_buf_size` bytes. 0 on success. -1 with "iconv failed" (perror
// form) when the text is invalid or does not fit: the whole characters
// converted before the stop stay in the buffer, without a terminator (callers
// zero the buffer first, so a long text arrives cut at a character boundary).
// -1 with "Invalid input parameters" for a null pointer or a size of 0.
int util_utf8_to_gbk(const char* utf8_str, char* gbk_str, size_t gbk_buf_size);

// Converts at most `gbk_out_len` bytes of GBK into `gbk_str` (`gbk_out_len` <
// `gbk_buf_size`), stopping before a character that would not fit, and
// zero-terminates. Returns the bytes written. -1 with "Invalid input
// parameters" (null pointer or a size of 0), "gbk_out_len exceeds buffer size",
// or "iconv failed" for invalid or incomplete UTF-8 (then nothing terminates).
int util_utf8_to_gbk_size(const char* utf8_str, char* gbk_str, size_t gbk_buf_size, uint16_t gbk_out_len);

// Splits "http://host:port/link" (or "https://") into its three parts, none of
// which may be empty. The outputs are cleared first; on false they may hold
// the parts found before the failing step.
bool util_split_url(const std::string& fullUrl, std::string& ip, std::string& port, std::string& link);

// ---- Restart actions -----------------------------------------------------------

// Runs the software restart command through the shell and waits for it.
// Returns its exit status (0 success). When the shell cannot be started at all,
// writes "执行脚本失败: 无法启动子进程" to standard error and returns -1.
// Process thread.
int util_restart_software_orvk(const UtilSysSettings& settings = UtilSysSettings());

// The same with the reboot command; "执行重启命令失败: 无法启动子进程" and -1
// when the shell cannot be started.
int util_restart_hardware_reboot(const UtilSysSettings& settings = UtilSysSettings());
