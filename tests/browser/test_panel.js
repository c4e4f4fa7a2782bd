// The virtual unit's panel page in Debian's chromium: what a technician does
// on the panel, from the menu to the settings, against the real controller.
// A screenshot of every page lands in test-artifacts/browser/.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { eventually, startUnit, stopUnit, configKey, keepArtifact, screenshot, key, onPanelPage, widgetText, launchBrowser } = require("./unit");

let unit;
let browser;
let page;

const shot = (name) => screenshot(page, name);

const onPage = (id) => onPanelPage(page, id);
const text = (name) => widgetText(page, name);

// The signal row (as text, "0" to "8") whose name is `name`, or null.
async function signalRow(name) {
  for (let i = 0; i < 9; i++) if ((await text(`gbk_device_signed_key[${i}]`)) === name) return String(i);
  return null;
}

async function popupText() {
  await page.waitForSelector("#popup:not([hidden])", { timeout: 15000 });
  return (await page.textContent("#popup-text")).trim();
}

async function closePopup() {
  await page.keyboard.press("Escape");
  await page.waitForSelector("#popup", { state: "hidden", timeout: 10000 });
}

async function toMenu() {
  const current = await page.getAttribute("#panel", "data-page");
  const back = { 70: ["0x96FF", 0], 90: ["0xAA00", 0], 95: ["0xAA00", 80], 30: ["0x6EFF", 0], 50: ["0x82FF", 0], 54: ["0x82FF", 64] };
  if (current === "20") return;
  const [addr, code] = back[current];
  await page.click(key(addr, code));
  if (current === "95") {
    await onPage(90);
    await page.click(key("0xAA00", 0));
  }
  await onPage(20);
}

before(async () => {
  unit = await startUnit({ env: { KESTRIM7_BUILD_DIR: process.env.KESTRIM7_BUILD_DIR || "build/debug" } });
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1400, height: 860 } });
  await page.goto(unit.url);
});

after(async () => {
  if (browser) await browser.close();
  if (unit) {
    await stopUnit(unit);
    // The unit's console beside the screenshots, for reading a failure.
    keepArtifact("unit-console.log", unit.output);
  }
});

test("the menu comes up with the status strip", async () => {
  await onPage(20);
  await page.waitForSelector("#link-state.live");
  for (const code of [1, 2, 3, 4, 5, 6]) assert.ok(await page.isVisible(key("0x64FF", code)), `menu key ${code}`);
  // The tick writes the clock every second: "YYYY-MM-DD hh:mm:ss".
  await eventually(async () => /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(await text("gbk_global_datatime")), { what: "clock" });
  // The unit's namespace has a USB disk mounted, so its indicator is on.
  await eventually(async () => (await text("icon_global_usb_state")) === "USB 1", { what: "USB indicator" });
  await shot("20-menu");
});

test("the device list shows Chinese names and a device's signal values", async () => {
  await toMenu();
  await page.click(key("0x64FF", 1));
  await onPage(70);
  await eventually(async () => (await text("gbk_device_name[0]")) === "1号整流器", { what: "first device name" });
  // Row 3 is the DC power system, whose values come from the cache under dictionary ids.
  await page.click(key("0x96FF", 18));
  // The dictionary's name for the id 130660320010, and the value beside it.
  const row = await eventually(() => signalRow("48V直流系统直流输出电压"), { what: "signal name" });
  await eventually(async () => /^5\d\.\d\d$/.test(await text(`gbk_device_signed_val[${row}]`)), { what: "signal value" });
  assert.equal(await text("icon_device_state"), "在线");
  await shot("70-device-list");
  // Row 6, the third battery group, has a time stamp an hour old.
  await page.click(key("0x96FF", 21));
  await eventually(async () => (await text("icon_device_state")) === "离线", { what: "offline device" });
});

test("an alarm's detail opens from the alarm list", async () => {
  await toMenu();
  await page.click(key("0x64FF", 2));
  await onPage(90);
  await eventually(async () => (await text("gbk_alert_level[0]")).endsWith("告警") || (await text("gbk_alert_level[0]")) === "未知级别", {
    what: "alarm list",
  });
  const device = await text("gbk_alert_device[0]");
  await shot("90-alarm-list");
  await page.click(key("0xAA00", 16));
  await onPage(95);
  await eventually(async () => (await text("gbk_alert_info_dev_name")) === device, { what: "alarm detail" });
  assert.match(await text("gbk_alert_info_alarm_push_status"), /上报|状态/);
  assert.match(await text("gbk_alert_info_restore_push_status"), /恢复/);
  await shot("95-alarm-detail");
});

test("brightness up on the display page changes the stored key and dims the page", async () => {
  await toMenu();
  await page.click(key("0x64FF", 4));
  await onPage(50);
  await shot("50-date-time");
  await page.click(key("0x82FF", 5));
  await onPage(54);
  const before = Number(configKey(unit, "kestrim7_light"));
  await page.click(key("0x82FF", 75));
  const expected = String(Math.min(before + 5, 100));
  await eventually(() => configKey(unit, "kestrim7_light") === expected, { what: `kestrim7_light ${expected}` });
  await eventually(async () => (await page.getAttribute("#panel", "data-brightness")) === expected, { what: "page brightness" });
  await shot("54-display");
});

test("a static address on the Ethernet page ends in the success prompt", async () => {
  await toMenu();
  await page.click(key("0x64FF", 3));
  await onPage(30);
  await eventually(async () => (await text("gbk_net_eth_ip")) === "192.168.3.198", { what: "eth0 address" });
  await page.fill('[data-widget="gbk_input_net_eth_ip"]', "192.168.3.77");
  await page.press('[data-widget="gbk_input_net_eth_ip"]', "Enter");
  await eventually(async () => (await text("gbk_net_eth_set_ip")) === "192.168.3.77", { what: "pending address" });
  await page.click(key("0x6EFF", 7));
  await eventually(async () => (await popupText()) === "设置 ETH0 静态 IP 成功!", { timeout: 30000, what: "success prompt" });
  await shot("30-ethernet-static");
  await closePopup();
  // The fake network script applied the new address inside the unit's namespace.
  await eventually(async () => (await text("gbk_net_eth_ip")) === "192.168.3.77", { what: "eth0 redrawn" });
});

test("setting the date goes to the recording clock and shows its prompt", async () => {
  await toMenu();
  await page.click(key("0x64FF", 4));
  await onPage(50);
  await page.fill('[data-widget="gbk_input_set_data"]', "2027.01.15");
  await page.press('[data-widget="gbk_input_set_data"]', "Enter");
  await eventually(async () => (await popupText()) === "日期设置成功!", { what: "date prompt" });
  const log = fs.readFileSync(unit.clockLog, "utf8");
  assert.match(log, /^system clock 2027-01-15 /m);
  assert.match(log, /^hardware clock 2027-01-15 /m);
  await closePopup();
});

test("the other settings pages draw", async () => {
  await toMenu();
  await page.click(key("0x64FF", 4));
  await onPage(50);
  await page.click(key("0x82FF", 2));
  await onPage(51);
  await eventually(async () => (await text("gbk_set_b_ip")) === "10.20.30.40", { what: "northbound address" });
  assert.notEqual(await text("gbk_set_b_pwd"), configKey(unit, "PassWord"), "the password never shows");
  await shot("51-northbound");
  await page.click(key("0x82FF", 20));
  await onPage(53);
  await eventually(async () => (await text("gbk_set_about_fsu_module")) === "Q41pro", { what: "host name" });
  await shot("53-system-info");
  await page.click(key("0x82FF", 48));
  await onPage(20);
});

test("the page works with the keyboard alone and on a narrow screen", async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  await toMenu();
  await page.focus(key("0x64FF", 1));
  await page.keyboard.press("Enter");
  await onPage(70);
  await page.focus('tr[data-code="16"]');
  await page.keyboard.press("Enter");
  await eventually(async () => (await text("icon_device_chose[0]")) === "▶", { what: "row 1 chosen" });
  // The host's own signal names for the first rectifier.
  await eventually(() => signalRow("输出电压"), { what: "signals of row 1" });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `page wider than the screen by ${overflow}px`);
  await shot("70-narrow");
  await page.setViewportSize({ width: 1400, height: 860 });
});

test("the frame log names the widget and page of what the controller wrote", async () => {
  await toMenu();
  await page.click(key("0x64FF", 1));
  await onPage(70);
  await eventually(async () => (await page.textContent("#frame-log")).includes("gbk_device_name[0] (page 70)"), { what: "frame log entry" });
});

test("a typed password shows as marks, the log filters, and save capture downloads the whole log", async () => {
  const typed = "Kz9#wb密"; // seven characters, eight GBK bytes: 4B 7A 39 23 77 62 C3 DC
  const leaks = [typed, "Kz9#wb", "4B 7A 39 23", "4b7a3923", "4B7A3923"];
  const holdsNoPassword = (what, text) => {
    for (const leak of leaks) assert.ok(!text.includes(leak), `${what} holds the password (${leak})`);
  };
  await toMenu();
  await page.click(key("0x64FF", 4));
  await onPage(50);
  await page.click(key("0x82FF", 2));
  await onPage(51);
  const box = page.locator('[data-widget="gbk_input_set_b_pwd"]');
  assert.equal(await box.getAttribute("type"), "password");
  await box.fill(typed);
  await box.press("Enter");
  await box.blur();
  await eventually(async () => (await box.inputValue()) === "*******", { what: "one mark per typed character" });
  holdsNoPassword("the page", await page.content());
  holdsNoPassword("the page's entries", await page.evaluate(() => [...document.querySelectorAll("input")].map((i) => i.value).join("|")));
  holdsNoPassword("the snapshot", await page.evaluate(() => fetch("/api/snapshot").then((r) => r.text())));
  await shot("51-password-marks");

  // The view narrowed to one widget and one direction, from the whole log.
  await page.selectOption("#log-dir", "from-panel");
  await page.fill("#log-widget", "gbk_input_set_b_pwd");
  await eventually(
    async () => {
      const items = await page.$$eval("#frame-log li", (lis) => lis.map((li) => [li.dataset.dir, li.textContent]));
      return items.length > 0 && items.every(([dir, text]) => dir === "from-panel" && text.includes("gbk_input_set_b_pwd (page 51)"));
    },
    { what: "the filtered log" }
  );
  assert.match(await page.textContent("#frame-log li .hex"), /^5A A5 \S\S 83 83 D0 \S\S( 2A)+$/);
  await shot("51-log-filtered");
  await page.selectOption("#log-dir", "");
  await page.fill("#log-widget", "");

  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save-capture")]);
  assert.match(download.suggestedFilename(), /^kestrim7-capture-\d{8}-\d{6}\.txt$/);
  const capture = fs.readFileSync(await download.path(), "utf8");
  keepArtifact("panel-capture.txt", capture);
  holdsNoPassword("the saved capture", capture);
  const lines = capture.split("\n").filter((l) => l);
  assert.match(lines[0], /^# kestrim7-panel-web capture of \/dev\/pts\/\d+ at 115200 baud, saved \d{4}-\d\d-\d\d /);
  const entries = lines.filter((l) => !l.startsWith("#"));
  const time = (l) => l.slice(0, 23);
  assert.ok(entries.length > 100, `${entries.length} entries`);
  assert.ok(time(entries[0]) < time(entries[entries.length - 1]), "oldest first");
  // The report keeps its length: eight text bytes and the end mark, all masked.
  assert.ok(entries.some((l) => /^\S+ \S+ from-panel 5A A5 0E 83 83 D0 05( 2A){10}$/.test(l)), "the masked report");

  // The line decoder reads it as it is.
  const decoder = path.join(path.resolve(process.env.KESTRIM7_BUILD_DIR || "build/debug"), "tools", "line-decode", "kestrim7-line-decode");
  const decoded = spawnSync(decoder, [await download.path()], { encoding: "utf8" });
  assert.equal(decoded.status, 0, decoded.stderr);
  holdsNoPassword("the decoded capture", decoded.stdout);
  assert.match(decoded.stdout, /from-panel data 0x83D0 gbk_input_set_b_pwd \(page 51\)/);
  await page.click(key("0x82FF", 16));
  await onPage(20);
});
