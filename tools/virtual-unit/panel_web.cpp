/*
 * Serves the panel page: its files, a snapshot of the panel's memory, the filtered frame log, a
 * capture download, a live event stream and the operator's input. The panel's observer pushes each
 * change into the feed, and every open stream waits there with the last sequence number it has
 * seen. A snapshot carries such a number, so a browser can load it and then ask for the events
 * since. Frames pass through masked_entry() and memory through show_secrets_as_fields() before
 * they are written into a reply.
 */
#include "tools/virtual-unit/panel_web.h"

#include "tools/panel-emulator/gbk_text.h"
#include "tools/screen-map/screen_map.h"
#include "tools/virtual-unit/frame_meaning.h"
#include "tools/virtual-unit/line_capture.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

namespace vunit {

namespace {

// Frames the snapshot carries, enough to fill the page's log view; and the
// most one log request gets.
constexpr size_t kSnapshotFrames = 300;
// The error text of serve_log() names this number too, so both must change together.
constexpr size_t kLogRequestMost = 2000;
// Changes kept for streams that lag behind: a few full redraws of a page.
constexpr size_t kFeedLimit = 50000;
// A comment line this often tells a proxy-less browser the stream still lives
// and lets the handler notice a closed connection.
constexpr std::chrono::milliseconds kKeepAlive{15000};
// The panel's text report carries the text and FF FF inside one frame.
constexpr size_t kMaxTextBytes = panelemu::kMaxData - 1 - 2;

std::string json_text(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// Any JSON other than an object is refused, because the callers go on to look up members by name.
bool parse_json(const std::string& text, Json::Value* value)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::string errors;
    std::istringstream in(text);
    return Json::parseFromStream(builder, in, value, &errors) && value->isObject();
}

// An unsigned member no larger than `max`; false when missing or out of range.
bool member_uint(const Json::Value& object, const char* name, uint64_t max, uint64_t* out)
{
    const Json::Value& v = object[name];
    if (!v.isIntegral() || v.asLargestInt() < 0 || v.asLargestUInt() > max) return false;
    *out = v.asLargestUInt();
    return true;
}

// A number in the query no larger than `max`; true and *out untouched when absent.
bool query_uint(const std::string& query, const char* name, uint64_t max, uint64_t* out)
{
    const std::string text = http_query_value(query, name);
    if (text.empty()) return true;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull() accepts a minus sign and wraps the value around, so that sign is refused by hand.
    // A number too large for it comes back as ULLONG_MAX and fails the comparison with max.
    if (*end != '\0' || text[0] == '-' || value > max) return false;
    *out = value;
    return true;
}

const char* line_state(bool attached)
{
    return attached ? "up" : "lost";
}

Json::Value popup_json(const panelemu::PanelEmulator& panel)
{
    Json::Value popup(Json::objectValue);
    popup["open"] = panel.popup_open();
    popup["page"] = panel.popup_page();
    return popup;
}

// The result doubles as the list of file kinds that may be served: nullptr makes is_page_file()
// refuse the name.
const char* content_type_of(const std::string& name)
{
    const auto ends_with = [&](const char* suffix) {
        const std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends_with(".html")) return "text/html; charset=utf-8";
    if (ends_with(".js")) return "text/javascript; charset=utf-8";
    if (ends_with(".css")) return "text/css; charset=utf-8";
    return nullptr;
}

// Only plain file names of the page's own kinds: no folders, no dot files,
// so nothing outside the page's folder can be asked for.
bool is_page_file(const std::string& name)
{
    // "../index.html" fails at its first character and "a/page.js" at the slash. Capital letters
    // are outside the accepted set too, so page files need lower-case names.
    if (name.empty() || name[0] == '.' || content_type_of(name) == nullptr) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

}  // namespace

// Changes must arrive in rising seq order, since wait_after() judges by the first and last entries
// alone. Over the limit the oldest change is dropped; a stream that had not read it yet learns
// this from the gap in the numbers.
void ChangeFeed::push(const panelemu::Change& change)
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        changes_.push_back(change);
        if (changes_.size() > limit_) changes_.pop_front();
    }
    changed_.notify_all();
}

// Waits until there is a change newer than `seen`, the time runs out or the feed is stopped. Only
// the stop gives false; a timeout gives true with an empty *out, which the caller uses for its
// keep-alive. Nothing is removed from the feed, so several streams can read the same changes.
bool ChangeFeed::wait_after(uint64_t seen, std::chrono::milliseconds timeout, std::vector<panelemu::Change>* out,
                            bool* lost)
{
    std::unique_lock<std::mutex> lock(mu_);
    // The condition is also tested before the first wait, so changes pushed between two calls are
    // returned at once.
    changed_.wait_for(lock, timeout, [&] { return stopped_ || (!changes_.empty() && changes_.back().seq > seen); });
    if (stopped_) return false;
    out->clear();
    *lost = !changes_.empty() && changes_.front().seq > seen + 1;
    // Walks back from the newest change and stops at the first one already seen, so the cost
    // depends on the news and not on the size of the feed; the reversal restores the order.
    for (auto it = changes_.rbegin(); it != changes_.rend() && it->seq > seen; ++it) out->push_back(*it);
    std::reverse(out->begin(), out->end());
    return true;
}

// The flag is set under the lock so that a waiter cannot miss it between testing its condition and
// going to sleep.
void ChangeFeed::stop()
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopped_ = true;
    }
    changed_.notify_all();
}

PanelWeb::PanelWeb(panelemu::PanelEmulator& panel, std::string web_root, std::string line)
    : panel_(panel),
      web_root_(std::move(web_root)),
      line_(std::move(line)),
      secrets_(screenmap::ScreenMap::builtin().secret_entries()),
      feed_(kFeedLimit)
{
    // The observer holds a pointer to this object, which is why the destructor takes it away
    // before anything else.
    panel_.set_observer([this](const panelemu::Change& change) { feed_.push(change); });
}

PanelWeb::~PanelWeb()
{
    panel_.set_observer({});
    // Wakes the streams blocked in wait_after(), which then return false and end.
    feed_.stop();
}

void PanelWeb::handle(const HttpRequest& request, HttpReply& reply)
{
    // Input is the only thing accepted by POST, and only below /api/. rfind() with position 0
    // tests the start of the path without searching the rest of it.
    if (request.method == "POST" && request.path.rfind("/api/", 0) == 0) {
        serve_input(request, reply);
    } else if (request.method != "GET") {
        reply.send(405, "text/plain", "method not allowed\n");
    } else if (request.path == "/api/snapshot") {
        serve_snapshot(reply);
    } else if (request.path == "/api/events") {
        serve_events(request, reply);
    } else if (request.path == "/api/log") {
        serve_log(request, reply);
    } else if (request.path == "/api/capture") {
        serve_capture(reply);
    } else if (request.path == "/screen_map.json") {
        // The controller's own table, as the line decoder reads it.
        reply.send(200, "application/json; charset=utf-8", screenmap::screen_map_json());
    } else if (request.path == "/") {
        serve_file("index.html", reply);
    } else {
        serve_file(request.path.substr(1), reply);
    }
}

void PanelWeb::serve_file(const std::string& name, HttpReply& reply) const
{
    // The check comes before the name is joined to the folder, and it also ensures that
    // content_type_of() gives a type for the reply below.
    if (!is_page_file(name)) {
        reply.send(404, "text/plain", "not found\n");
        return;
    }
    std::ifstream in(web_root_ + "/" + name, std::ios::binary);
    if (!in) {
        reply.send(404, "text/plain", "not found\n");
        return;
    }
    std::ostringstream body;
    body << in.rdbuf();
    reply.send(200, content_type_of(name), body.str());
}

Json::Value PanelWeb::frame_json(const panelemu::LoggedFrame& frame) const
{
    return describe_frame(masked_entry(frame, secrets_));
}

// Secret entries are fetched whole from the panel even when the asked range covers only part of
// one, as show_secrets_as_fields() requires.
std::vector<uint16_t> PanelWeb::shown_vars(uint16_t addr, size_t count) const
{
    std::vector<uint16_t> words = panel_.vars(addr, count);
    show_secrets_as_fields(addr, words, secrets_, [&](const dwin_secret_t& s) { return panel_.vars(s.addr, s.words); });
    return words;
}

// The words, page, popup and seq come from one panel snapshot. The line state and the frames are
// asked for afterwards and may already be newer than that seq.
void PanelWeb::serve_snapshot(HttpReply& reply) const
{
    panelemu::Snapshot snap = panel_.snapshot();
    // Each entry is read before its own words are replaced, and entries do
    // not overlap: the memory needs no second copy.
    show_secrets_as_fields(0, snap.variables, secrets_, [&](const dwin_secret_t& s) {
        return std::vector<uint16_t>(snap.variables.begin() + s.addr, snap.variables.begin() + s.addr + s.words);
    });
    Json::Value out(Json::objectValue);
    out["seq"] = Json::UInt64(snap.seq);
    out["page"] = snap.page;
    Json::Value popup(Json::objectValue);
    popup["open"] = snap.popup_open;
    popup["page"] = snap.popup_page;
    out["popup"] = popup;
    out["line"] = line_state(panel_.line_attached());
    // Each word takes four hex digits, highest first, so the word at address a starts at character
    // 4 * a. The word 0x12AB at address 1 fills characters 4 to 7 with "12ab".
    std::string hex(snap.variables.size() * 4, '0');
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < snap.variables.size(); ++i) {
        const uint16_t w = snap.variables[i];
        for (int d = 0; d < 4; ++d) hex[i * 4 + static_cast<size_t>(d)] = digits[(w >> (12 - 4 * d)) & 0xF];
    }
    out["vars"] = hex;
    Json::Value frames(Json::arrayValue);
    // With 1000 frames logged this gives 700, so the newest 300 are sent; with fewer than the
    // limit it stays 0 instead of wrapping below zero.
    const uint64_t first = snap.frames_logged > kSnapshotFrames ? snap.frames_logged - kSnapshotFrames : 0;
    for (const panelemu::LoggedFrame& f : panel_.log_since(first)) frames.append(frame_json(f));
    out["frames"] = frames;
    reply.send(200, "application/json", json_text(out));
}

// All parameters are optional and are checked before the log is copied. Filtering works on the
// masked description, so secret data in a frame cannot influence which frames are found.
void PanelWeb::serve_log(const HttpRequest& request, HttpReply& reply) const
{
    LogFilter filter;
    filter.dir = http_query_value(request.query, "dir");
    filter.widget = http_percent_decode(http_query_value(request.query, "widget"));
    uint64_t page = 0;
    uint64_t most = kSnapshotFrames;
    if (!filter.dir.empty() && filter.dir != "to-panel" && filter.dir != "from-panel" && filter.dir != "line") {
        reply.send(400, "text/plain", "dir to-panel, from-panel or line expected\n");
        return;
    }
    if (!query_uint(request.query, "page", 0xFFFF, &page)) {
        reply.send(400, "text/plain", "page 0..65535 expected\n");
        return;
    }
    if (!query_uint(request.query, "limit", kLogRequestMost, &most) || most == 0) {
        reply.send(400, "text/plain", "limit 1..2000 expected\n");
        return;
    }
    // The filter keeps -1 for "all pages" while 0 is a valid page, so the number is taken over
    // only if the query really has one.
    if (!http_query_value(request.query, "page").empty()) filter.page = static_cast<int>(page);
    // Newest first until enough pass, so a narrow filter over a full log stays quick.
    const std::vector<panelemu::LoggedFrame> log = panel_.log();
    std::vector<Json::Value> passed;
    for (auto it = log.rbegin(); it != log.rend() && passed.size() < most; ++it) {
        Json::Value described = frame_json(*it);
        if (filter.matches(described)) passed.push_back(std::move(described));
    }
    Json::Value frames(Json::arrayValue);
    // The frames were collected newest first; this puts them back into the order of the log.
    for (auto it = passed.rbegin(); it != passed.rend(); ++it) frames.append(*it);
    Json::Value out(Json::objectValue);
    out["frames"] = frames;
    reply.send(200, "application/json", json_text(out));
}

void PanelWeb::serve_capture(HttpReply& reply) const
{
    const std::vector<panelemu::LoggedFrame> log = panel_.log();
    const auto now = std::chrono::system_clock::now();
    const std::string line = line_.empty() ? "the panel's line" : line_;
    std::string text = std::string(1, DWIN_CAPTURE_COMMENT_CHAR) + " kestrim7-panel-web capture of " + line + " at " +
                       std::to_string(panel_.options().baud) + " baud, saved " + capture_time(now) + "\n";
    // The index of the oldest entry still held equals the number dropped before it: a log that
    // starts at index 1200 has lost entries 0 to 1199.
    const uint64_t dropped = log.empty() ? 0 : log.front().index;
    text += std::string(1, DWIN_CAPTURE_COMMENT_CHAR) + " " + std::to_string(log.size()) + " entries, oldest first";
    if (dropped > 0) {
        text += "; " + std::to_string(dropped) + " older ones dropped (the log keeps the newest " +
                std::to_string(panel_.options().log_limit) + ")";
    }
    text += "\n";
    // Masking comes before formatting, because capture_line() writes the bytes as it gets them.
    for (const panelemu::LoggedFrame& f : log) text += capture_line(masked_entry(f, secrets_), line_) + "\n";
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char name[64];
    std::strftime(name, sizeof name, "kestrim7-capture-%Y%m%d-%H%M%S.txt", &local);
    reply.send(200, "text/plain; charset=utf-8", text,
               {std::string("Content-Disposition: attachment; filename=\"") + name + "\""});
}

// `changes` must not be empty, since the last one supplies seq. Changes say only where something
// happened; the words, page and frames are read from the panel now and may already include later
// changes.
std::string PanelWeb::batch_json(const std::vector<panelemu::Change>& changes) const
{
    // Overlapping variable ranges of one batch are sent once, with their latest words.
    std::map<uint32_t, uint32_t> ranges;
    uint64_t first_frame = UINT64_MAX;
    for (const panelemu::Change& c : changes) {
        if (c.kind == panelemu::ChangeKind::Variables) {
            // A start address seen for the first time enters with a count of 0. Two changes at
            // 0x1000 with 2 and 5 words become one entry of 5.
            uint32_t& count = ranges[c.addr];
            count = std::max(count, c.count);
        } else if (c.kind == panelemu::ChangeKind::Frame) {
            // For a frame change addr holds the frame's index in the log. The smallest one is
            // enough, as log_since() then delivers the later frames too.
            first_frame = std::min<uint64_t>(first_frame, c.addr);
        }
    }
    Json::Value out(Json::objectValue);
    out["seq"] = Json::UInt64(changes.back().seq);
    out["page"] = panel_.page();
    out["popup"] = popup_json(panel_);
    out["line"] = line_state(panel_.line_attached());
    Json::Value vars(Json::arrayValue);
    for (const auto& [addr, count] : ranges) {
        // Keeps a range from running past the last address: 4 words at 0xFFFE are cut to 2.
        const size_t n = std::min<size_t>(count, 0x10000 - addr);
        Json::Value entry(Json::arrayValue);
        entry.append(addr);
        Json::Value words(Json::arrayValue);
        for (uint16_t w : shown_vars(static_cast<uint16_t>(addr), n)) words.append(w);
        entry.append(words);
        vars.append(entry);
    }
    out["vars"] = vars;
    Json::Value frames(Json::arrayValue);
    if (first_frame != UINT64_MAX) {
        for (const panelemu::LoggedFrame& f : panel_.log_since(first_frame)) frames.append(frame_json(f));
    }
    out["frames"] = frames;
    return json_text(out);
}

// Keeps its connection's thread until a write fails or the feed is stopped. A `since` in the query
// continues from a snapshot or an earlier event; without it only changes from now on are sent.
void PanelWeb::serve_events(const HttpRequest& request, HttpReply& reply)
{
    const std::string since = http_query_value(request.query, "since");
    uint64_t seen = since.empty() ? panel_.change_seq() : std::strtoull(since.c_str(), nullptr, 10);
    if (!reply.start_stream("text/event-stream")) return;
    // Tells the browser to wait 1000 ms before it reconnects after the stream breaks off.
    if (!reply.write("retry: 1000\n\n")) return;
    std::vector<panelemu::Change> changes;
    bool lost = false;
    while (feed_.wait_after(seen, kKeepAlive, &changes, &lost)) {
        // Some changes were dropped before this stream read them, so a batch would leave gaps. It
        // jumps to the present and sends a reset instead, discarding what wait_after() returned.
        if (lost) {
            seen = panel_.change_seq();
            if (!reply.write("event: reset\ndata: {}\n\n")) return;
            continue;
        }
        if (changes.empty()) {
            if (!reply.write(": alive\n\n")) return;
            continue;
        }
        // Moved on before the batch is built: a change arriving meanwhile has a higher number and
        // is reported in the next round, even if its words are already in this one.
        seen = changes.back().seq;
        if (!reply.write("event: change\ndata: " + batch_json(changes) + "\n\n")) return;
    }
}

// The body and its addr are checked before the path, since every input kind needs them; an unknown
// path therefore gives 404 only with a valid body. Each branch checks its own value before it
// injects anything, so a refused request leaves the panel unchanged.
void PanelWeb::serve_input(const HttpRequest& request, HttpReply& reply)
{
    Json::Value body;
    uint64_t addr = 0;
    if (!parse_json(request.body, &body) || !member_uint(body, "addr", 0xFFFF, &addr)) {
        reply.send(400, "text/plain", "expected a JSON object with addr 0..65535\n");
        return;
    }
    const auto address = static_cast<uint16_t>(addr);
    if (request.path == "/api/key") {
        uint64_t code = 0;
        if (!member_uint(body, "code", 0xFFFF, &code)) {
            reply.send(400, "text/plain", "code 0..65535 expected\n");
            return;
        }
        panel_.inject_key(address, static_cast<uint16_t>(code));
    } else if (request.path == "/api/number") {
        uint64_t value = 0;
        if (!member_uint(body, "value", 0xFFFFFFFFu, &value)) {
            reply.send(400, "text/plain", "value 0..4294967295 expected\n");
            return;
        }
        panel_.inject_number(address, static_cast<uint32_t>(value));
    } else if (request.path == "/api/text") {
        if (!body["text"].isString()) {
            reply.send(400, "text/plain", "text expected\n");
            return;
        }
        const panelemu::Bytes gbk = panelemu::utf8_to_gbk(body["text"].asString());
        // The length is measured after the conversion, as the report carries GBK: a Chinese
        // character of three bytes in UTF-8 usually counts as two here.
        if (gbk.size() > kMaxTextBytes) {
            reply.send(413, "text/plain", "text too long for one panel report\n");
            return;
        }
        panel_.inject_text(address, gbk);
    } else {
        reply.send(404, "text/plain", "not found\n");
        return;
    }
    // Says only that the input was handed to the panel; what it causes reaches the browser through
    // the event stream.
    reply.send(204, "", "");
}

}  // namespace vunit
