// run-unit.sh --records DIR: the controller's line recorder files outlive the
// unit. The unit drives a pseudo-terminal whose far end (socat) swallows
// what it is sent and answers nothing, a silence that triggers the recorder;
// stopping socat is the port going away. The line never recovers, so the
// file would be due a minute later: the one in DIR is the one the Ctrl-C
// writes.
"use strict";

const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, spawnSync } = require("node:child_process");
const { eventually, startUnit, stopUnit, leftovers, keepArtifact } = require("./unit");

const BUILD = path.resolve(process.env.KESTRIM7_BUILD_DIR || "build/debug");
const BRING_UP_MS = 60000;
const RUN_UNIT = path.join(__dirname, "..", "..", "scripts", "run-unit.sh");

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kestrim7-records-"));
const env = { KESTRIM7_BUILD_DIR: BUILD };
const recorderFiles = (folder) => fs.readdirSync(folder).filter((n) => /^kestrim7-line-\d{8}-\d{6}\.\d{3}\.txt$/.test(n));
let uart;
let unit;

after(async () => {
  if (unit) {
    await stopUnit(unit);
    keepArtifact("records-unit-console.log", unit.output);
  }
  if (uart && uart.exitCode === null) uart.kill("SIGTERM");
  fs.rmSync(dir, { recursive: true, force: true });
});

test("a records folder that the recorder would refuse is refused before anything starts", () => {
  const refused = (records, setUp) => {
    setUp();
    return spawnSync(RUN_UNIT, ["--serial", "/dev/null", "--records", records], {
      encoding: "utf8",
      timeout: 10000,
      env: Object.assign({}, process.env, env, { KESTRIM7_NO_BUILD: "1" }),
    });
  };
  const open = path.join(dir, "open");
  const link = path.join(dir, "link");
  const file = path.join(dir, "file");
  const cases = [
    [open, () => fs.mkdirSync(open, { mode: 0o755 }), "open to other users"],
    [link, () => fs.symlinkSync(dir, link), "a symbolic link"],
    [file, () => fs.writeFileSync(file, ""), "not a directory"],
  ];
  for (const [records, setUp, why] of cases) {
    const r = refused(records, setUp);
    assert.equal(r.status, 1, `${records}: ${r.stderr}`);
    assert.equal(r.stderr, `run-unit: --records ${records}: ${why}${why === "open to other users" ? " (chmod 700 it)" : ""}\n`);
  }
  assert.equal(fs.statSync(open).mode & 0o777, 0o755, "left as it was");
});

test("Ctrl-C leaves the file of a lost port in the records folder", { timeout: BRING_UP_MS + 60000 }, async () => {
  const records = path.join(dir, "kept", "records");
  uart = spawn("socat", ["-u", `PTY,link=${path.join(dir, "unit-uart")},raw,echo=0`, "OPEN:/dev/null"], { stdio: "ignore" });
  await eventually(() => fs.existsSync(path.join(dir, "unit-uart")), { what: "the unit's UART" });

  unit = await startUnit({ args: ["--serial", path.join(dir, "unit-uart"), "--records", records], env, timeout: BRING_UP_MS });
  assert.match(unit.output, new RegExp(`run-unit: line recorder files in ${records}\n`));
  assert.equal(fs.statSync(records).mode & 0o777, 0o700, "made 0700");
  await eventually(() => /Start --- >display_baud/.test(unit.output), { what: "the controller's start", timeout: BRING_UP_MS });

  uart.kill("SIGTERM");
  await eventually(() => /\[E\/2025\] panel UART \S+ lost: /.test(unit.output), { what: "the port lost" });
  assert.deepEqual(recorderFiles(records), [], "written before the stop");

  const ended = await stopUnit(unit);
  assert.equal(ended.code, 130, `run-unit.sh ended with ${JSON.stringify(ended)}`);
  assert.deepEqual(leftovers(unit), []);
  assert.equal(fs.existsSync(unit.scratch), false, "the unit's scratch folder is removed");
  assert.match(unit.output, new RegExp(`run-unit: line recorder files kept in ${records}\n`));

  const files = recorderFiles(records);
  assert.equal(files.length, 1, unit.output.slice(-3000));
  const text = fs.readFileSync(path.join(records, files[0]), "utf8");
  assert.match(text, /^# kestrim7 line recorder\n# trigger: /);
  assert.match(text, / line-lost panel UART /);
  assert.equal(fs.statSync(path.join(records, files[0])).uid, process.getuid(), "the user's own file");
});
