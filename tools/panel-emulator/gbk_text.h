#pragma once
// GBK text as the panel stores it, to and from the UTF-8 that tests and the
// virtual unit's front end read. Conversion runs through iconv.
#include <string>

#include "tools/panel-emulator/dgus_frames.h"

namespace panelemu {

// Decodes GBK bytes up to the first zero byte (a text field is zero-padded).
// A byte sequence that is not GBK becomes U+FFFD and decoding goes on after
// it, so a field the controller filled wrongly still shows what it holds.
std::string gbk_to_utf8(const Bytes& gbk);
// Encodes UTF-8 text as GBK; a character GBK lacks becomes "?".
Bytes utf8_to_gbk(const std::string& utf8);

}  // namespace panelemu
