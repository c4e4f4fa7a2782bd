#include "tools/line-decode/capture.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace linedecode {

namespace {

// True when `s` is well-formed UTF-8 holding no control character but tab, CR and LF.
bool is_text(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
            ++i;
            continue;
        }
        size_t follow = 0;
        if ((c & 0xE0) == 0xC0 && c >= 0xC2) follow = 1;
        else if ((c & 0xF0) == 0xE0) follow = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4) follow = 3;
        else return false;
        for (size_t k = 1; k <= follow; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += follow + 1;
    }
    return true;
}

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

Direction direction_word(const std::string& word)
{
    const std::string w = lower(bare(word));
    if (w == "tx" || w == "to-panel") return Direction::ToPanel;
    if (w == "rx" || w == "from-panel") return Direction::FromPanel;
    return Direction::Unknown;
}

// An arrow at the start of `word`: its direction, and the word is left without it.
Direction take_arrow(std::string* word)
{
    struct Arrow {
        const char* text;
        Direction dir;
    };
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

bool hex_bytes(std::string word, Bytes* out)
{
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.erase(0, 2);
    if (word.empty() || word.size() % 2 != 0) return false;
    if (!std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) return false;
    for (size_t i = 0; i < word.size(); i += 2) out->push_back(static_cast<uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
    return true;
}

struct Line {
    std::string time;
    Direction dir = Direction::Unknown;
    Bytes bytes;
    bool only_bytes = false;  // bytes and nothing else after the time and direction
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
        const Direction arrow = line.dir == Direction::Unknown ? take_arrow(&w) : Direction::Unknown;
        if (arrow != Direction::Unknown) {
            line.dir = arrow;
            if (w.empty()) ++i;
            continue;
        }
        const Direction named = line.dir == Direction::Unknown ? direction_word(w) : Direction::Unknown;
        if (named != Direction::Unknown) {
            line.dir = named;
        } else if (times < 2 && is_time(w)) {
            line.time += (times++ > 0 ? " " : "") + bare(w);
        } else {
            break;
        }
        ++i;
    }
    while (i < words.size() && hex_bytes(words[i], &line.bytes)) ++i;
    line.only_bytes = !line.bytes.empty() && i == words.size();
    return line;
}

}  // namespace

Format detect_format(const std::string& input)
{
    return is_text(input) ? Format::Hex : Format::Raw;
}

Capture read_capture(const std::string& input, Format format)
{
    Capture capture;
    if (format == Format::Raw) {
        if (!input.empty()) capture.chunks.push_back({"", Direction::Unknown, Bytes(input.begin(), input.end()), 0});
        return capture;
    }
    Line pending;  // time and direction of the last text line, for the bytes line after it
    size_t number = 0;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string text = input.substr(start, end - start);
        start = end + 1;
        ++number;
        Line line = read_line(text);
        if (!line.only_bytes) {
            if (words_of(text).empty()) continue;
            if (!line.time.empty() || line.dir != Direction::Unknown) pending = line;
            if (capture.text_lines++ == 0) capture.first_text_line = number;
            continue;
        }
        if (line.time.empty() && line.dir == Direction::Unknown) {
            line.time = pending.time;
            line.dir = pending.dir;
        }
        pending = Line();
        capture.chunks.push_back({line.time, line.dir, std::move(line.bytes), number});
    }
    return capture;
}

}  // namespace linedecode
