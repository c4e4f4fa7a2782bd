#pragma once
// What the controller wrote to one text field, in order, from the panel
// emulator's frame log: for texts a test must see although a later write
// (the next pop-up, the clock of the next tick) has replaced them since.
#include "tools/panel-emulator/gbk_text.h"
#include "tools/panel-emulator/panel_emulator.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WrittenText {
    std::string text;  // decoded from GBK
    panelemu::Clock::time_point at;
};

// Non-empty texts written to `addr` by variable writes; blanking writes (a
// field cleared on its own) are left out.
inline std::vector<WrittenText> texts_written(const panelemu::PanelEmulator& panel, uint16_t addr)
{
    std::vector<WrittenText> texts;
    for (const panelemu::LoggedFrame& f : panel.log()) {
        const panelemu::Bytes& b = f.bytes;
        if (f.dir != panelemu::Direction::FromController || b.size() <= panelemu::kFrameOverhead) continue;
        if (b[3] != panelemu::kCmdVarWrite || ((b[4] << 8) | b[5]) != addr) continue;
        const std::string text = panelemu::gbk_to_utf8(panelemu::Bytes(b.begin() + 6, b.end()));
        if (!text.empty()) texts.push_back({text, f.at});
    }
    return texts;
}

// Just the texts of texts_written().
inline std::vector<std::string> texts_only(const std::vector<WrittenText>& written)
{
    std::vector<std::string> texts;
    for (const WrittenText& w : written) texts.push_back(w.text);
    return texts;
}

}  // namespace testsupport
