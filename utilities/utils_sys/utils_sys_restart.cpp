// The two restart actions: the unit's software restart script and the reboot
// command, run through the shell on the process thread.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "utilities/utils_sys/utils_sys.h"

namespace {

// A shell that cannot be started is reported on standard error and as -1
// rather than thrown, so no exception leaves this module; -1 is never an exit
// status, so the caller's "0 means success" still holds.
int run_and_wait(const std::string& command, const char* cannot_start)
{
    const int status = std::system(command.c_str());
    if (status == -1) {
        std::fprintf(stderr, "%s\n", cannot_start);
        return -1;
    }
    return (status >> 8) & 0xFF;  // the exit status byte of the wait status
}

}  // namespace

int util_restart_software_orvk(const UtilSysSettings& settings)
{
    return run_and_wait(settings.restart_software_command, "执行脚本失败: 无法启动子进程");
}

int util_restart_hardware_reboot(const UtilSysSettings& settings)
{
    return run_and_wait(settings.reboot_command, "执行重启命令失败: 无法启动子进程");
}
