#pragma once
// Real cache servers for the cache tests, started on 127.0.0.1 and ::1 at their
// standard ports (the suite runs in a private network namespace, so the fixed
// ports are free), plus a direct line to each, so tests put and read keys the
// way the unit's data-collecting components do, without the code under test.
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CacheServer {
public:
    virtual ~CacheServer() = default;
    // The CacheSettings driver text that selects this back end.
    virtual std::string driver() const = 0;
    // Starts the server (again, after kill()) and waits until it accepts connections.
    void start();
    // SIGKILL: the server vanishes the way a crash makes it, without closing anything in order.
    void kill();
    virtual void put(const std::string& key, const std::string& value) = 0;
    virtual std::optional<std::string> get(const std::string& key) = 0;

protected:
    virtual std::vector<std::string> commandLine() const = 0;
    virtual int port() const = 0;
    testsupport::TempDir dir_;

private:
    std::unique_ptr<testsupport::Process> process_;
};

class RedisServer : public CacheServer {
public:
    std::string driver() const override { return "redis"; }
    void put(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;
    // Any command, for states put() cannot make (a list under a key, ...).
    void run(const std::vector<std::string>& argv);

protected:
    std::vector<std::string> commandLine() const override;
    int port() const override { return 6379; }
};

class MemcachedServer : public CacheServer {
public:
    std::string driver() const override { return "memcached"; }
    void put(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;

protected:
    std::vector<std::string> commandLine() const override;
    int port() const override { return 11211; }
};
