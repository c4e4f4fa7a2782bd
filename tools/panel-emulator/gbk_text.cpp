#include "tools/panel-emulator/gbk_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace panelemu {

namespace {

const char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Bytes a rejected UTF-8 character spans, so that it becomes one "?".
size_t utf8_step(const char* at, size_t left)
{
    const auto lead = static_cast<unsigned char>(*at);
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(n, left);
}

size_t byte_step(const char*, size_t)
{
    return 1;
}

// Converts all of `in`; a sequence iconv rejects becomes `replacement`, and
// conversion goes on `step` bytes later. Without the codeset (a libc built
// without its conversion modules) ASCII passes and every other byte is
// replaced, with a line on stderr saying why.
std::string convert(const char* to, const char* from, const char* in, size_t size, const std::string& replacement,
                    size_t (*step)(const char*, size_t))
{
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "panel emulator: iconv cannot convert %s to %s\n", from, to);
        for (size_t i = 0; i < size; ++i) {
            if (static_cast<unsigned char>(in[i]) < 0x80) out += in[i];
            else out += replacement;
        }
        return out;
    }
    char buf[256];
    char* src = const_cast<char*>(in);
    size_t left = size;
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        const size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end.
        out += replacement;
        const size_t n = step(src, left);
        src += n;
        left -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string gbk_to_utf8(const Bytes& gbk)
{
    const auto end = std::find(gbk.begin(), gbk.end(), 0);
    return convert("UTF-8", "GBK", reinterpret_cast<const char*>(gbk.data()), static_cast<size_t>(end - gbk.begin()),
                   kReplacementUtf8, byte_step);
}

Bytes utf8_to_gbk(const std::string& utf8)
{
    const std::string out = convert("GBK", "UTF-8", utf8.data(), utf8.size(), "?", utf8_step);
    return Bytes(out.begin(), out.end());
}

}  // namespace panelemu
