#pragma once
// The unit's own recorder of the panel line. A fault that came and went
// before anyone arrived leaves no trace in the log but its warnings; the
// recorder keeps the most recent frames of both directions, the bytes the
// frame reader skipped and the marks of a port lost and back, with their
// wall-clock times, in one ring of fixed size allocated at construction.
// Each record is masked as it is taken (a password typed on the panel never
// sits in memory twice, nor reaches a file). A trigger (a fault the
// controller logs) has a thread of the recorder's own write the ring to a
// file once the line has been healthy again for some seconds, so the file
// shows the recovery as well, in the capture format the line decoder reads
// (dwin_capture.h). A line that does not recover is written all the same,
// a minute after the trigger at the latest.
//
// Recording is a copy under a mutex, nothing allocated: the event loop and
// the display thread both record. Files are written only by the recorder's
// thread, never while the line is healthy, at most once per least interval,
// into a directory of the process's own user with no access for anyone else;
// the newest two are kept, and only the recorder's own file names are ever
// deleted.
#include "utilities/utils_dwin/basic/dwin_capture.h"
#include "utilities/utils_dwin/basic/dwin_frame.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct LineRecorderSettings {
    // Where the files go: a RAM-backed place on the unit, so that no flash
    // wears; made with mode 0700 when missing.
    std::string directory = "/tmp/kestrim7-line";
    // From the line healthy again after a trigger to the file.
    std::chrono::milliseconds delay{10000};
    // From a trigger to the file at the latest, healthy or not.
    std::chrono::milliseconds latest{60000};
    // Least time between two files.
    std::chrono::milliseconds least_interval{60000};
};

// When the file of a fault is due: `delay` after the line is healthy again,
// `latest` after the trigger when it stays unhealthy, and never within
// `least_interval` of the last file. Times are handed in, so the rule runs
// on any clock; the recorder keeps one under its mutex.
class LineRecorderSchedule {
public:
    using Time = std::chrono::steady_clock::time_point;

    explicit LineRecorderSchedule(const LineRecorderSettings& settings);

    // A fault at `now`. True when it opens a file, none being due; one that
    // comes while a file is due changes nothing.
    bool trigger(Time now);
    // The line seen working at `now` (a read answered, a restarted panel
    // brought up again). The first sign after the trigger is the recovery;
    // true when it moved the file's time.
    bool healthy(Time now);
    // When the file is to be written; none while no file is due.
    std::optional<Time> due() const;
    // The file was written at `now`.
    void written(Time now);

private:
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds latest_;
    std::chrono::milliseconds least_interval_;
    std::optional<Time> triggered_;
    std::optional<Time> healthy_;
    std::optional<Time> last_file_;
};

class LineRecorder {
public:
    // The ring's size: records of 16 bytes of head and their bytes, the
    // oldest given up for the newest.
    static constexpr std::size_t kRingBytes = 256 * 1024;
    // Bytes of one record at most: a longest frame. Longer writes are kept in
    // pieces of this size; a mark's reason is cut to it.
    static constexpr std::size_t kRecordBytesMax = DWIN_FRAME_MAX;
    // File names: kFilePrefix, the UTC time of writing as
    // YYYYmmdd-HHMMSS.mmm, kFileSuffix.
    static constexpr const char* kFilePrefix = "kestrim7-line-";
    static constexpr const char* kFileSuffix = ".txt";

    // `secrets` (not copied; must outlive the recorder) are the entries whose
    // data bytes are masked in the frames recorded. Allocates the ring;
    // starts no thread.
    LineRecorder(LineRecorderSettings settings, const dwin_secret_t* secrets, std::size_t secret_count);
    // Stops the writer thread; a file still due is not written (stop() writes it).
    ~LineRecorder();
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    // Starts the writer thread (once; later calls do nothing). Until then
    // triggers are noted but nothing is written.
    void start();
    // The port and rate the files' heads name. Any thread.
    void set_line(const std::string& port, int baud);

    // One record each, timed now (the wall clock). A frame written to the
    // panel and a whole frame from it are masked as frames; skipped bytes
    // from the panel as pieces (every data byte). Any thread.
    void record_to_panel(const uint8_t* bytes, std::size_t size);
    void record_from_panel(const uint8_t* bytes, std::size_t size);
    void record_skipped(const uint8_t* bytes, std::size_t size);
    // The port went away (`why`, cut to kRecordBytesMax) and came back.
    void mark_lost(const char* why);
    void mark_back();

    // Has the ring written to a file when LineRecorderSchedule says. The
    // first trigger's reason, `format` filled in as printf does (cut to 160
    // bytes), heads the file; later ones while it is due add nothing. Any
    // thread.
    void trigger(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The line works again: a read answered, or a restarted panel brought
    // up again on an open port. Cheap when no file is due. Any thread.
    void line_healthy();
    // The process is ending: a file still due is written now, whatever its
    // time, and the writer thread ends. Nothing is written after it. Any
    // thread but the writer's.
    void stop();

    // The ring as a file's body would hold it: one capture line a record,
    // oldest first, each ending in a newline.
    std::string capture() const;
    // Bytes of the ring in use, records and heads: never over kRingBytes.
    std::size_t used_bytes() const;
    // Files written so far.
    unsigned files_written() const;

private:
    enum class Kind : uint8_t { ToPanel, FromPanel, Skipped, Lost, Back };
    struct Head {
        int64_t sec;
        int32_t nsec;
        uint8_t kind;
        uint8_t unused;
        uint16_t size;
    };
    static_assert(sizeof(Head) == 16, "a record's head is 16 bytes");

    void record(Kind kind, const uint8_t* bytes, std::size_t size);
    // Under mutex_.
    void ring_put(std::size_t at, const void* from, std::size_t size);
    void ring_get(std::size_t at, void* to, std::size_t size) const;
    void ring_drop_oldest();
    // Copies the ring's records, oldest first, into snapshot_; under mutex_.
    std::size_t take_snapshot();
    // Hands `put` each capture line of `size` bytes of records, oldest
    // first, its newline included.
    static void each_line(const uint8_t* records, std::size_t size,
                          const std::function<void(const char*, std::size_t)>& put);

    void writer_loop();
    // Takes the file's head and the ring's copy, then writes them without
    // the lock; `hold` is locked on entry and on return.
    void write_due(std::unique_lock<std::mutex>& hold);
    void write_file(const std::string& head, std::size_t snapshot_size);
    // The directory, opened (O_DIRECTORY|O_NOFOLLOW) once it is checked: made
    // when missing, refused when it is a link, no directory, another user's
    // or open to anyone else. -1 when refused, logged once until it is fine.
    int open_directory();
    // Deletes the recorder's own files but `kept` and the newest other one,
    // and temporary files a write left behind.
    void prune(int dir, const std::string& kept);

    const LineRecorderSettings settings_;
    const dwin_secret_t* const secrets_;
    const std::size_t secret_count_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // The ring: start_ is the oldest record's offset, used_ its bytes.
    std::vector<uint8_t> ring_;
    std::size_t start_ = 0;
    std::size_t used_ = 0;
    char port_[128] = {};
    int baud_ = 0;
    LineRecorderSchedule schedule_;
    char why_[160] = {};
    bool stopping_ = false;
    // Set by stop(): the writer writes what is due before it ends.
    bool write_before_stopping_ = false;
    unsigned files_written_ = 0;

    // The writer thread's own: the ring's copy and the buffer a file's text
    // goes through.
    static constexpr std::size_t kFileBufferBytes = 16 * 1024;
    std::vector<uint8_t> snapshot_;
    std::vector<char> file_buffer_;
    bool refusal_logged_ = false;
    unsigned temp_serial_ = 0;
    std::thread writer_;
};
