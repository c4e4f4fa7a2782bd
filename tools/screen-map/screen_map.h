#pragma once
// The panel's screen map (screen_map.json beside this file, built into the
// library): which widget sits at which variable address, on which pages, of
// which kind and size, and what the touch keys of each button mean. The
// virtual unit's page reads the same file, so both name a frame alike.
#include "utilities/utils_dwin/basic/dwin_capture.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "utilities/utils_dwin/basic/dwin_capture.h"

namespace screenmap {

enum class Kind { Key, Number, NumberInput, Text, TextInput, Icon, Interface };

// The table's word for a kind ("key", "number", "number-input", "text",
// "text-input", "icon", "interface").
const char* kind_name(Kind kind);

struct Widget {
    std::string name;  // rows of a list carry their index: "gbk_device_name[3]"
    Kind kind = Kind::Number;
    uint16_t addr = 0;
    // Variable words the widget covers: a text field its whole area (as many
    // words as the bytes it holds), a text input its entry, a number input two.
    uint16_t words = 1;
    // Text: the most bytes the field holds; text input: bytes its entry takes; else 0.
    uint16_t size = 0;
    bool secret = false;        // an entry whose content is never shown
    std::vector<int> pages;     // sorted; empty: every page
    std::map<unsigned, std::string> states;  // icon index -> what it shows
};

class ScreenMap {
public:
    // Reads the table's JSON text. False with a reason in *error when it is
    // not a screen map (bad JSON, an address that is not "0x" hex, a widget
    // without name or kind).
    static bool parse(const std::string& json, ScreenMap* out, std::string* error);
    // The table built into the program.
    static const ScreenMap& builtin();

    // Every widget once; one bound to the same address on several pages
    // (a page group's button) is one entry with all its pages.
    const std::vector<Widget>& widgets() const { return widgets_; }
    // The widgets whose words overlap [addr, addr + words), in address order.
    std::vector<const Widget*> widgets_at(uint16_t addr, size_t words) const;
    // What touch key `code` of the button at `addr` is labelled; "" when the
    // table names no such key.
    std::string key_label(uint16_t addr, unsigned code) const;
    // The entries whose content is never shown (the passwords), each with
    // the words its widget covers, for masking what leaves the program.
    std::vector<dwin_secret_t> secret_entries() const;

private:
    std::vector<Widget> widgets_;
    std::map<std::pair<uint16_t, unsigned>, std::string> key_labels_;
};

// The table's text as built into the program (what the page is served).
const std::string& screen_map_json();

}  // namespace screenmap
