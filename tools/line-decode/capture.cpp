/*
 * Turns the bytes of a capture into chunks that carry a time and a direction. format_of_start
 * chooses between raw bytes and hex text from the start of the input. Raw input becomes one chunk,
 * while hex text goes line by line through HexLines::read, which has read_line take the leading
 * words as times and directions and try the rest as a mark or as bytes. HexLines hands the time
 * and direction of a note on to a later bytes line, so one object must see the lines of one
 * capture in order.
 */
#include "tools/line-decode/capture.h"

#include "utilities/utils_dwin/basic/dwin_capture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace linedecode {

namespace {

// True when `s` is well-formed UTF-8 holding no control character but tab,
// CR and LF; with `cut_tail`, a character whose last bytes are missing at the
// end is taken as text.
bool is_text(const char* s, size_t size, bool cut_tail)
{
    size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
            ++i;
            continue;
        }
        size_t follow = 0;
        // Lead bytes C0 and C1 could only start overlong forms of ASCII, and those above F4 code
        // points past U+10FFFF, so both are refused.
        if ((c & 0xE0) == 0xC0 && c >= 0xC2) follow = 1;
        else if ((c & 0xF0) == 0xE0) follow = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4) follow = 3;
        else return false;
        for (size_t k = 1; k <= follow; ++k) {
            if (i + k >= size) return cut_tail;
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += follow + 1;
    }
    return true;
}

// A comma ends a word as a blank does, so "0x5A,0xA5" gives two words; a run of separators gives
// no empty ones.
std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The word without the brackets around it and a trailing ':'.
std::string bare(std::string s)
{
    while (!s.empty() && std::strchr("[(", s.front()) != nullptr) s.erase(0, 1);
    while (!s.empty() && std::strchr("]):", s.back()) != nullptr) s.pop_back();
    return s;
}

// Brackets, a trailing colon and case are dropped first, so "[TX]:" and "tx" both match.
Direction direction_word(const std::string& word)
{
    const std::string w = lower(bare(word));
    if (w == "tx" || w == "to-panel") return Direction::ToPanel;
    if (w == "rx" || w == "from-panel") return Direction::FromPanel;
    return Direction::Unknown;
}

// Compares the word exactly as typed: "TX" gives a direction too, but takes the line out of the
// capture format.
bool is_capture_direction_word(const std::string& word)
{
    return word == DWIN_CAPTURE_TO_PANEL_WORD || word == DWIN_CAPTURE_FROM_PANEL_WORD;
}

// "2026-12-26 05:51:16.123", as dwin_capture_time writes it.
bool is_capture_time(const std::string& time)
{
    static const char shape[] = "dddd-dd-dd dd:dd:dd.ddd";
    if (time.size() != sizeof shape - 1) return false;
    for (size_t i = 0; i < time.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(time[i])) != 0;
        if (shape[i] == 'd' ? !digit : time[i] != shape[i]) return false;
    }
    return true;
}

// An arrow at the start of `word`: its direction, and the word is left without it.
Direction take_arrow(std::string* word)
{
    struct Arrow {
        const char* text;
        Direction dir;
    };
    // The two-character arrows stand before the single ones they begin with: were ">" tried first,
    // ">>" would leave a ">" in the word, which reads as neither time nor bytes.
    static const Arrow arrows[] = {{"->", Direction::ToPanel}, {">>", Direction::ToPanel},
                                   {"\u2192", Direction::ToPanel}, {">", Direction::ToPanel},
                                   {"<-", Direction::FromPanel}, {"<<", Direction::FromPanel},
                                   {"\u2190", Direction::FromPanel}, {"<", Direction::FromPanel}};
    for (const Arrow& a : arrows) {
        if (word->rfind(a.text, 0) == 0) {
            word->erase(0, std::strlen(a.text));
            return a.dir;
        }
    }
    return Direction::Unknown;
}

// Needs a digit and a separator, so the bytes "03" and "5A" are no times, while "12.345" and
// "2025-05-01T12:00" are.
bool is_time(const std::string& word)
{
    const std::string w = bare(word);
    bool digit = false;
    bool separator = false;
    for (char c : w) {
        if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
        else if (std::strchr(".:-/", c) != nullptr) separator = true;
        else if (c != 'T') return false;
    }
    return digit && separator;
}

// Checks the whole word before it appends, so a refused word leaves *out as it was: "5AA503" adds
// three bytes, "5A5" none.
bool hex_bytes(std::string word, Bytes* out)
{
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.erase(0, 2);
    if (word.empty() || word.size() % 2 != 0) return false;
    if (!std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) return false;
    for (size_t i = 0; i < word.size(); i += 2) out->push_back(static_cast<uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
    return true;
}

// A word typed as bytes that are not: hex with a digit missing, or with one
// character that is no hex digit ("0G", "O3"). Words of a note ("switch",
// "page") have more than one.
bool near_hex(std::string word)
{
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.erase(0, 2);
    if (word.empty()) return false;
    size_t other = 0;
    for (unsigned char c : word) {
        if (std::isalnum(c) == 0) return false;
        if (std::isxdigit(c) == 0) ++other;
    }
    // An even length with one stray character ("0G") or an odd length of hex digits only ("5A5")
    // passes; "5G5" is off in both ways and does not.
    return word.size() % 2 == 0 ? other == 1 : other == 0;
}

struct Line {
    std::string time;
    Direction dir = Direction::Unknown;
    Bytes bytes;
    bool only_bytes = false;  // bytes and nothing else after the time and direction
    bool own_format = true;   // the capture format's time, and its direction word or none
    bool unreadable = false;  // a time or direction, then words that only look like bytes
    std::string mark;         // a mark line's words from the mark on
};

Line read_line(std::string text)
{
    Line line;
    text = text.substr(0, text.find('|'));
    std::vector<std::string> words = words_of(text);
    size_t i = 0;
    int times = 0;
    while (i < words.size()) {
        std::string& w = words[i];
        // Arrows are sought only until a direction is known. take_arrow shortens the word in
        // place, so "→0.123" comes round again as "0.123"; i moves on at once only when the arrow
        // was the whole word.
        const Direction arrow = line.dir == Direction::Unknown ? take_arrow(&w) : Direction::Unknown;
        if (arrow != Direction::Unknown) {
            line.dir = arrow;
            line.own_format = false;
            if (w.empty()) ++i;
            continue;
        }
        const Direction named = line.dir == Direction::Unknown ? direction_word(w) : Direction::Unknown;
        if (named != Direction::Unknown) {
            line.dir = named;
            line.own_format = line.own_format && is_capture_direction_word(w);
        } else if (times < 2 && is_time(w)) {
            // At most two words make up the time, joined by one blank: "2026-12-26" and
            // "05:51:16.123" become the 23 characters is_capture_time wants. Brackets around
            // either rule out the capture format.
            line.own_format = line.own_format && w == bare(w);
            line.time += (times++ > 0 ? " " : "") + bare(w);
        } else {
            break;
        }
        ++i;
    }
    // An empty time fails the shape as well, so a line of bare bytes is never in the capture
    // format.
    line.own_format = line.own_format && is_capture_time(line.time);
    if (i < words.size() && line.dir == Direction::Unknown &&
        (words[i] == DWIN_CAPTURE_LINE_LOST_WORD || words[i] == DWIN_CAPTURE_LINE_BACK_WORD)) {
        for (size_t k = i; k < words.size(); ++k) line.mark += (k > i ? " " : "") + words[k];
        return line;
    }
    const size_t first = i;
    while (i < words.size() && hex_bytes(words[i], &line.bytes)) ++i;
    line.only_bytes = !line.bytes.empty() && i == words.size();
    // Without a time or direction, words like these may be a plain note, so only lines with one
    // are judged. "12.345 5A 0G" is unreadable; "12.345 5A page" is a note.
    if (!line.only_bytes && i < words.size() && (!line.time.empty() || line.dir != Direction::Unknown)) {
        line.unreadable = std::all_of(words.begin() + static_cast<long>(first), words.end(), [](const std::string& w) {
            Bytes ignored;
            return hex_bytes(w, &ignored) || near_hex(w);
        });
    }
    return line;
}

// A count of days since 1970-01-01 of a proleptic Gregorian date.
long days_from_civil(long y, unsigned m, unsigned d)
{
    // Years run from March here, which puts the leap day last. For 1970-01-01, y becomes 1969, era
    // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

std::optional<Format> format_of_start(const char* bytes, size_t size, bool whole)
{
    size_t start = 0;
    for (;;) {
        const void* found = std::memchr(bytes + start, '\n', size - start);
        const size_t end = found == nullptr ? size : static_cast<size_t>(static_cast<const char*>(found) - bytes);
        // A character split by the end of the bytes so far is let through while more input may
        // come; at the end of a line or of the input it makes the input raw.
        if (!is_text(bytes + start, end - start, found == nullptr && !whole)) return Format::Raw;
        const bool blank = std::all_of(bytes + start, bytes + end, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
        // Inside an unended line with more to come, the answer is put off until kDecideWithin
        // bytes are there. At the end of the input, text is Hex even when blank or empty.
        if (found == nullptr) return whole || size >= kDecideWithin ? std::optional<Format>(Format::Hex) : std::nullopt;
        if (!blank) return Format::Hex;
        start = end + 1;
        if (start >= kDecideWithin) return Format::Hex;
    }
}

Format detect_format(const std::string& input)
{
    // With `whole` set, each way out of format_of_start returns a format, so the optional holds a
    // value here.
    return *format_of_start(input.data(), input.size(), true);
}

// Writes *out for Chunk and Mark only. Blank, comment, mark and unreadable lines leave the pending
// time and direction alone, so a note reaches past them to the next bytes line.
HexLines::Kind HexLines::read(const std::string& text, size_t number, Chunk* out)
{
    const size_t lead = text.find_first_not_of(" \t\r");
    if (lead == std::string::npos) return Kind::Skipped;
    if (!is_text(text.data(), text.size(), false)) return Kind::NotText;
    if (text[lead] == DWIN_CAPTURE_COMMENT_CHAR) return Kind::Comment;
    Line line = read_line(text);
    if (!line.mark.empty()) {
        *out = Chunk();
        out->time = line.time;
        out->line = number;
        out->mark = line.mark;
        return Kind::Mark;
    }
    if (line.unreadable) return Kind::Unreadable;
    if (!line.only_bytes) {
        if (!line.time.empty() || line.dir != Direction::Unknown) {
            // Both are replaced together, so a note with only a direction clears an older time.
            pending_time_ = line.time;
            pending_dir_ = line.dir;
        }
        return Kind::Text;
    }
    const bool own = line.own_format;
    if (line.time.empty() && line.dir == Direction::Unknown) {
        line.time = pending_time_;
        line.dir = pending_dir_;
    }
    // A note serves one bytes line at most: it is forgotten here even when that line had a time or
    // direction of its own and took nothing from it.
    pending_time_.clear();
    pending_dir_ = Direction::Unknown;
    *out = Chunk();
    out->time = line.time;
    out->dir = line.dir;
    out->bytes = std::move(line.bytes);
    out->line = number;
    out->whole = own;
    return Kind::Chunk;
}

Capture read_capture(const std::string& input, Format format)
{
    Capture capture;
    if (format == Format::Raw) {
        if (!input.empty()) {
            Chunk chunk;
            chunk.bytes.assign(input.begin(), input.end());
            capture.chunks.push_back(std::move(chunk));
        }
        return capture;
    }
    HexLines lines;
    size_t number = 0;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string text = input.substr(start, end - start);
        // Stepping past the newline means a final newline adds no empty line, while a last line
        // without one is still read.
        start = end + 1;
        Chunk chunk;
        switch (lines.read(text, ++number, &chunk)) {
        case HexLines::Kind::Chunk:
        case HexLines::Kind::Mark: capture.chunks.push_back(std::move(chunk)); break;
        case HexLines::Kind::Text:
            if (capture.text_lines++ == 0) capture.first_text_line = number;
            break;
        case HexLines::Kind::Unreadable:
        case HexLines::Kind::NotText: capture.unreadable.push_back(number); break;
        case HexLines::Kind::Comment:
        case HexLines::Kind::Skipped: break;
        }
    }
    return capture;
}

std::optional<double> seconds_of(const std::string& time)
{
    const char* at = time.c_str();
    char* end = nullptr;
    double seconds = 0;
    long y = 0;
    unsigned mo = 0, d = 0;
    int n = 0;
    // A time without a date, such as "12.345", fails to match at the first '-' and leaves `at` at
    // the start for the clock below; otherwise n is the length of the date.
    if (std::sscanf(at, "%ld-%u-%u%n", &y, &mo, &d, &n) == 3 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31) {
        seconds = static_cast<double>(days_from_civil(y, mo, d)) * 86400;
        at += n;
        while (*at == ' ' || *at == 'T') ++at;
    }
    // Up to two ':' fields before the seconds.
    double fields[3];
    int count = 0;
    for (;;) {
        const double value = std::strtod(at, &end);
        // Finding no number, as after a date alone or a trailing ':', gives nothing; so does a
        // fourth field, which would not fit the array.
        if (end == at || count == 3) return std::nullopt;
        fields[count++] = value;
        at = end;
        if (*at != ':') break;
        ++at;
    }
    if (*at != '\0') return std::nullopt;
    double clock = 0;
    // For "12:00:01.250" clock goes 12, then 12 * 60 + 0 = 720, then 720 * 60 + 1.25 = 43201.25.
    for (int k = 0; k < count; ++k) clock = clock * 60 + fields[k];
    return seconds + clock;
}

}  // namespace linedecode
