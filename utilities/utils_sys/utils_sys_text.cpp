// UTF-8 to GBK for the panel, and the split of the northbound server URL.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "utilities/utils_sys/utils_sys.h"

namespace {

enum class Stop { Done, OutputFull, BadInput, NoConverter };

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Opening a converter looks up and loads its gconv modules, far more work
// than converting one panel text, so each thread keeps its own open (an
// iconv_t must not be shared between threads) and closes it when it ends.
// A failed open is not kept: the next call tries again.
class ThreadConverter {
public:
    ThreadConverter() = default;
    ThreadConverter(const ThreadConverter&) = delete;
    ThreadConverter& operator=(const ThreadConverter&) = delete;
    ~ThreadConverter()
    {
        if (cd_ != kNoConverter) iconv_close(cd_);
    }

    // The converter in its initial state, or kNoConverter after reporting
    // the failed open.
    iconv_t ready()
    {
        if (cd_ == kNoConverter) {
            cd_ = iconv_open("GBK", "UTF-8");
            if (cd_ == kNoConverter) {
                std::perror("iconv_open failed");
                return kNoConverter;
            }
        }
        // An earlier conversion may have stopped on bad input or a full
        // output; nothing of it may carry into this one. A new converter is
        // reset as well: every conversion then takes the same steps, whether
        // it is the thread's first or not.
        const int saved = errno;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        errno = saved;
        return cd_;
    }

private:
    iconv_t cd_ = kNoConverter;
};

// Converts the zero-terminated `utf8` into at most `limit` bytes at `out`.
// iconv writes only whole characters, so an output that runs full stops
// before the first character that does not fit, never inside one.
Stop convert(const char* utf8, char* out, size_t limit, size_t& written)
{
    thread_local ThreadConverter converter;
    written = 0;
    const iconv_t cd = converter.ready();
    if (cd == kNoConverter) return Stop::NoConverter;
    char* in = const_cast<char*>(utf8);  // iconv's prototype is not const-correct; it only reads
    size_t in_left = std::strlen(utf8);
    char* next = out;
    size_t out_left = limit;
    const size_t result = iconv(cd, &in, &in_left, &next, &out_left);
    written = limit - out_left;
    if (result != static_cast<size_t>(-1)) return Stop::Done;
    return errno == E2BIG ? Stop::OutputFull : Stop::BadInput;
}

// Terminates the output and returns its length when the conversion finished,
// or ran out of room where `cut_allowed`; otherwise -1, without a terminator.
int finish(Stop stop, bool cut_allowed, char* out, size_t written)
{
    if (stop == Stop::Done || (stop == Stop::OutputFull && cut_allowed)) {
        out[written] = '\0';
        return static_cast<int>(written);
    }
    if (stop != Stop::NoConverter) std::perror("iconv failed");  // iconv_open has reported already
    return -1;
}

}  // namespace

int util_utf8_to_gbk(const char* utf8_str, char* gbk_str, size_t gbk_buf_size)
{
    if (utf8_str == nullptr || gbk_str == nullptr || gbk_buf_size == 0) {
        std::fputs("Invalid input parameters\n", stderr);
        return -1;
    }
    size_t written = 0;
    const Stop stop = convert(utf8_str, gbk_str, gbk_buf_size - 1, written);
    return finish(stop, false, gbk_str, written) < 0 ? -1 : 0;
}

int util_utf8_to_gbk_size(const char* utf8_str, char* gbk_str, size_t gbk_buf_size, uint16_t gbk_out_len)
{
    if (utf8_str == nullptr || gbk_str == nullptr || gbk_buf_size == 0 || gbk_out_len == 0) {
        std::fputs("Invalid input parameters\n", stderr);
        return -1;
    }
    if (gbk_out_len >= gbk_buf_size) {
        std::fputs("gbk_out_len exceeds buffer size\n", stderr);
        return -1;
    }
    size_t written = 0;
    const Stop stop = convert(utf8_str, gbk_str, gbk_out_len, written);
    return finish(stop, true, gbk_str, written);
}

bool util_split_url(const std::string& fullUrl, std::string& ip, std::string& port, std::string& link)
{
    ip.clear();
    port.clear();
    link.clear();
    if (fullUrl.empty()) return false;
    size_t prefix_len = std::strlen("http://");
    size_t prefix = fullUrl.find("http://");
    if (prefix == std::string::npos) {
        prefix_len = std::strlen("https://");
        prefix = fullUrl.find("https://");
    }
    if (prefix == std::string::npos) return false;
    const std::string content = fullUrl.substr(prefix + prefix_len);
    if (content.empty()) return false;
    const size_t colon = content.find(':');
    if (colon == std::string::npos) return false;
    ip = content.substr(0, colon);
    if (ip.empty()) return false;
    const size_t slash = content.find('/', colon + 1);
    if (slash == std::string::npos) return false;
    port = content.substr(colon + 1, slash - colon - 1);
    if (port.empty()) return false;
    link = content.substr(slash + 1);
    return !link.empty();
}
