#pragma once
// What the host hands the plugin over its built-in settings, asked for by
// name through the device I/O object (ORV_IOCTL_PLUGIN_SETTING). A host that
// keeps none, as the unit's framework, leaves every built-in value as it is.
#include "include/ORV3rdController.h"
#include "kestrim7/Kestrim7Settings.h"

// The names a host may set, with the setting each replaces.
inline constexpr const char* kHostSettingRecorderDirectory = "line_recorder.directory";
inline constexpr const char* kHostSettingRecorderDelayMs = "line_recorder.delay_ms";
inline constexpr const char* kHostSettingRecorderLatestMs = "line_recorder.latest_ms";
inline constexpr const char* kHostSettingRecorderIntervalMs = "line_recorder.least_interval_ms";

// Replaces in *settings what `host` has a setting for. Each value taken is
// logged at INFO; one that does not read (a time that is not decimal
// milliseconds, an empty directory) is logged at WARNING and left out.
void kestrim7_settings_from_host(ORVDeviceIoControl& host, Kestrim7Settings* settings);
