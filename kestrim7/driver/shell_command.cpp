/*
 * Runs shell command lines, decoding their wait status, and closes an owned descriptor when its
 * guard is destroyed.
 */
#include "kestrim7/driver/shell_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

int run_shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : status;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0) close(fd_);
}
