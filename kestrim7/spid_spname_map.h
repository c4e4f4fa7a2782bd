#pragma once
// Signal names for the device screen's cache path. The acquisition process
// keys a device's cached values by standardised 12-digit signal ids, which
// mean nothing to a technician; the screen looks each id up here and shows
// the id itself when it is missing. Values read from the host carry their own
// names and do not come here.
//
// Id layout, digits counted from the left:
//   1      owner: 2 for the equipment room's own signals (device type 120),
//          1 for everything else
//   2      kind: 1 alarm raised from a measured value, 2 state or state alarm,
//          3 measured value, 4 remote control, 5 remote setting
//   3-5    device type: 061 48 V battery group, 066 48 V DC power system and
//          rectifiers, 091 water-leak sensor, 120 environment, 123 meter
//   6-8    signal number within the device type
//   9-12   instance: 0010 for the first, then 0020, 0030, ... in steps of ten
//
// Names are UTF-8 and up to 35 bytes once converted to GBK; the screen cuts
// them to its 32-byte field.
#include <string>
#include <unordered_map>

// Built during static initialisation and never changed afterwards, so any
// thread may read it without a lock. Another global's constructor must not
// read it: C++ fixes no order of initialisation across files.
extern const std::unordered_map<std::string, std::string> SPID_TO_SPNAME;
