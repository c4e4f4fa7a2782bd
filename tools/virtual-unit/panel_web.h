#pragma once
// The web front end of the panel emulator: the routes the page uses, for
// the requests that PageAccess (panel_web_access.h) let through.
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
//   GET  /api/log?dir=D&page=P&widget=W&limit=N   {"frames": the newest N
//                          (default 300, at most 2000) frames of the whole log
//                          that pass the filter (LogFilter), oldest first}
//   GET  /api/capture      the whole log, oldest first, as a capture the line
//                          decoder reads (utils_dwin's dwin_capture.h), served
//                          as the download "kestrim7-capture-YYYYmmdd-HHMMSS.txt"
//   POST /api/key    {"addr", "code"}     a touch key
//   POST /api/text   {"addr", "text"}     typed text (UTF-8; sent as GBK)
//   POST /api/number {"addr", "value"}    a number from the keypad
//
// Variable data in events is read when the event is sent, so a batch always
// carries the latest words of every range that changed. Frames are described
// by frame_meaning.h. Nothing leaves with a secret entry's content (the
// screen map's passwords): frames and pieces are masked as a capture is, and
// the entry's words are sent as its password field shows them, one '*' per
// character (line_capture.h).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/panel-emulator/panel_emulator.h"
#include "tools/virtual-unit/http_server.h"
#include "utilities/utils_dwin/basic/dwin_capture.h"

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
    // Entries the page's program keeps in the panel's log (Options::log_limit
    // of the emulator it serves): hours of a busy line, a few MiB.
    static constexpr size_t kLogLimit = 20000;

    // `line`: the panel's line as a capture names it (the serial port's
    // path, or the pseudo-terminal's).
    PanelWeb(panelemu::PanelEmulator& panel, std::string web_root, std::string line = "");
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
    void serve_log(const HttpRequest& request, HttpReply& reply) const;
    void serve_capture(HttpReply& reply) const;
    void serve_input(const HttpRequest& request, HttpReply& reply);
    std::string batch_json(const std::vector<panelemu::Change>& changes) const;
    Json::Value frame_json(const panelemu::LoggedFrame& frame) const;
    // The panel's words from `addr` on, secret entries as their fields show them.
    std::vector<uint16_t> shown_vars(uint16_t addr, size_t count) const;

    panelemu::PanelEmulator& panel_;
    const std::string web_root_;
    const std::string line_;
    const std::vector<dwin_secret_t> secrets_;
    ChangeFeed feed_;
};

}  // namespace vunit
