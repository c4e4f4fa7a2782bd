#include "tests/support/db_lock_holder.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

constexpr int kMarkWaitMs = 15000;

}  // namespace

DbLockHolder::DbLockHolder(const std::string& file)
{
    // A shell that ended on a failed statement must fail the next write to
    // it, not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    if (pipe(out) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    // -bail: a statement that fails ends the shell, so its mark never comes.
    std::string name = "sqlite3", batch = "-batch", bail = "-bail", path = file;
    char* argv[] = {name.data(), batch.data(), bail.data(), path.data(), nullptr};
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_shell_ = in[1];
    from_shell_ = out[0];
    if (rc != 0) {
        close(to_shell_);
        close(from_shell_);
        throw std::runtime_error("cannot start sqlite3: " + std::string(std::strerror(rc)));
    }
    // The shell's own connection may meet the test's; let it wait as ours do.
    if (!run(".timeout 10000\n", "ready")) throw std::runtime_error("sqlite3 did not answer");
}

DbLockHolder::~DbLockHolder()
{
    close(to_shell_);  // end of input: the shell rolls back and exits
    for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(from_shell_);
}

bool DbLockHolder::hold_exclusive() { return run("BEGIN EXCLUSIVE;\n", "locked"); }

bool DbLockHolder::begin_write(const std::string& sql) { return run("BEGIN IMMEDIATE;\n" + sql + ";\n", "written"); }

bool DbLockHolder::hold_read() { return run("BEGIN;\nSELECT count(*) FROM sqlite_master;\n", "reading"); }

bool DbLockHolder::release() { return run("COMMIT;\n", "released"); }

bool DbLockHolder::run(const std::string& statements, const std::string& mark)
{
    const std::string text = statements + ".print " + mark + "\n";
    if (write(to_shell_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    const std::string line = mark + "\n";
    while (output_.find(line) == std::string::npos) {
        pollfd p{from_shell_, POLLIN, 0};
        if (poll(&p, 1, kMarkWaitMs) <= 0) return false;
        char buffer[256];
        const ssize_t n = read(from_shell_, buffer, sizeof buffer);
        if (n <= 0) return false;  // the shell ended: a statement failed
        output_.append(buffer, static_cast<size_t>(n));
    }
    output_.erase(0, output_.find(line) + line.size());
    return true;
}

}  // namespace testsupport
