#pragma once
// The host's device list, read from the "device" table of the unit's database.
#include "include/ORV3rdController.h"

#include <string>
#include <vector>

// Reads every row of the "device" table of `database_path` in id order into
// *devices. The table keeps dev_type as text; its leading decimal digits are
// taken, 0 without any. Returns false with the reason in *error when the file
// cannot be opened or the table read; *devices is then left empty.
bool host_read_device_table(const std::string& database_path, std::vector<boost::shared_ptr<device>>* devices,
                            std::string* error);
