#include "kestrim7/line_recorder.h"

#include "kestrim7/log/cc_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifndef KESTRIM7_VERSION
#error "KESTRIM7_VERSION must name the project's version"
#endif

namespace {

constexpr const char* kTempPrefix = ".kestrim7-line-";
constexpr const char* kTempSuffix = ".tmp";

// Wall time, for records and file names; the writer's waiting goes by the steady clock, which
// setting the time does not move.
timespec wall_now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Cuts text that does not fit and ends it with a zero byte; null becomes an empty string. `room`
// is the whole size of `to`, the zero byte included.
void copy_text(char* to, std::size_t room, const char* from)
{
    std::snprintf(to, room, "%s", from != nullptr ? from : "");
}

bool starts_with(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ends_with(const std::string& s, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    // The length test comes first: without it the subtraction would wrap for a name shorter than
    // the suffix.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A name the recorder gives its files: the prefix, "YYYYmmdd-HHMMSS.mmm", the suffix.
bool own_file_name(const std::string& name)
{
    // A '0' stands for any digit and the other characters for themselves: "12345678-123456.789"
    // fits, "12345678_123456.789" does not.
    static constexpr char kStamp[] = "00000000-000000.000";
    const std::size_t prefix = std::strlen(LineRecorder::kFilePrefix);
    const std::size_t stamp = sizeof kStamp - 1;
    // The exact length keeps the indexes of the loop below inside the name.
    if (name.size() != prefix + stamp + std::strlen(LineRecorder::kFileSuffix)) return false;
    if (!starts_with(name, LineRecorder::kFilePrefix) || !ends_with(name, LineRecorder::kFileSuffix)) return false;
    for (std::size_t i = 0; i < stamp; ++i) {
        const char c = name[prefix + i];
        if (kStamp[i] == '0' ? c < '0' || c > '9' : c != kStamp[i]) return false;
    }
    return true;
}

// A temporary name the recorder gives a file it is writing: the prefix, digits and '-', the suffix.
bool own_temp_name(const std::string& name)
{
    if (!starts_with(name, kTempPrefix) || !ends_with(name, kTempSuffix)) return false;
    const std::size_t prefix = std::strlen(kTempPrefix);
    // The prefix has its only '.' at the start of ".kes", so prefix and suffix cannot overlap and
    // this cannot wrap. For ".kestrim7-line-812-3.tmp" it is 24 - 15 - 4 = 5, the length of
    // "812-3".
    const std::size_t middle = name.size() - prefix - std::strlen(kTempSuffix);
    if (middle == 0) return false;
    return std::all_of(name.begin() + static_cast<long>(prefix), name.begin() + static_cast<long>(prefix + middle),
                       [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

// write() may take only part of the data, so the loop goes on from what is done, and a call
// interrupted by a signal is repeated. On false, part of the text may already be in the file.
bool write_all(int fd, const char* text, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

const cc::Logger& log()
{
    static const cc::Logger logger("2025");
    return logger;
}

}  // namespace

LineRecorderSchedule::LineRecorderSchedule(const LineRecorderSettings& settings)
    : delay_(settings.delay), latest_(settings.latest), least_interval_(settings.least_interval)
{
}

bool LineRecorderSchedule::trigger(Time now)
{
    if (triggered_) return false;
    triggered_ = now;
    return true;
}

bool LineRecorderSchedule::healthy(Time now)
{
    if (!triggered_ || healthy_) return false;
    healthy_ = now;
    return true;
}

std::optional<LineRecorderSchedule::Time> LineRecorderSchedule::due() const
{
    if (!triggered_) return std::nullopt;
    Time at = *triggered_ + latest_;
    if (healthy_) at = std::min(at, *healthy_ + delay_);
    if (last_file_) at = std::max(at, *last_file_ + least_interval_);
    return at;
}

void LineRecorderSchedule::written(Time now)
{
    triggered_.reset();
    healthy_.reset();
    last_file_ = now;
}

LineRecorder::LineRecorder(LineRecorderSettings settings, const dwin_secret_t* secrets, std::size_t secret_count)
    : settings_(std::move(settings)),
      secrets_(secrets),
      secret_count_(secret_count),
      // Zero-filled, so every page is the process's from the start: the ring
      // filling up and the first file do not read as memory growing later.
      ring_(kRingBytes),
      schedule_(settings_),
      snapshot_(kRingBytes),
      file_buffer_(kFileBufferBytes)
{
}

LineRecorder::~LineRecorder()
{
    {
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void LineRecorder::start()
{
    // Assigning to a std::thread that is still joinable would end the program, so a second call
    // does nothing.
    if (writer_.joinable()) return;
    writer_ = std::thread(&LineRecorder::writer_loop, this);
}

void LineRecorder::set_line(const std::string& port, int baud)
{
    std::lock_guard<std::mutex> hold(mutex_);
    copy_text(port_, sizeof port_, port.c_str());
    baud_ = baud;
}

void LineRecorder::record_to_panel(const uint8_t* bytes, std::size_t size)
{
    record(Kind::ToPanel, bytes, size);
}

void LineRecorder::record_from_panel(const uint8_t* bytes, std::size_t size)
{
    record(Kind::FromPanel, bytes, size);
}

void LineRecorder::record_skipped(const uint8_t* bytes, std::size_t size)
{
    record(Kind::Skipped, bytes, size);
}

void LineRecorder::mark_lost(const char* why)
{
    const char* text = why != nullptr ? why : "";
    record(Kind::Lost, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void LineRecorder::mark_back()
{
    record(Kind::Back, nullptr, 0);
}

// Splits the bytes into records of at most kRecordBytesMax, all stamped with the time taken at
// entry. The body runs once even for size 0, which is how mark_back() gets its record.
void LineRecorder::record(Kind kind, const uint8_t* bytes, std::size_t size)
{
    const timespec when = wall_now();
    do {
        const std::size_t piece = std::min(size, kRecordBytesMax);
        uint8_t masked[kRecordBytesMax];
        // Masking changes this copy and not the caller's buffer, and it is done before the lock is
        // taken, so the ring receives only the masked bytes.
        if (piece > 0) std::memcpy(masked, bytes, piece);
        switch (kind) {
        case Kind::ToPanel:
            // The controller's bytes carry a true address even when cut.
            dwin_capture_mask_piece(masked, piece, DWIN_CAPTURE_TO_PANEL, secrets_, secret_count_);
            break;
        case Kind::FromPanel:
            dwin_capture_mask_frame(masked, piece, secrets_, secret_count_);
            break;
        case Kind::Skipped:
            dwin_capture_mask_piece(masked, piece, DWIN_CAPTURE_FROM_PANEL, secrets_, secret_count_);
            break;
        case Kind::Lost:
        case Kind::Back:
            break;
        }
        const Head head{static_cast<int64_t>(when.tv_sec), static_cast<int32_t>(when.tv_nsec),
                        static_cast<uint8_t>(kind), 0, static_cast<uint16_t>(piece)};
        const std::size_t need = sizeof head + piece;
        {
            // Whole records are dropped from the old end until the new one fits, so start_ stays
            // on a record's head. The lock is taken anew for each piece, so another thread's
            // record can land between two pieces of one call.
            std::lock_guard<std::mutex> hold(mutex_);
            while (kRingBytes - used_ < need) ring_drop_oldest();
            const std::size_t end = (start_ + used_) % kRingBytes;
            ring_put(end, &head, sizeof head);
            ring_put((end + sizeof head) % kRingBytes, masked, piece);
            used_ += need;
        }
        bytes += piece;
        size -= piece;
        // A mark's reason is cut, not continued.
    } while (size > 0 && kind != Kind::Lost);
}

// Copies up to the ring's end and carries the rest over to its beginning: 10 bytes put 4 before
// the end go as 4 and 6. The caller holds the mutex, has made room and keeps `at` below
// kRingBytes.
void LineRecorder::ring_put(std::size_t at, const void* from, std::size_t size)
{
    const std::size_t first = std::min(size, kRingBytes - at);
    std::memcpy(ring_.data() + at, from, first);
    std::memcpy(ring_.data(), static_cast<const uint8_t*>(from) + first, size - first);
}

void LineRecorder::ring_get(std::size_t at, void* to, std::size_t size) const
{
    const std::size_t first = std::min(size, kRingBytes - at);
    std::memcpy(to, ring_.data() + at, first);
    std::memcpy(static_cast<uint8_t*>(to) + first, ring_.data(), size - first);
}

// Needs the mutex and at least one record in the ring. The head is read through ring_get() because
// it may itself run over the ring's end.
void LineRecorder::ring_drop_oldest()
{
    Head head{};
    ring_get(start_, &head, sizeof head);
    const std::size_t size = sizeof head + head.size;
    start_ = (start_ + size) % kRingBytes;
    used_ -= size;
}

void LineRecorder::trigger(const char* format, ...)
{
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!schedule_.trigger(now)) return;
        va_list args;
        va_start(args, format);
        std::vsnprintf(why_, sizeof why_, format, args);
        va_end(args);
    }
    wake_.notify_all();
}

void LineRecorder::line_healthy()
{
    const auto now = std::chrono::steady_clock::now();
    bool moved = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        moved = schedule_.healthy(now);
    }
    if (moved) wake_.notify_all();
}

void LineRecorder::stop()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        write_before_stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

std::string LineRecorder::capture() const
{
    // A buffer of its own, because the writer reads snapshot_ without the lock. It is allocated
    // before locking, so recording is held up only for the copy.
    std::vector<uint8_t> records(kRingBytes);
    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        size = used_;
        ring_get(start_, records.data(), size);
    }
    std::string out;
    out.reserve(size * 4);
    each_line(records.data(), size, [&](const char* line, std::size_t length) { out.append(line, length); });
    return out;
}

std::size_t LineRecorder::used_bytes() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return used_;
}

unsigned LineRecorder::files_written() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return files_written_;
}

// Lays the ring out in snapshot_ from the oldest record on, so that each_line() can walk it
// without wrapping. The caller holds the mutex; the returned size tells how much of the buffer is
// valid, as older content may follow it.
std::size_t LineRecorder::take_snapshot()
{
    ring_get(start_, snapshot_.data(), used_);
    return used_;
}

void LineRecorder::each_line(const uint8_t* records, std::size_t size,
                             const std::function<void(const char*, std::size_t)>& put)
{
    std::size_t at = 0;
    while (at + sizeof(Head) <= size) {
        Head head{};
        std::memcpy(&head, records + at, sizeof head);
        const uint8_t* bytes = records + at + sizeof head;
        // Moved on before anything can fail, so a record that cannot be formatted is skipped and
        // the walk continues with the next.
        at += sizeof head + head.size;
        const timespec when{static_cast<time_t>(head.sec), static_cast<long>(head.nsec)};
        char time[DWIN_CAPTURE_TIME_SIZE];
        if (dwin_capture_time(time, sizeof time, &when) < 0) continue;
        // One byte more than a line, for the newline set below. `put` gets a length and must not
        // expect a terminated string.
        char line[DWIN_CAPTURE_LINE_SIZE + 1];
        int length = -1;
        switch (static_cast<Kind>(head.kind)) {
        case Kind::ToPanel:
            length = dwin_capture_line(line, sizeof line, time, DWIN_CAPTURE_TO_PANEL, bytes, head.size);
            break;
        case Kind::FromPanel:
        case Kind::Skipped:
            length = dwin_capture_line(line, sizeof line, time, DWIN_CAPTURE_FROM_PANEL, bytes, head.size);
            break;
        case Kind::Lost: {
            // record() stores at most kRecordBytesMax bytes of a reason and no zero byte, so one
            // is added here.
            char why[kRecordBytesMax + 1];
            std::memcpy(why, bytes, head.size);
            why[head.size] = '\0';
            length = dwin_capture_mark(line, sizeof line, time, DWIN_CAPTURE_LINE_LOST_WORD, why);
            break;
        }
        case Kind::Back:
            length = dwin_capture_mark(line, sizeof line, time, DWIN_CAPTURE_LINE_BACK_WORD, nullptr);
            break;
        }
        if (length < 0) continue;
        line[length] = '\n';
        put(line, static_cast<std::size_t>(length) + 1);
    }
}

void LineRecorder::writer_loop()
{
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [&] { return stopping_ || schedule_.due(); });
        if (stopping_) {
            if (write_before_stopping_ && schedule_.due()) write_due(hold);
            return;
        }
        // A recovery brings the time forward: wait again from then.
        const auto at = *schedule_.due();
        if (wake_.wait_until(hold, at, [&] { return stopping_ || schedule_.due() != at; })) continue;
        write_due(hold);
    }
}

void LineRecorder::write_due(std::unique_lock<std::mutex>& hold)
{
    // The file's head and the ring are taken together, then written
    // without the lock: recording goes on meanwhile.
    char head[512];
    std::snprintf(head, sizeof head,
                  "# kestrim7 line recorder\n"
                  "# trigger: %s\n"
                  "# port: %s rate: %d\n"
                  "# plugin: kestrim7 %s\n",
                  why_, port_[0] != '\0' ? port_ : "-", baud_, KESTRIM7_VERSION);
    const std::size_t size = take_snapshot();
    schedule_.written(std::chrono::steady_clock::now());
    hold.unlock();
    write_file(head, size);
    hold.lock();
}

void LineRecorder::write_file(const std::string& head, std::size_t snapshot_size)
{
    const int dir = open_directory();
    if (dir < 0) return;

    const timespec now = wall_now();
    tm utc{};
    // UTC, so a change to or from summer time does not disturb the order of the names.
    gmtime_r(&now.tv_sec, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    char name[96];
    std::snprintf(name, sizeof name, "%s%s.%03ld%s", kFilePrefix, stamp, now.tv_nsec / 1000000, kFileSuffix);

    // A fresh temporary name of our own, never a file or link that is there.
    char temp[96];
    int fd = -1;
    // Only a name already taken leads to another try, with the next serial number; any other error
    // ends the loop at once.
    for (int tries = 0; fd < 0 && tries < 8; ++tries) {
        std::snprintf(temp, sizeof temp, "%s%d-%u%s", kTempPrefix, static_cast<int>(getpid()), temp_serial_++,
                      kTempSuffix);
        fd = openat(dir, temp, O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        log().log(cc::ERROR, "line recorder: cannot create a file in %s: %s", settings_.directory.c_str(),
                  std::strerror(errno));
        close(dir);
        return;
    }
    // Through the buffer allocated with the ring: a file's text, four times
    // the ring, would be memory the process keeps after the first file.
    std::size_t buffered = 0;
    bool written = true;
    int write_errno = 0;
    const auto put = [&](const char* text, std::size_t length) {
        if (buffered + length > file_buffer_.size()) {
            // After a failure the short circuit skips further writes, but the buffer is still
            // emptied so that the copy below stays in bounds. The first errno is kept, because
            // later calls may change it.
            written = written && write_all(fd, file_buffer_.data(), buffered);
            if (!written && write_errno == 0) write_errno = errno;
            buffered = 0;
        }
        std::memcpy(file_buffer_.data() + buffered, text, length);
        buffered += length;
    };
    put(head.data(), head.size());
    each_line(snapshot_.data(), snapshot_size, put);
    written = written && write_all(fd, file_buffer_.data(), buffered);
    if (!written && write_errno == 0) write_errno = errno;
    // The order matters: close() comes first and so runs in every case, and only a file written
    // and closed without error is renamed. The final name therefore appears with the complete
    // text.
    if (close(fd) != 0 || !written || renameat(dir, temp, dir, name) != 0) {
        log().log(cc::ERROR, "line recorder: cannot write %s/%s: %s", settings_.directory.c_str(), name,
                  std::strerror(written ? errno : write_errno));
        unlinkat(dir, temp, 0);
        close(dir);
        return;
    }
    prune(dir, name);
    close(dir);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++files_written_;
    }
    log().log(cc::INFO, "line recorder: the line's last frames are in %s/%s", settings_.directory.c_str(), name);
}

int LineRecorder::open_directory()
{
    const char* path = settings_.directory.c_str();
    const char* refused = nullptr;
    int dir = -1;
    // A directory that already exists is fine here and is judged below. mkdir() makes only the
    // last part of the path, so the parent must exist.
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        refused = std::strerror(errno);
    } else {
        // Opened without following a link, then judged by what was opened,
        // so nothing can be swapped in between the check and the writes.
        dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (dir < 0) {
            refused = errno == ELOOP || errno == ENOTDIR ? "a symbolic link or not a directory" : std::strerror(errno);
        } else if (fstat(dir, &st) != 0) {
            refused = std::strerror(errno);
        } else if (st.st_uid != geteuid()) {
            refused = "owned by another user";
        } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            // Any permission for group or others refuses the directory: 0700 passes, 0750 does
            // not.
            refused = "open to other users";
        }
    }
    if (refused == nullptr) {
        // An accepted directory arms the message again, so a row of refusals is logged once and a
        // later one anew.
        refusal_logged_ = false;
        return dir;
    }
    if (dir >= 0) close(dir);
    if (!refusal_logged_) {
        refusal_logged_ = true;
        log().log(cc::ERROR, "line recorder: directory %s refused (%s): nothing is written", path, refused);
    }
    return -1;
}

void LineRecorder::prune(int dir, const std::string& kept)
{
    // closedir() closes the descriptor it works on, so the listing gets a duplicate and `dir`
    // stays usable for unlinkat().
    const int listing = dup(dir);
    if (listing < 0) return;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return;
    }
    std::vector<std::string> files;
    std::vector<std::string> temps;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == kept) continue;
        if (own_file_name(name)) files.push_back(name);
        // Left by a write that never finished: only this thread writes them.
        else if (own_temp_name(name)) temps.push_back(name);
    }
    closedir(entries);
    // The time in the names sorts them; the file just written is kept even
    // when the clock was set back, and the newest of the others beside it.
    std::sort(files.begin(), files.end());
    // With A and B from before, B the later, and C just written, B is taken off the list and only
    // A is deleted. Two finished files remain at most, if the deletions succeed.
    if (!files.empty()) files.pop_back();
    for (const auto& name : files) unlinkat(dir, name.c_str(), 0);
    for (const auto& name : temps) unlinkat(dir, name.c_str(), 0);
}
