/*
 * Turns the screen map's JSON text into a widget list sorted by address and a table of key labels,
 * then answers lookups by address. parse() sends each group, the pop-up and each page through one
 * TableWalk, which merges repeated widgets, and hands the result to *out once the whole walk has
 * succeeded. Helpers report a bad table by throwing BadTable, which parse() turns into its error
 * text. builtin() parses the linked-in text on first use and keeps that map for the rest of the
 * program.
 */
#include "tools/screen-map/screen_map.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace screenmap {

extern const char kScreenMapJson[];

namespace {

struct KindWord {
    Kind kind;
    const char* word;
};
// Read in both directions, by kind_of() and kind_name(). A new Kind needs a row here, or its word
// is refused as unknown and its name comes out as "?".
constexpr KindWord kKinds[] = {
    {Kind::Key, "key"},   {Kind::Number, "number"}, {Kind::NumberInput, "number-input"},
    {Kind::Text, "text"}, {Kind::TextInput, "text-input"}, {Kind::Icon, "icon"},
    {Kind::Interface, "interface"},
};

// Thrown inside the reader only; parse() turns it into its error text.
struct BadTable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "0x6E10" -> 0x6E10; the table writes every address and step in hex.
unsigned hex_member(const Json::Value& object, const char* member)
{
    const Json::Value& v = object[member];
    if (v.isUInt()) return v.asUInt();
    const std::string text = v.isString() ? v.asString() : "";
    char* end = nullptr;
    // Parsing starts behind the two prefix characters, so "0x6E10" reads 6E10. Text of two
    // characters or fewer, a missing member included, leaves `end` null, and the next test rejects
    // that before it looks at *end. "0x6G" stops at the G and is refused too.
    const unsigned long value = text.size() > 2 ? std::strtoul(text.c_str() + 2, &end, 16) : 0;
    if (text.rfind("0x", 0) != 0 || end == nullptr || *end != '\0' || value > 0xFFFF)
        throw BadTable(std::string("\"") + member + "\" is not a hex address: " + v.toStyledString());
    return static_cast<unsigned>(value);
}

Kind kind_of(const std::string& word)
{
    for (const KindWord& k : kKinds)
        if (word == k.word) return k.kind;
    throw BadTable("unknown widget kind \"" + word + "\"");
}

// Expects the size already normalised by add_widget(), which is 0 for kinds without text.
uint16_t words_of(Kind kind, uint16_t size)
{
    switch (kind) {
    case Kind::Text: return size;  // the controller blanks `size` words before each text
    // Two bytes fit in a word, and an odd last byte still takes a whole one: 7 bytes need (7 + 1)
    // / 2 = 4 words.
    case Kind::TextInput: return static_cast<uint16_t>((size + 1) / 2);
    case Kind::NumberInput: return 2;
    default: return 1;
    }
}

// Collects widgets while the table is walked; a widget seen again on
// another page only gains that page.
class TableWalk {
public:
    std::vector<Widget> widgets;
    std::map<std::pair<uint16_t, unsigned>, std::string> key_labels;

    void add(const Json::Value& w, int page, const std::string& name, unsigned addr)
    {
        if (name.empty()) throw BadTable("a widget without a name at " + std::to_string(addr));
        const Kind kind = kind_of(w["kind"].asString());
        add_widget(name, kind, addr, static_cast<uint16_t>(w["size"].asUInt()), w["secret"].asBool(), page,
                   w["states"]);
    }

    // Name and address together identify a widget. Kind, size, secrecy and states come from the
    // first sighting; a later one can only add its page. A negative page means the widget belongs
    // to no single page.
    void add_widget(const std::string& name, Kind kind, unsigned addr, uint16_t size, bool secret, int page,
                    const Json::Value& states = Json::Value())
    {
        for (Widget& seen : widgets) {
            if (seen.name == name && seen.addr == addr) {
                // An empty page list stands for every page. Adding a number to it would narrow the
                // widget to that one page, so it is left empty.
                if (page >= 0 && !seen.pages.empty()) seen.pages.push_back(page);
                return;
            }
        }
        Widget w;
        w.name = name;
        w.kind = kind;
        w.addr = static_cast<uint16_t>(addr);
        // A size given for any other kind is dropped here, before words_of() uses it.
        w.size = kind == Kind::Text || kind == Kind::TextInput ? size : 0;
        w.words = words_of(kind, w.size);
        w.secret = secret;
        if (page >= 0) w.pages.push_back(page);
        if (states.isObject()) {
            for (const std::string& index : states.getMemberNames())
                w.states[static_cast<unsigned>(std::strtoul(index.c_str(), nullptr, 10))] = states[index].asString();
        }
        widgets.push_back(std::move(w));
    }

    // Adds the widgets of one layout block. `key_addr` is the address of the page's touch key,
    // under which the rows of a touchable table are labelled.
    void block(const Json::Value& b, int page, unsigned key_addr)
    {
        const std::string type = b["type"].asString();
        // The parts of a split are blocks themselves, so splits may nest; all of them share the
        // page and its key address.
        if (type == "split") {
            for (const Json::Value& part : b["parts"]) block(part, page, key_addr);
        } else if (type == "table") {
            const unsigned rows = b["rows"].asUInt();
            for (const Json::Value& c : b["columns"]) {
                const unsigned addr = hex_member(c, "addr");
                const unsigned step = hex_member(c, "step");
                // Each column becomes one widget per row. With addr 0x1000 and step 0x10, the row
                // of index 2 is "name[2]" at 0x1020.
                for (unsigned i = 0; i < rows; ++i)
                    add(c, page, c["name"].asString() + "[" + std::to_string(i) + "]", addr + step * i);
            }
            // A touched row writes its code, counted from the table's base.
            if (b["touch"].isObject()) {
                const unsigned base = b["touch"]["base"].asUInt();
                // Codes follow the base while labels count from 1: with base 16, code 18 is "row
                // 3".
                for (unsigned i = 0; i < rows; ++i)
                    key_labels[{static_cast<uint16_t>(key_addr), base + i}] = "row " + std::to_string(i + 1);
            }
        } else {
            for (const Json::Value& w : b["items"]) add(w, page, w["name"].asString(), hex_member(w, "addr"));
        }
    }
};

}  // namespace

const char* kind_name(Kind kind)
{
    for (const KindWord& k : kKinds)
        if (k.kind == kind) return k.word;
    return "?";
}

bool ScreenMap::parse(const std::string& json, ScreenMap* out, std::string* error)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::istringstream in(json);
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) {
        *error = "not a JSON object: " + errors;
        return false;
    }
    try {
        TableWalk walk;
        // These groups go first, with page -1, so their widgets hold an empty page list before any
        // page can name them again.
        for (const char* group : {"internal", "global"})
            for (const Json::Value& w : root[group]) walk.add(w, -1, w["name"].asString(), hex_member(w, "addr"));
        const Json::Value& popup = root["popup"];
        // The pop-up's key is entered like the groups' widgets, valid on every page, and its close
        // code gets a fixed label.
        walk.add_widget(popup["name"].asString(), Kind::Key, hex_member(popup, "key"), 0, false, -1);
        walk.key_labels[{static_cast<uint16_t>(hex_member(popup, "key")), popup["close"].asUInt()}] = "close";
        const Json::Value& pages = root["pages"];
        for (const std::string& id : pages.getMemberNames()) {
            const Json::Value& page = pages[id];
            const int number = std::atoi(id.c_str());
            // Has to be known before the blocks are walked, since their touch rows are labelled
            // under it.
            unsigned key_addr = 0;
            if (page.isMember("keyAddr")) {
                key_addr = hex_member(page, "keyAddr");
                walk.add_widget(page["keyName"].asString(), Kind::Key, key_addr, 0, false, number);
                for (const Json::Value& key : page["keys"])
                    walk.key_labels[{static_cast<uint16_t>(key_addr), key["code"].asUInt()}] = key["label"].asString();
            }
            for (const Json::Value& b : page["blocks"]) walk.block(b, number, key_addr);
        }
        // Member names come in string order, "10" before "2", so the page numbers were not
        // collected in numeric order.
        for (Widget& w : walk.widgets) std::sort(w.pages.begin(), w.pages.end());
        // widgets_at() relies on this order for its results. The stable sort keeps widgets that
        // share an address in the order the table gave them.
        std::stable_sort(walk.widgets.begin(), walk.widgets.end(),
                         [](const Widget& a, const Widget& b) { return a.addr < b.addr; });
        // Nothing before this point writes to *out, so a table refused with BadTable leaves the
        // caller's map as it was.
        out->widgets_ = std::move(walk.widgets);
        out->key_labels_ = std::move(walk.key_labels);
    } catch (const BadTable& bad) {
        *error = bad.what();
        return false;
    }
    return true;
}

const ScreenMap& ScreenMap::builtin()
{
    // A function-local static is initialised once, even when several threads arrive together. If
    // the parse throws, it stays uninitialised and the next call tries again.
    static const ScreenMap map = [] {
        ScreenMap m;
        std::string error;
        // The built-in table is checked by the tests; a broken one is a build fault.
        if (!parse(screen_map_json(), &m, &error)) throw std::logic_error("built-in screen map: " + error);
        return m;
    }();
    return map;
}

// The pointers lead into this map's own list, so they hold only while the map exists and is not
// parsed into again.
std::vector<const Widget*> ScreenMap::widgets_at(uint16_t addr, size_t words) const
{
    std::vector<const Widget*> hit;
    // A count of 0 is looked up as one word. The sum is wider than 16 bits, so a range reaching
    // past 0xFFFF does not wrap to low addresses. A four-word widget at 0x1000 is hit at 0x1003
    // but not at 0x1004.
    const size_t end = addr + std::max<size_t>(words, 1);
    for (const Widget& w : widgets_)
        if (addr < w.addr + w.words && w.addr < end) hit.push_back(&w);
    return hit;
}

std::string ScreenMap::key_label(uint16_t addr, unsigned code) const
{
    const auto it = key_labels_.find({addr, code});
    return it == key_labels_.end() ? "" : it->second;
}

std::vector<dwin_secret_t> ScreenMap::secret_entries() const
{
    std::vector<dwin_secret_t> secrets;
    for (const Widget& w : widgets_)
        if (w.secret) secrets.push_back(dwin_secret_t{w.addr, w.words});
    return secrets;
}

const std::string& screen_map_json()
{
    static const std::string text = kScreenMapJson;
    return text;
}

}  // namespace screenmap
