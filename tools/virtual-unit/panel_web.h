#pragma once
// The web front end of the panel emulator: the routes the page uses.
//
//   GET  /                 index.html; GET /<name>.js|.css|.html: the page's files
//   GET  /screen_map.json  the screen map built into the program (tools/screen-map)
//   GET  /api/snapshot     {"seq", "page", "popup": {"open", "page"}, "line": "up" |
//                          "lost" (the serial port went away), "vars": 64 K
//                          words as 4 hex digits each, "frames": the last frames}
//   GET  /api/events?since=SEQ   server-sent events, one "change" event per
//                          batch: {"seq", "page", "popup", "line", "vars": [[addr,
//                          [words...]], ...], "frames": [...]}; a "reset" event
//                          when the browser fell too far behind for deltas
//   POST /api/key    {"addr", "code"}     a touch key
//   POST /api/text   {"addr", "text"}     typed text (UTF-8; sent as GBK)
//   POST /api/number {"addr", "value"}    a number from the keypad
//
// Variable data in events is read when the event is sent, so a batch always
// carries the latest words of every range that changed.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tools/panel-emulator/panel_emulator.h"
#include "tools/virtual-unit/http_server.h"

namespace vunit {

// The emulator's changes, kept in order for every event stream to catch up from.
class ChangeFeed {
public:
    explicit ChangeFeed(size_t limit) : limit_(limit) {}
    void push(const panelemu::Change& change);
    // Waits up to `timeout` for changes after `seen`. *lost is set when some
    // of them were already dropped. False once stop() was called.
    bool wait_after(uint64_t seen, std::chrono::milliseconds timeout, std::vector<panelemu::Change>* out,
                    bool* lost);
    void stop();

private:
    const size_t limit_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::deque<panelemu::Change> changes_;
    bool stopped_ = false;
};

class PanelWeb {
public:
    PanelWeb(panelemu::PanelEmulator& panel, std::string web_root);
    ~PanelWeb();
    PanelWeb(const PanelWeb&) = delete;
    PanelWeb& operator=(const PanelWeb&) = delete;

    void handle(const HttpRequest& request, HttpReply& reply);
    // Ends every event stream; call before stopping the server.
    void stop() { feed_.stop(); }

private:
    void serve_file(const std::string& name, HttpReply& reply) const;
    void serve_snapshot(HttpReply& reply) const;
    void serve_events(const HttpRequest& request, HttpReply& reply);
    void serve_input(const HttpRequest& request, HttpReply& reply);
    std::string batch_json(const std::vector<panelemu::Change>& changes) const;

    panelemu::PanelEmulator& panel_;
    const std::string web_root_;
    const panelemu::Clock::time_point origin_;
    ChangeFeed feed_;
};

}  // namespace vunit
