// Starts scripts/run-unit.sh as a user would, in a session of its own so that
// stopping it is a Ctrl-C to the whole group, exactly what a terminal sends.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const ROOT = path.resolve(__dirname, "..", "..");
const ARTIFACTS = path.join(ROOT, "test-artifacts", "browser");

async function eventually(check, { timeout = 15000, every = 200, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// The page's address as kestrim7-panel-web prints it ("panel page: URL", also
// after run-unit.sh's "run-unit: "): `url` holds the run's token and lets a
// browser tab in; `base` is the page without it, `token` for a Bearer header.
function panelPage(output) {
  const found = /panel page: ((http:\/\/127\.0\.0\.1:\d+\/)\?token=([0-9a-f]{32}))$/m.exec(output);
  return found && { url: found[1], base: found[2], token: found[3] };
}

// Runs scripts/run-unit.sh of `root` with `args` and resolves once it printed
// all it says about the unit: the page's address (none with --serial), its
// folder and its logs.
function startUnit({ root = ROOT, args = [], env = {}, timeout = 600000 } = {}) {
  const child = spawn(path.join(root, "scripts", "run-unit.sh"), args, {
    cwd: root,
    env: Object.assign({}, process.env, { KESTRIM7_JOBS: "4" }, env),
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const unit = { child, output: "", exited: null, started: Date.now() };
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve((unit.exited = { code, signal }))));
  unit.exitedPromise = exited;
  const take = (chunk) => {
    unit.output += chunk.toString();
    if (unit.output.length > 4e6) unit.output = unit.output.slice(-2e6);
  };
  child.stdout.on("data", take);
  child.stderr.on("data", take);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("run-unit.sh did not finish starting in time:\n" + unit.output.slice(-3000))), timeout);
    const look = () => {
      if (!/run-unit: Ctrl-C stops the unit\./.test(unit.output)) return;
      const page = panelPage(unit.output);
      const folder = /run-unit: unit folder (\S+)/.exec(unit.output);
      const logs = /run-unit: commands the unit ran: (\S+); clock requests: (\S+)/.exec(unit.output);
      if (folder && logs) {
        clearTimeout(timer);
        Object.assign(unit, page || { url: null }, { folder: folder[1], commandsLog: logs[1], clockLog: logs[2] });
        unit.scratch = path.dirname(unit.folder);
        resolve(unit);
      }
    };
    child.stdout.on("data", look);
    child.on("exit", () => {
      clearTimeout(timer);
      reject(new Error("run-unit.sh ended before serving the page:\n" + unit.output.slice(-3000)));
    });
  });
}

// Ctrl-C to the unit's whole process group; resolves with how it ended.
async function stopUnit(unit, timeout = 30000) {
  if (unit.exited) return unit.exited;
  try {
    process.kill(-unit.child.pid, "SIGINT");
  } catch (e) {
    if (e.code !== "ESRCH") throw e;
  }
  let timer;
  const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error("run-unit.sh did not stop in time")), timeout)));
  try {
    return await Promise.race([unit.exitedPromise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// Processes still alive whose command line names the unit's scratch folder
// or that belong to its process group.
function leftovers(unit) {
  const out = execFileSync("ps", ["-eo", "pid=,pgid=,args="], { encoding: "utf8" });
  return out
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l)
    .filter((l) => {
      const [pid, pgid] = l.split(/\s+/);
      return Number(pid) !== process.pid && (Number(pgid) === unit.child.pid || l.includes(unit.scratch));
    });
}

function configKey(unit, key) {
  const db = path.join(unit.folder, "ORVDevice.db");
  return execFileSync("sqlite3", ["-readonly", db, `SELECT value FROM config WHERE key = '${key.replace(/'/g, "''")}'`], {
    encoding: "utf8",
  }).trim();
}

// ---- what a run leaves for reading a failure ---------------------------------

// Keeps `content` (a console, a log) in the artifacts folder as `name`.
function keepArtifact(name, content) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  fs.writeFileSync(path.join(ARTIFACTS, name), content);
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`) });
}

// ---- the panel page in Debian's chromium ------------------------------------

const key = (addr, code) => `[data-key-addr="${addr}"][data-code="${code}"]`;
const widget = (name) => `[data-widget="${name}"]`;

async function onPanelPage(page, id, timeout = 15000) {
  await page.waitForSelector(`#panel[data-page="${id}"]`, { timeout });
}

async function widgetText(page, name) {
  return (await page.textContent(widget(name))).trim();
}

// `args`: more of chromium's switches.
async function launchBrowser(args = []) {
  const { chromium } = require("playwright-core");
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  // Chromium's sandbox refuses to run as root; everyone else keeps it.
  const sandbox = process.getuid() === 0 ? ["--no-sandbox"] : [];
  return chromium.launch({ executablePath, headless: true, args: sandbox.concat(args) });
}

module.exports = {
  ROOT, ARTIFACTS, eventually, panelPage, startUnit, stopUnit, leftovers, configKey, keepArtifact, screenshot,
  key, widget, onPanelPage, widgetText, launchBrowser,
};
