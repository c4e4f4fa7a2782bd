// The panel's screen map as the page draws it: for every page its title, its
// widgets (kind, variable address, size) laid out in blocks, the button
// variable its touch keys write and the codes of those keys. Addresses, sizes
// and codes are those the controller uses; titles and labels stand in for the
// pictures of the panel's own project.
//
// Widget kinds: "text" (GBK, size in bytes), "number" (unsigned 16-bit),
// "icon" (an index, shown as a state), "text-input" and "number-input" (what
// the keypad holds; entry boxes). "secret" inputs never show their content.
"use strict";

(function () {
  const text = (name, addr, size, label) => ({ name, kind: "text", addr, size, label });
  const number = (name, addr, label) => ({ name, kind: "number", addr, label });
  const icon = (name, addr, label, states) => ({ name, kind: "icon", addr, label, states });
  const textInput = (name, addr, size, label, extra) =>
    Object.assign({ name, kind: "text-input", addr, size, label }, extra || {});
  const numberInput = (name, addr, label, extra) => Object.assign({ name, kind: "number-input", addr, label }, extra || {});
  const fields = (title, items) => ({ type: "fields", title, items });
  const inputs = (title, items) => ({ type: "inputs", title, items });

  const ROWS = 9;
  // One column of a nine-row list: widget i sits at addr + step * i.
  const column = (name, kind, addr, step, size, label, states, width) => ({ name, kind, addr, step, size, label, states, width });
  const table = (title, columns, touch) => ({ type: "table", title, rows: ROWS, columns, touch });

  const onOff = { 0: "关", 1: "开" };
  const mark = { 0: "", 1: "✔" };

  // Tab keys of a group keep their offset inside each page's block of 16 codes.
  const tabs = (base, list) => list.map(([offset, label]) => ({ code: base + offset, label, tab: true }));
  const netTabs = (base) =>
    tabs(base, [[0, "返回"], [1, "以太网"], [2, "WiFi"], [3, "LTE"], [4, "VPN"]]);
  const setTabs = (base) =>
    tabs(base, [[0, "返回"], [1, "日期时间"], [2, "北向接口"], [4, "系统信息"], [5, "显示设置"]]);

  const NET_KEY = 0x6eff;
  const SET_KEY = 0x82ff;

  const global = [
    icon("icon_global_wifi_signal", 0x5000, "WiFi"),
    icon("icon_global_lte_signal", 0x5001, "LTE"),
    icon("icon_global_eth_state", 0x5002, "ETH"),
    icon("icon_global_usb_state", 0x5003, "USB"),
    text("gbk_global_datatime", 0x5010, 20, "时间"),
    icon("icon_info_window", 0x5700, "窗口"),
    icon("icon_info_ok_left", 0x5701, "确定(左)"),
    icon("icon_info_ok_midd", 0x5702, "确定(中)"),
    icon("icon_info_ret_right", 0x5703, "返回(右)"),
    text("gbk_info_display", 0x57a0, 32, "提示"),
  ];

  const popup = { text: 0x57a0, size: 32, key: 0x57ff, close: 1, name: "key_info_prompt" };

  const pages = {
    0: { title: "开机画面", blocks: [], keys: [] },
    20: {
      title: "主菜单",
      keyAddr: 0x64ff,
      keyName: "key_menu_info",
      blocks: [],
      menu: true,
      keys: [
        { code: 1, label: "设备数据" },
        { code: 2, label: "告警信息" },
        { code: 3, label: "网络设置" },
        { code: 4, label: "系统设置" },
        { code: 5, label: "软件重启" },
        { code: 6, label: "硬件重启" },
      ],
    },
    30: {
      title: "网络设置 · 以太网",
      keyAddr: NET_KEY,
      keyName: "key_net_cfg",
      blocks: [
        fields("网卡状态", [
          icon("icon_net_eth_state", 0x6e00, "ETH0", onOff),
          icon("icon_net_eth_dhcp", 0x6e01, "DHCP", mark),
          icon("icon_net_eth_static", 0x6e02, "静态IP", mark),
        ]),
        fields("当前地址", [
          text("gbk_net_eth_ip", 0x6e10, 16, "IP 地址"),
          text("gbk_net_eth_ip_mask", 0x6e20, 16, "子网掩码"),
          text("gbk_net_eth_ip_gw", 0x6e30, 16, "网关"),
          text("gbk_net_eth_ip_aux", 0x6e40, 16, "辅助 IP"),
        ]),
        fields("待设置", [
          text("gbk_net_eth_set_ip", 0x6e50, 16, "IP 地址"),
          text("gbk_net_eth_set_ip_mask", 0x6e60, 16, "子网掩码"),
          text("gbk_net_eth_set_ip_gw", 0x6e70, 16, "网关"),
          text("gbk_net_eth_set_ip_aux", 0x6e80, 16, "辅助 IP"),
        ]),
        inputs("输入", [
          textInput("gbk_input_net_eth_ip", 0x6e90, 32, "IP 地址"),
          textInput("gbk_input_net_eth_mask", 0x6ea0, 32, "子网掩码"),
          textInput("gbk_input_net_eth_gw", 0x6eb0, 32, "网关"),
          textInput("gbk_input_net_eth_aux", 0x6ec0, 32, "辅助 IP"),
        ]),
      ],
      keys: netTabs(0).concat([
        { code: 5, label: "关闭网卡" },
        { code: 6, label: "开启 DHCP" },
        { code: 7, label: "设置静态 IP" },
      ]),
    },
    31: {
      title: "网络设置 · WiFi",
      keyAddr: NET_KEY,
      keyName: "key_net_cfg",
      blocks: [
        fields("状态", [
          icon("icon_net_wifi_state", 0x6f00, "WiFi", onOff),
          icon("icon_net_wifi_client", 0x6f01, "客户端", mark),
          icon("icon_net_wifi_ap", 0x6f02, "热点", mark),
          number("gbk_net_wifi_signal", 0x6f03, "信号"),
          text("gbk_net_wifi_mac", 0x6f10, 16, "MAC"),
          text("num_net_wifi_ip", 0x6f20, 16, "IP"),
          text("gbk_net_wifi_state", 0x6f30, 16, "状态"),
        ]),
        fields("设置", [
          text("gbk_net_wifi_client_ssid", 0x6f40, 32, "客户端 SSID"),
          text("gbk_net_wifi_client_password", 0x6f60, 32, "客户端密码"),
          text("gbk_net_wifi_ap_ssid", 0x6f80, 16, "热点 SSID"),
          text("gbk_net_wifi_ap_password", 0x6f90, 16, "热点密码"),
        ]),
        inputs("输入", [
          textInput("gbk_input_net_wifi_client_ssid", 0x6fa0, 32, "客户端 SSID"),
          textInput("gbk_input_net_wifi_client_password", 0x6fc0, 32, "客户端密码", { secret: true }),
          textInput("gbk_input_net_wifi_ap_ssid", 0x6fe0, 32, "热点 SSID"),
          textInput("gbk_input_net_wifi_ap_password", 0x6ff0, 32, "热点密码", { secret: true }),
        ]),
      ],
      keys: netTabs(16).concat([
        { code: 21, label: "关闭 WiFi" },
        { code: 22, label: "客户端模式" },
        { code: 23, label: "热点模式" },
      ]),
    },
    32: {
      title: "网络设置 · LTE",
      keyAddr: NET_KEY,
      keyName: "key_net_cfg",
      blocks: [
        fields("状态", [
          icon("icon_net_lte_state", 0x7000, "LTE", onOff),
          number("num_net_lte_creg", 0x7001, "注册"),
          number("num_net_lte_csq", 0x7002, "信号"),
          text("gbk_net_lte_imei", 0x7010, 16, "IMEI"),
          text("gbk_net_lte_iccid", 0x7020, 32, "ICCID"),
          text("gbk_net_lte_state", 0x7040, 16, "状态"),
        ]),
      ],
      keys: netTabs(32).concat([
        { code: 37, label: "连接" },
        { code: 38, label: "断开" },
      ]),
    },
    33: {
      title: "网络设置 · VPN",
      keyAddr: NET_KEY,
      keyName: "key_net_cfg",
      blocks: [],
      keys: netTabs(48).concat([
        { code: 53, label: "断开" },
        { code: 54, label: "连接" },
      ]),
    },
    50: {
      title: "系统设置 · 日期时间",
      keyAddr: SET_KEY,
      keyName: "key_set_cfg",
      blocks: [
        fields("当前", [text("gbk_set_data", 0x8200, 16, "日期"), text("gbk_set_time", 0x8210, 16, "时间")]),
        inputs("设置", [
          textInput("gbk_input_set_data", 0x8220, 32, "日期", { hint: "YYYY.MM.DD" }),
          textInput("gbk_input_set_time", 0x8230, 32, "时间", { hint: "HH;MM;SS" }),
        ]),
      ],
      keys: setTabs(0),
    },
    51: {
      title: "系统设置 · 北向接口",
      keyAddr: SET_KEY,
      keyName: "key_set_cfg",
      blocks: [
        fields("当前", [
          text("gbk_set_b_ip", 0x8300, 16, "服务器地址"),
          text("gbk_set_b_port", 0x8310, 16, "端口"),
          text("gbk_set_b_link", 0x8320, 32, "路径"),
          text("gbk_set_b_user", 0x8340, 16, "用户名"),
          text("gbk_set_b_pwd", 0x8350, 16, "口令"),
          text("gbk_set_b_suip", 0x8360, 16, "SUIP"),
          text("gbk_set_b_sucode", 0x8370, 16, "SUId"),
        ]),
        inputs("修改", [
          textInput("gbk_input_set_b_ip", 0x8380, 32, "服务器地址"),
          textInput("gbk_input_set_b_port", 0x8390, 32, "端口"),
          textInput("gbk_input_set_b_link", 0x83a0, 64, "路径"),
          textInput("gbk_input_set_b_user", 0x83c0, 32, "用户名"),
          textInput("gbk_input_set_b_pwd", 0x83d0, 32, "口令", { secret: true }),
          textInput("gbk_input_set_b_suip", 0x83e0, 32, "SUIP"),
          textInput("gbk_input_set_b_sucode", 0x83f0, 32, "SUId"),
        ]),
      ],
      keys: setTabs(16).concat([{ code: 22, label: "保存" }]),
    },
    53: {
      title: "系统设置 · 系统信息",
      keyAddr: SET_KEY,
      keyName: "key_set_cfg",
      blocks: [
        fields("设备", [
          text("gbk_set_about_fsu_module", 0x8500, 16, "型号"),
          text("gbk_set_about_software_version", 0x8580, 32, "软件版本"),
          text("gbk_set_about_kernel_version", 0x85a0, 32, "内核版本"),
          text("gbk_set_about_filesystem_version", 0x85c0, 32, "文件系统"),
          text("gbk_set_about_run_time", 0x8540, 16, "运行时间"),
        ]),
        fields("资源与网络", [
          text("gbk_set_about_cpu", 0x8510, 16, "CPU"),
          text("gbk_set_about_ram", 0x8520, 16, "内存"),
          text("gbk_set_about_rom", 0x8530, 16, "存储"),
          text("gbk_set_about_net_user", 0x8550, 16, "网络接口"),
          text("gbk_set_about_eth_mac", 0x8560, 32, "MAC"),
        ]),
      ],
      keys: setTabs(48),
    },
    54: {
      title: "系统设置 · 显示设置",
      keyAddr: SET_KEY,
      keyName: "key_set_cfg",
      blocks: [
        fields("当前", [
          text("gbk_set_display_port", 0x8600, 32, "串口"),
          text("gbk_set_display_baud", 0x8620, 16, "波特率"),
          text("gbk_set_display_time", 0x8630, 16, "息屏时间"),
          text("gbk_set_display_light", 0x8640, 16, "亮度"),
        ]),
        inputs("修改", [
          numberInput("num_input_display_port", 0x8680, "串口号", { save: 70 }),
          numberInput("num_input_display_baud", 0x8681, "波特率", { save: 71 }),
          numberInput("num_input_display_time", 0x8683, "息屏时间(秒)", { save: 72 }),
        ]),
      ],
      keys: setTabs(64).concat([
        { code: 70, label: "保存串口" },
        { code: 71, label: "保存波特率" },
        { code: 72, label: "保存息屏时间" },
        { code: 73, label: "常亮" },
        { code: 74, label: "亮度 −" },
        { code: 75, label: "亮度 +" },
      ]),
    },
    70: {
      title: "设备数据",
      keyAddr: 0x96ff,
      keyName: "key_data_show",
      blocks: [
        fields("", [
          number("num_device_page_now", 0x9602, "设备页"),
          number("num_device_page_all", 0x9601, "共"),
          number("num_signal_page_now", 0x9604, "信号页"),
          number("num_signal_page_all", 0x9603, "共"),
          icon("icon_device_state", 0x9605, "状态", { 0: "离线", 1: "在线" }),
          text("gbk_update_time", 0x9610, 22, "更新时间"),
        ]),
        {
          type: "split",
          parts: [
            table(
              "设备",
              [
                column("icon_device_chose", "icon", 0x9630, 1, 0, "", { 0: "", 1: "▶" }),
                column("num_device_id", "number", 0x9627, 1, 0, "序号"),
                column("gbk_device_name", "text", 0x9640, 0x20, 32, "名称"),
              ],
              { base: 16 }
            ),
            table("信号", [
              column("gbk_device_signed_key", "text", 0x9760, 0x20, 32, "信号"),
              column("gbk_device_signed_val", "text", 0x9880, 0x20, 32, "值", undefined, "30%"),
            ]),
          ],
        },
      ],
      keys: [
        { code: 0, label: "返回" },
        { code: 1, label: "设备上页" },
        { code: 2, label: "设备下页" },
        { code: 3, label: "信号上页" },
        { code: 4, label: "信号下页" },
      ],
    },
    90: {
      title: "告警信息",
      keyAddr: 0xaa00,
      keyName: "key_alert_show",
      blocks: [
        fields("", [number("num_alert_page_now", 0xaa02, "页"), number("num_alert_page_all", 0xaa01, "共")]),
        table(
          "告警列表",
          [
            column("gbk_alert_level", "text", 0xaa10, 0x10, 16, "级别", undefined, "16%"),
            column("gbk_alert_device", "text", 0xaaa0, 0x20, 32, "设备", undefined, "22%"),
            column("gbk_alert_info", "text", 0xabc0, 0x30, 48, "告警"),
            column("gbk_alert_time", "text", 0xad70, 0x20, 32, "时间", undefined, "24%"),
          ],
          { base: 16 }
        ),
      ],
      keys: [
        { code: 0, label: "返回" },
        { code: 1, label: "上一页" },
        { code: 2, label: "下一页" },
        { code: 3, label: "清除" },
      ],
    },
    95: {
      title: "告警详情",
      keyAddr: 0xaa00,
      keyName: "key_alert_show",
      blocks: [
        fields("告警", [
          text("gbk_alert_info_id", 0xaf00, 16, "编号"),
          text("gbk_alert_info_dev_name", 0xaf10, 32, "设备"),
          text("gbk_alert_info_level", 0xaf30, 16, "级别"),
          text("gbk_alert_info_alarm_name", 0xaf40, 48, "告警名称"),
          text("gbk_alert_info_txt", 0xaf70, 64, "内容"),
          text("gbk_alert_info_data_id", 0xafb0, 16, "信号编号"),
        ]),
        fields("上报", [
          text("gbk_alert_info_alarm_time", 0xafe0, 24, "告警时间"),
          text("gbk_alert_info_alarm_recovery_time", 0xb010, 24, "告警上报时间"),
          text("gbk_alert_info_alarm_push_status", 0xafc0, 16, "告警上报"),
          text("gbk_alert_info_alarm_push_time", 0xaff8, 24, "恢复时间"),
          text("gbk_alert_info_restore_push_time", 0xb028, 24, "恢复上报时间"),
          text("gbk_alert_info_restore_push_status", 0xafd0, 16, "恢复上报"),
        ]),
      ],
      keys: [{ code: 80, label: "返回" }],
    },
  };

  // Every widget with the words it covers, for naming the addresses of the frame log.
  function widgetIndex() {
    const list = [];
    const words = (w) => (w.kind === "text" || w.kind === "text-input" ? Math.ceil(w.size / 2) : w.kind === "number-input" ? 2 : 1);
    const add = (w, page, name) => list.push({ name: name || w.name, page, addr: w.addr, words: words(w), kind: w.kind, secret: !!w.secret });
    global.forEach((w) => add(w, "all"));
    list.push({ name: popup.name, page: "all", addr: popup.key, words: 1, kind: "key" });
    for (const [id, page] of Object.entries(pages)) {
      if (page.keyAddr !== undefined) list.push({ name: page.keyName, page: id, addr: page.keyAddr, words: 1, kind: "key" });
      const walk = (block) => {
        if (block.type === "split") return block.parts.forEach(walk);
        if (block.type === "table") {
          block.columns.forEach((c) => {
            for (let i = 0; i < block.rows; i++) add(Object.assign({}, c, { addr: c.addr + c.step * i }), id, `${c.name}[${i}]`);
          });
          return;
        }
        block.items.forEach((w) => add(w, id));
      };
      page.blocks.forEach(walk);
    }
    // Buttons shared by several pages appear once per page; names by address are enough.
    return list;
  }

  window.SCREEN_MAP = { global, popup, pages, rows: ROWS, widgetIndex };
})();
