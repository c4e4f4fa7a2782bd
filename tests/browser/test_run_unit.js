// The README's first command from a clean checkout: it builds, serves the
// panel page within a bounded time, and on Ctrl-C leaves nothing running and
// nothing behind, even when the Ctrl-C comes while the unit is still starting.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execSync } = require("node:child_process");
const { ROOT, eventually, startUnit, stopUnit, leftovers, keepArtifact } = require("./unit");

// The tree's own build, for the runs that need no fresh one.
const BUILD = process.env.KESTRIM7_BUILD_DIR || path.join(ROOT, "build", "debug");
// A fresh build of the unit's programs with four jobs, then the start itself.
const START_LIMIT_MS = 15 * 60 * 1000;

test("run-unit.sh from a clean checkout starts, serves the page and cleans up on Ctrl-C", { timeout: START_LIMIT_MS + 120000 }, async () => {
  const checkout = fs.mkdtempSync(path.join(os.tmpdir(), "kestrim7-checkout-"));
  let unit;
  try {
    execSync(`git -C "${ROOT}" archive HEAD | tar -x -C "${checkout}"`);
    // The checkout's default build folder: at the depth of the tree's own, so the
    // compiler cache serves what the tree's build compiled.
    unit = await startUnit({ root: checkout, env: { KESTRIM7_BUILD_DIR: path.join(checkout, "build", "debug") }, timeout: START_LIMIT_MS });
    // Node's fetch keeps no cookie, so it shows the token as a script does.
    const withToken = { headers: { Authorization: `Bearer ${unit.token}` } };
    const response = await eventually(async () => {
      const r = await fetch(unit.base, withToken);
      return r.ok && (await r.text()).includes("kestrim7 virtual unit");
    }, { timeout: 10000, what: "the page" });
    assert.ok(response);
    const snapshot = await (await fetch(unit.base + "api/snapshot", withToken)).json();
    assert.equal(snapshot.vars.length, 0x10000 * 4);
    assert.equal((await fetch(unit.base + "api/snapshot")).status, 401, "nothing without the token");

    const ended = await stopUnit(unit);
    assert.equal(ended.code, 130, `run-unit.sh ended with ${JSON.stringify(ended)}`);
    assert.deepEqual(leftovers(unit), []);
    assert.equal(fs.existsSync(unit.scratch), false, "the unit's scratch folder is removed");
    await assert.rejects(fetch(unit.base), "the page is no longer served");
  } finally {
    if (unit) keepArtifact("run-unit-console.log", unit.output);
    fs.rmSync(checkout, { recursive: true, force: true });
  }
});

// The stop lands while the unit's namespace is still being set up, before its
// first process can take a signal: it must end the unit as promptly as a
// later one.
test("a Ctrl-C at once after the start stops the unit and cleans up", async () => {
  const unit = await startUnit({ env: { KESTRIM7_BUILD_DIR: BUILD, KESTRIM7_NO_BUILD: "1" } });
  const ended = await stopUnit(unit);
  assert.equal(ended.code, 130, `run-unit.sh ended with ${JSON.stringify(ended)}`);
  assert.deepEqual(leftovers(unit), []);
  assert.equal(fs.existsSync(unit.scratch), false, "the unit's scratch folder is removed");
});
