// Both field tools on a serial line: the page's panel on one end
// (kestrim7-panel-web --serial), the real host and plugin on the other
// (scripts/run-unit.sh --serial), with socat pseudo-terminals standing for
// the cable, laid out as the README's recipe without hardware. The unit's
// UART is a pair that stays for the whole test; the USB adapter is a relay
// from it to a pseudo-terminal at a stable path, and stopping the relay is
// the adapter being unplugged.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, spawnSync } = require("node:child_process");
const { eventually, panelPage, startUnit, stopUnit, keepArtifact, screenshot, key, onPanelPage, widgetText, launchBrowser } = require("./unit");

const BUILD = path.resolve(process.env.KESTRIM7_BUILD_DIR || "build/debug");
const PANEL_WEB = path.join(BUILD, "tools", "virtual-unit", "kestrim7-panel-web");
// The controller's bring-up; and after the adapter is back, a read it sent
// while the adapter was away is asked again within a second.
const BRING_UP_MS = 60000;
const AFTER_GAP_MS = 10000;

let dir;
let uart;
let wireHolder;
let relay;
let panelWeb;
let unit;
let browser;
let page;

function run(command, args) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"] });
  child.output = "";
  child.stdout.on("data", (d) => (child.output += d));
  child.stderr.on("data", (d) => (child.output += d));
  child.ended = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return child;
}

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  await child.ended;
}

const exists = (name) => () => fs.existsSync(path.join(dir, name));

// The adapter: the far end of the unit's UART, relayed to a pseudo-terminal
// that appears at `adapter` while the relay runs.
async function plugAdapter() {
  relay = run("socat", [`GOPEN:${path.join(dir, "wire")},raw,echo=0`, `PTY,link=${path.join(dir, "adapter")},raw,echo=0`]);
  await eventually(exists("adapter"), { what: "the adapter's path" });
}

const shot = (name) => screenshot(page, name);

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "kestrim7-serial-"));
  uart = run("socat", [`PTY,link=${path.join(dir, "unit-uart")},raw,echo=0`, `PTY,link=${path.join(dir, "wire")},raw,echo=0`]);
  await eventually(() => exists("unit-uart")() && exists("wire")(), { what: "the unit's UART" });
  // Held open here (never read) so the UART's pair keeps its line while no
  // relay is on it.
  wireHolder = fs.openSync(path.join(dir, "wire"), fs.constants.O_RDWR | fs.constants.O_NOCTTY);
  await plugAdapter();
});

after(async () => {
  if (browser) await browser.close();
  if (unit) {
    await stopUnit(unit);
    keepArtifact("serial-unit-console.log", unit.output);
  }
  if (panelWeb) {
    await stop(panelWeb);
    keepArtifact("serial-panel-web.log", panelWeb.output);
  }
  await stop(relay);
  if (wireHolder !== undefined) fs.closeSync(wireHolder);
  await stop(uart);
  fs.rmSync(dir, { recursive: true, force: true });
});

test("a port that is missing, no terminal or already held is refused", async () => {
  const refused = (device) => spawnSync(PANEL_WEB, ["--serial", device], { encoding: "utf8", timeout: 10000 });
  fs.writeFileSync(path.join(dir, "capture.bin"), "\x5a\xa5");
  const cases = [
    [path.join(dir, "ttyUSB7"), "no such device"],
    [path.join(dir, "capture.bin"), "not a terminal device"],
  ];
  for (const [device, message] of cases) {
    const r = refused(device);
    assert.equal(r.status, 1, `${device}: ${r.stderr}`);
    assert.match(r.stderr, new RegExp(`${device}: ${message}`));
  }
  // The unit's side is refused the same way (every refusal: test_run_unit_refusals).
  const unitSide = spawnSync(path.join(__dirname, "..", "..", "scripts", "run-unit.sh"), ["--serial", path.join(dir, "ttyUSB7")], {
    encoding: "utf8",
    timeout: 10000,
    env: Object.assign({}, process.env, { KESTRIM7_BUILD_DIR: BUILD, KESTRIM7_NO_BUILD: "1" }),
  });
  assert.equal(unitSide.status, 1);
  assert.match(unitSide.stderr, /no such device/);

  panelWeb = run(PANEL_WEB, ["--serial", path.join(dir, "adapter")]);
  await eventually(() => panelPage(panelWeb.output), { what: "the page's address" });
  const held = refused(path.join(dir, "adapter"));
  assert.equal(held.status, 1);
  assert.match(held.stderr, new RegExp(`already held by another program \\(${panelWeb.pid} kestrim7-panel-web\\)`));
});

test("the controller draws the menu on the page's panel and a touch changes the page", { timeout: BRING_UP_MS + 60000 }, async () => {
  assert.ok(panelWeb, "the page's panel runs on the adapter");
  unit = await startUnit({ args: ["--serial", path.join(dir, "unit-uart")], env: { KESTRIM7_BUILD_DIR: BUILD } });
  assert.equal(unit.url, null, "no page of its own with --serial");
  assert.match(unit.output, /run-unit: panel on .*unit-uart at 115200 baud/);
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1400, height: 860 } });
  await page.goto(panelPage(panelWeb.output).url);
  await onPanelPage(page, 20, BRING_UP_MS);
  await eventually(async () => /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(await widgetText(page, "gbk_global_datatime")), { what: "clock" });
  await shot("serial-20-menu");
  await page.click(key("0x64FF", 1));
  await onPanelPage(page, 70);
  await eventually(async () => (await widgetText(page, "gbk_device_name[0]")) === "1号整流器", { what: "first device name" });
});

test("the adapter unplugged shows line lost; plugged in again, the drawing goes on", { timeout: AFTER_GAP_MS + 60000 }, async () => {
  assert.ok(page, "the page is up");
  assert.equal(await page.isHidden("#line-state"), true);
  await stop(relay);
  await page.waitForSelector("#line-state:not([hidden])", { timeout: 10000 });
  assert.match(await page.textContent("#line-state"), /^line lost/);
  assert.equal(await page.getAttribute("#panel", "data-page"), "70", "the panel keeps its memory");
  await eventually(async () => (await page.textContent("#frame-log")).includes("line lost"), { what: "the gap in the frame log" });
  await shot("serial-line-lost");

  await plugAdapter();
  await page.waitForSelector("#line-state", { state: "hidden", timeout: 10000 });
  assert.match(panelWeb.output, /line lost on .*adapter/);
  await eventually(() => /line back on .*adapter/.test(panelWeb.output), { what: "the port opened again" });
  // The tick redraws the clock every second once the line carries again.
  const clock = await widgetText(page, "gbk_global_datatime");
  await eventually(async () => (await widgetText(page, "gbk_global_datatime")) !== clock, { timeout: AFTER_GAP_MS, what: "the clock redrawn" });
  await page.click(key("0x96FF", 0));
  await onPanelPage(page, 20, AFTER_GAP_MS);
  await shot("serial-line-back");
  // The saved capture keeps the gap: the loss with its reason, then the return.
  const capture = await page.evaluate(() => fetch("/api/capture").then((r) => r.text()));
  const lost = capture.search(/^\S+ \S+ line-lost \S*adapter: \S/m);
  assert.ok(lost > 0 && capture.indexOf(" line-back", lost) > lost, capture.slice(-3000));
});
