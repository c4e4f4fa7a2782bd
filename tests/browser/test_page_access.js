// The page's program in Debian's chromium against pages that are not its
// own tab: another local origin in the same browser (which gets the page's
// cookie, since cookies ignore ports), a name that resolves to 127.0.0.1, and
// a frame. None of them reads the page or presses a key on the panel line;
// the page's own tab does.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const path = require("node:path");
const { spawn } = require("node:child_process");
const { eventually, panelPage, keepArtifact, screenshot, launchBrowser } = require("./unit");

const BUILD = path.resolve(process.env.KESTRIM7_BUILD_DIR || "build/debug");
const PANEL_WEB = path.join(BUILD, "tools", "virtual-unit", "kestrim7-panel-web");
const KEY = { addr: 0x64ff, code: 6 }; // the menu's restart key

let panelWeb;
let address;
let foreign;
let foreignOrigin;
let browser;
let context;

// Everything the panel's line carried, as the page's log holds it.
async function lineLog() {
  const r = await fetch(address.base + "api/log?limit=2000", { headers: { Authorization: `Bearer ${address.token}` } });
  assert.equal(r.status, 200);
  return (await r.json()).frames;
}

before(async () => {
  panelWeb = spawn(PANEL_WEB, [], { stdio: ["ignore", "pipe", "pipe"] });
  panelWeb.output = "";
  panelWeb.stdout.on("data", (d) => (panelWeb.output += d));
  panelWeb.stderr.on("data", (d) => (panelWeb.output += d));
  address = await eventually(() => panelPage(panelWeb.output), { what: "the page's address" });

  // A second local origin: a page on another port of 127.0.0.1.
  foreign = http.createServer((req, res) => {
    res.setHeader("Content-Type", "text/html");
    if (req.url === "/frame") {
      res.end(`<!doctype html><title>frame</title><iframe id="panel-frame" src="${address.base}" onload="document.title='framed'"></iframe>`);
    } else {
      res.end("<!doctype html><title>another page</title>");
    }
  });
  await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
  foreignOrigin = `http://127.0.0.1:${foreign.address().port}`;

  browser = await launchBrowser();
  context = await browser.newContext();
  // The technician opened the printed address: the cookie is in the browser.
  const own = await context.newPage();
  await own.goto(address.url);
  await own.waitForSelector("#panel");
  assert.equal(own.url(), address.base, "the token leaves the address bar");
});

after(async () => {
  if (browser) await browser.close();
  if (foreign) await new Promise((resolve) => foreign.close(resolve));
  if (panelWeb) {
    panelWeb.kill("SIGTERM");
    keepArtifact("page-access-panel-web.log", panelWeb.output);
  }
});

test("another local origin presses no key, neither as a no-cors text request nor as JSON", async () => {
  const earlier = await lineLog();
  const page = await context.newPage();
  await page.goto(foreignOrigin + "/");
  const outcomes = await page.evaluate(
    async ({ target, key }) => {
      const tried = async (init) => {
        try {
          const r = await fetch(target + "api/key", Object.assign({ method: "POST", credentials: "include", body: JSON.stringify(key) }, init));
          return `answered ${r.type} ${r.status}`;
        } catch (e) {
          return `failed: ${e.message}`;
        }
      };
      return [
        await tried({ mode: "no-cors", headers: { "Content-Type": "text/plain" } }),
        await tried({ headers: { "Content-Type": "application/json" } }),
      ];
    },
    { target: address.base, key: KEY }
  );
  // The simple request goes out but its answer is opaque; the JSON one dies at its preflight.
  assert.equal(outcomes[0], "answered opaque 0");
  assert.match(outcomes[1], /^failed/);
  // Anything let in would be on the line within a moment.
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await lineLog(), earlier, "nothing reached the panel line");
  await screenshot(page, "access-foreign-origin");
  await page.close();
});

test("a name that resolves to 127.0.0.1 is refused, with the token or without", async () => {
  const rebinding = await launchBrowser(["--host-resolver-rules=MAP rebound.test 127.0.0.1"]);
  try {
    const page = await rebinding.newPage();
    const port = new URL(address.base).port;
    for (const target of [`http://rebound.test:${port}/?token=${address.token}`, `http://rebound.test:${port}/api/log`]) {
      const response = await page.goto(target);
      assert.equal(response.status(), 403, target);
      assert.match(await response.text(), new RegExp(`^host "rebound\\.test:${port}" refused`));
    }
  } finally {
    await rebinding.close();
  }
});

test("a foreign page that frames the panel page shows nothing of it", async () => {
  const page = await context.newPage();
  await page.goto(foreignOrigin + "/frame");
  await eventually(async () => (await page.title()) === "framed", { what: "the frame's load" });
  const frames = page.frames().filter((f) => f !== page.mainFrame());
  assert.equal(frames.length, 1);
  const panel = await frames[0].$("#panel").catch(() => null);
  assert.equal(panel, null, `the frame shows the page (${frames[0].url()})`);
  await screenshot(page, "access-framed");
  await page.close();
});

test("the page's own tab presses its keys", async () => {
  const earlier = (await lineLog()).length;
  const own = context.pages()[0];
  const status = await own.evaluate(
    (key) => fetch("/api/key", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(key) }).then((r) => r.status),
    KEY
  );
  assert.equal(status, 204);
  const frames = await eventually(async () => {
    const log = await lineLog();
    return log.length > earlier && log;
  }, { what: "the key on the line" });
  assert.equal(frames[frames.length - 1].hex, "5A A5 06 83 64 FF 01 00 06");
});
