#pragma once
// Fixed values of the controller that tests replace. The defaults are the
// unit's own; create() starts from them and takes the few a host sets
// (kestrim7/host_settings.h), which the unit's framework does not.
#include "kestrim7/driver/net_eth_manage.h"
#include "kestrim7/line_recorder.h"
#include "utilities/utils_sys/utils_sys.h"

#include <chrono>
#include <string>

struct Kestrim7Settings {
    // Panel UART used when the configuration key kestrim7_port is empty.
    std::string default_port = "/dev/quorixSP001";
    // Baud rate used when the configuration key kestrim7_baud is empty.
    std::string default_baud = "115200";

    // The tick thread's USB indicator: a block device whose name contains the
    // pattern, mounted on the mount point.
    std::string usb_mount_point = "/mnt/usbdisk";
    std::string usb_device_pattern = "sd";

    // Ethernet manager of the process thread's requests and of the bring-up's
    // mode icons. Its settings() hold the templates, the target file and the
    // interfaces file ("/etc/network/interfaces.d/eth0") they hand over.
    // Not owned; must outlive the controller (the default is a global).
    const EthManage* eth = &eth_client;
    // Interface whose configuration mode the bring-up reads.
    std::string eth_interface = "eth0";

    // How often the tick thread hands the display thread its status record.
    std::chrono::milliseconds tick_period{1000};

    // Mounts file, clock and the two restart commands of the utilities.
    UtilSysSettings sys;

    // The line recorder's directory ("/tmp/kestrim7-line"), its delay from
    // the line healthy again to the file (10 s), from a trigger to the file
    // at the latest (60 s) and least time between two files (60 s).
    LineRecorderSettings line_recorder;
};
