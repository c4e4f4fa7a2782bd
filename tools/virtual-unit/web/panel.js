// Draws the panel from the emulator's variable memory and the screen map, and
// sends what the user touches or types back as the panel's own reports.
"use strict";

window.SCREEN_MAP_LOADED.then((MAP) => {
  const VAR_LED_CONFIG = 0x0081; // bit 2: dim after the delay without touch
  const VAR_LED = 0x0082; // active brightness in the high byte, dimmed in the low
  const VAR_LED_DELAY = 0x0083; // dimming delay in 10 ms
  // Entries the log view holds; the program keeps the whole log.
  const LOG_SHOWN = 300;

  const vars = new Uint16Array(0x10000);
  const state = { page: -1, popup: { open: false, page: 0 }, seq: 0, drawnPage: null, source: null };
  const gbk = new TextDecoder("gbk");

  const $ = (id) => document.getElementById(id);
  const el = (tag, props, children) => {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    (children || []).forEach((c) => node.append(c));
    return node;
  };
  const hex4 = (n) => "0x" + n.toString(16).toUpperCase().padStart(4, "0");

  // ---- reading the memory -------------------------------------------------

  // A text field as the panel shows it: GBK bytes up to a zero byte or the
  // FF FF end mark, at most `size` bytes.
  function textAt(addr, size) {
    const bytes = [];
    for (let i = 0; i < Math.ceil(size / 2); i++) {
      const w = vars[(addr + i) & 0xffff];
      bytes.push(w >> 8, w & 0xff);
    }
    let end = Math.min(size, bytes.length);
    for (let i = 0; i < end; i++) {
      if (bytes[i] === 0 || (bytes[i] === 0xff && bytes[i + 1] === 0xff)) {
        end = i;
        break;
      }
    }
    return gbk.decode(new Uint8Array(bytes.slice(0, end)));
  }

  function valueOf(w) {
    switch (w.kind) {
      case "text":
      case "text-input":
        return textAt(w.addr, w.size);
      case "number-input":
        return String(vars[w.addr] * 0x10000 + vars[(w.addr + 1) & 0xffff]);
      case "icon": {
        const index = vars[w.addr];
        if (w.states && index in w.states) return w.states[index];
        return String(index);
      }
      default:
        return String(vars[w.addr]);
    }
  }

  // ---- talking to the panel -----------------------------------------------

  // The panel dims by itself after its delay without a touch; every input here is a touch.
  let lastTouch = Date.now();

  async function post(path, body) {
    lastTouch = Date.now();
    const response = await fetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
    if (!response.ok) $("link-state").textContent = `panel refused: ${await response.text()}`;
  }
  const pressKey = (addr, code) => post("/api/key", { addr, code });
  const typeText = (addr, text) => post("/api/text", { addr, text });
  const typeNumber = (addr, value) => post("/api/number", { addr, value });

  // ---- drawing --------------------------------------------------------------

  function keyButton(addr, key) {
    const b = el("button", { type: "button", className: "key" + (key.tab ? " tab" : ""), textContent: key.label });
    b.dataset.keyAddr = hex4(addr);
    b.dataset.code = key.code;
    b.title = `${hex4(addr)} ← ${key.code}`;
    b.addEventListener("click", () => pressKey(addr, key.code));
    return b;
  }

  function valueNode(w, className) {
    const v = el("span", { className: className || "value" });
    v.dataset.addr = hex4(w.addr);
    v.dataset.widget = w.name;
    bound.push({ node: v, w });
    return v;
  }

  function fieldsBlock(block) {
    const compact = !block.title;
    const node = el("div", { className: "block" + (compact ? " compact" : "") });
    if (block.title) node.append(el("h3", { textContent: block.title }));
    block.items.forEach((w) => node.append(el("div", { className: "field" }, [el("span", { className: "label", textContent: w.label }), valueNode(w)])));
    return node;
  }

  function tableBlock(page, block) {
    const node = el("div", { className: "block" });
    node.append(el("h3", { textContent: block.title }));
    const head = el(
      "tr",
      {},
      block.columns.map((c) => {
        const th = el("th", { textContent: c.label, className: c.kind === "text" ? "" : "narrow" });
        if (c.width) th.style.width = c.width;
        return th;
      })
    );
    const body = el("tbody");
    for (let i = 0; i < block.rows; i++) {
      const row = el("tr");
      row.dataset.row = i + 1;
      block.columns.forEach((c) => {
        const w = Object.assign({}, c, { addr: c.addr + c.step * i, name: `${c.name}[${i}]` });
        const cell = el("td", { className: c.kind === "text" ? "" : "narrow" }, [valueNode(w, "cell")]);
        row.append(cell);
      });
      if (block.touch) {
        const code = block.touch.base + i;
        row.className = "touch";
        row.tabIndex = 0;
        row.setAttribute("role", "button");
        row.dataset.keyAddr = hex4(page.keyAddr);
        row.dataset.code = code;
        row.title = `${hex4(page.keyAddr)} ← ${code}`;
        row.addEventListener("click", () => pressKey(page.keyAddr, code));
        row.addEventListener("keydown", (e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            pressKey(page.keyAddr, code);
          }
        });
      }
      body.append(row);
    }
    node.append(el("table", { className: "list" }, [el("thead", {}, [head]), body]));
    return node;
  }

  function inputsBlock(block) {
    const node = el("div", { className: "block inputs" });
    node.append(el("h3", { textContent: block.title }));
    block.items.forEach((w) => {
      const id = "in-" + w.name;
      const box = el("input", { id, type: w.secret ? "password" : w.kind === "number-input" ? "number" : "text", autocomplete: "off" });
      box.dataset.addr = hex4(w.addr);
      box.dataset.widget = w.name;
      if (w.hint) box.placeholder = w.hint;
      if (w.kind === "number-input") {
        box.min = 0;
        box.max = 4294967295;
      }
      box.title = `${w.name} ${hex4(w.addr)}; Enter sends`;
      const send = () => {
        if (w.kind === "number-input") {
          const value = Number(box.value);
          if (box.value === "" || !Number.isInteger(value) || value < 0 || value > 4294967295) return;
          typeNumber(w.addr, value);
        } else {
          typeText(w.addr, box.value);
        }
        box.dataset.dirty = "";
        if (w.secret) box.value = "";
      };
      box.addEventListener("input", () => (box.dataset.dirty = "1"));
      // A password entry holds the panel's marks; typing replaces them.
      if (w.secret) box.addEventListener("focus", () => box.select());
      box.addEventListener("keydown", (e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          send();
        }
      });
      const ok = el("button", { type: "button", className: "key", textContent: "确定" });
      ok.dataset.sendFor = w.name;
      ok.addEventListener("click", send);
      bound.push({ node: box, w, input: true });
      node.append(el("div", { className: "entry" }, [el("label", { htmlFor: id, textContent: w.label }), box, ok]));
    });
    return node;
  }

  function drawBlock(page, block) {
    if (block.type === "fields") return fieldsBlock(block);
    if (block.type === "table") return tableBlock(page, block);
    if (block.type === "inputs") return inputsBlock(block);
    return el("div", { className: "split" }, block.parts.map((p) => drawBlock(page, p)));
  }

  let bound = [];

  function drawStatusStrip(title) {
    const strip = $("status-strip");
    strip.replaceChildren();
    bound = [];
    strip.append(el("span", { className: "title", textContent: title }));
    MAP.global.slice(0, 4).forEach((w) => {
      const ind = el("span", { className: "ind" });
      ind.dataset.addr = hex4(w.addr);
      ind.dataset.widget = w.name;
      bound.push({ node: ind, w, indicator: true });
      strip.append(ind);
    });
    strip.append(valueNode(MAP.global[4], "clock"));
  }

  function drawPage(id) {
    const page = MAP.pages[id];
    const screen = $("screen");
    screen.replaceChildren();
    $("panel").dataset.page = id;
    drawStatusStrip(page ? page.title : `页面 ${id}`);
    if (!page) {
      screen.append(el("p", { className: "start", textContent: `页面 ${id} 不在画面表中` }));
    } else if (id === 0) {
      screen.append(el("p", { className: "start", textContent: "开机画面 · 等待控制器" }));
    } else {
      const keys = el("div", { className: "keys" + (page.menu ? " menu" : "") }, page.keys.map((k) => keyButton(page.keyAddr, k)));
      if (page.blocks.length) screen.append(el("div", { className: "blocks" }, page.blocks.map((b) => drawBlock(page, b))));
      screen.append(keys);
    }
    state.drawnPage = id;
  }

  function update() {
    // The panel's own page register, not the last jump seen: a page the
    // panel switched to by itself shows as the real one does.
    const page = state.page;
    if (page !== state.drawnPage) drawPage(page);
    for (const b of bound) {
      const value = valueOf(b.w);
      if (b.indicator) {
        const index = vars[b.w.addr];
        b.node.textContent = `${b.w.label} ${index}`;
        b.node.classList.toggle("on", index > 0);
        b.node.title = `${b.w.name} ${hex4(b.w.addr)} = ${index}`;
      } else if (b.input) {
        if (document.activeElement !== b.node && !b.node.dataset.dirty) b.node.value = value;
      } else if (b.node.textContent !== value) {
        b.node.textContent = value;
      }
    }
    const popup = $("popup");
    const wasOpen = !popup.hidden;
    popup.hidden = !state.popup.open;
    $("popup-text").textContent = textAt(MAP.popup.text, MAP.popup.size);
    if (state.popup.open && !wasOpen) $("popup-ok").focus();
    const active = vars[VAR_LED] >> 8;
    const dims = (vars[VAR_LED_CONFIG] & 0x0004) !== 0 && vars[VAR_LED_DELAY] > 0;
    const standby = dims && Date.now() - lastTouch > vars[VAR_LED_DELAY] * 10;
    const level = standby ? vars[VAR_LED] & 0xff : active;
    // Brightness 0 leaves a faint picture, as a backlit panel at its lowest does.
    $("panel").style.filter = `brightness(${Math.max(0.08, Math.min(level, 100) / 100)})`;
    $("panel").dataset.brightness = active;
    $("panel").dataset.standby = standby ? "1" : "";
    const dimming = dims ? `dims to ${vars[VAR_LED] & 0xff}% after ${Math.round(vars[VAR_LED_DELAY] / 100)} s` : "always on";
    $("panel-facts").textContent =
      `page ${page}` + (state.popup.open ? `, pop-up (page ${state.popup.page})` : "") +
      `, brightness ${active}% (${standby ? "standby now" : dimming})`;
  }

  let pending = false;
  function scheduleUpdate() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      update();
    });
  }

  // ---- frame log ------------------------------------------------------------

  // The program names the widgets a frame touches (from the same screen map)
  // and has masked every secret entry's bytes before sending it.
  const pagesOf = (w) => (w.pages.length ? (w.pages.length === 1 ? `page ${w.pages[0]}` : `pages ${w.pages.join(", ")}`) : "all pages");

  function describe(frame) {
    const hit = frame.widgets || [];
    const parts = [];
    const named = hit.slice(0, 3).map((w) => `${w.name} (${pagesOf(w)})`);
    if (hit.length > 3) named.push(`+${hit.length - 3} more`);
    if (named.length) parts.push(named.join(", "));
    const secret = hit.some((w) => w.secret);
    if (secret) {
      parts.push("(secret input)");
    } else if (frame.words && hit.length === 1) {
      const w = hit[0];
      if (w.kind === "text" || w.kind === "text-input") {
        const bytes = [];
        frame.words.forEach((x) => bytes.push(x >> 8, x & 0xff));
        let end = bytes.indexOf(0);
        if (end < 0) end = bytes.length;
        const ff = bytes.findIndex((b, i) => b === 0xff && bytes[i + 1] === 0xff);
        if (ff >= 0 && ff < end) end = ff;
        parts.push(`“${gbk.decode(new Uint8Array(bytes.slice(0, end)))}”`);
      } else {
        parts.push(`= ${frame.words.join(" ")}`);
      }
    }
    return parts.join(" ");
  }

  // The log filter, as the program's /api/log applies it to the whole log:
  // a direction, a page (frames at its widgets), a widget name (a part of it
  // will do). The line's gaps pass all but the direction.
  const logFilter = () => ({ dir: $("log-dir").value, page: $("log-page").value, widget: $("log-widget").value.trim() });
  function passes(f, filter) {
    if (filter.dir && f.dir !== filter.dir) return false;
    if (f.dir === "line") return true;
    const hit = f.widgets || [];
    if (filter.page !== "" && !hit.some((w) => w.pages.includes(Number(filter.page)))) return false;
    return !filter.widget || hit.some((w) => w.name.includes(filter.widget));
  }

  // Kinds of entries a box can hide in the view, so the log shows what matters.
  const HIDES = {
    ack: { box: "log-hide-acks", matches: (f) => f.cmd === "ack" },
    tick: { box: "log-hide-ticks", matches: (f) => f.addr !== undefined && f.addr >= 0x5000 && f.addr < 0x5020 },
  };
  const hiddenBy = (item) => Object.entries(HIDES).some(([kind, h]) => $(h.box).checked && item.dataset[kind] === "1");

  function logItem(f) {
    const item = el("li", { className: f.dir }, [
      el("span", { className: "dir", textContent: { "to-panel": "→", "from-panel": "←" }[f.dir] || "—" }),
      el("span", { className: "time", textContent: f.time.slice(11) + " ", title: f.time }),
      el("span", { className: "meaning", textContent: f.meaning + " " }),
      el("span", { className: "widget", textContent: describe(f) }),
      el("span", { className: "hex", textContent: f.hex }),
    ]);
    item.frame = f;
    item.dataset.i = f.i;
    item.dataset.dir = f.dir;
    for (const [kind, h] of Object.entries(HIDES)) item.dataset[kind] = h.matches(f) ? "1" : "";
    item.hidden = hiddenBy(item);
    return item;
  }

  // The newest entry seen on the stream, so a snapshot after a reconnect adds nothing twice.
  let newestSeen = -1;

  function addFrames(frames) {
    const log = $("frame-log");
    const filter = logFilter();
    for (const f of frames) {
      if (f.i <= newestSeen) continue;
      newestSeen = f.i;
      if (passes(f, filter)) log.prepend(logItem(f));
    }
    while (log.childElementCount > LOG_SHOWN) log.lastChild.remove();
  }

  // Asks the program for the newest entries of the whole log that pass the
  // filter; entries the stream brought meanwhile stay on top.
  let asked = 0;
  async function refilter() {
    const filter = logFilter();
    const query = new URLSearchParams({ limit: LOG_SHOWN });
    for (const [name, value] of Object.entries(filter)) if (value !== "") query.set(name, value);
    const ask = ++asked;
    const response = await fetch(`/api/log?${query}`);
    if (!response.ok || ask !== asked) return;
    const { frames } = await response.json();
    const log = $("frame-log");
    const newest = frames.length ? frames[frames.length - 1].i : -1;
    const later = [...log.children].filter((item) => item.frame.i > newest && passes(item.frame, filter));
    log.replaceChildren(...frames.slice().reverse().map(logItem));
    log.prepend(...later);
    while (log.childElementCount > LOG_SHOWN) log.lastChild.remove();
  }

  for (const h of Object.values(HIDES)) {
    $(h.box).addEventListener("change", () => {
      for (const item of $("frame-log").children) item.hidden = hiddenBy(item);
    });
  }
  for (const id of Object.keys(MAP.pages).map(Number).sort((a, b) => a - b)) {
    $("log-page").append(el("option", { value: String(id), textContent: `${id} ${MAP.pages[id].title || ""}`.trim() }));
  }
  $("log-widgets").replaceChildren(...MAP.widgetNames().map((name) => el("option", { value: name })));
  $("log-dir").addEventListener("change", refilter);
  $("log-page").addEventListener("change", refilter);
  let typing = null;
  $("log-widget").addEventListener("input", () => {
    clearTimeout(typing);
    typing = setTimeout(refilter, 250);
  });

  // ---- keeping up with the panel --------------------------------------------

  // The serial port behind the panel went away ("lost") or is there ("up").
  function showLine(line) {
    $("line-state").hidden = line !== "lost";
    $("panel").dataset.line = line;
  }

  function applyWords(addr, words) {
    words.forEach((w, i) => (vars[(addr + i) & 0xffff] = w));
  }

  async function load() {
    if (state.source) state.source.close();
    const response = await fetch("/api/snapshot");
    // A program started again has a new token: its refusal says what to open.
    if (!response.ok) throw new Error((await response.text()).trim());
    const snap = await response.json();
    for (let i = 0; i < 0x10000; i++) vars[i] = parseInt(snap.vars.substr(i * 4, 4), 16);
    state.seq = snap.seq;
    state.page = snap.page;
    state.popup = snap.popup;
    showLine(snap.line);
    state.drawnPage = null;
    addFrames(snap.frames);
    // The snapshot brings the newest frames; a narrower view asks the whole log.
    if (Object.values(logFilter()).some((v) => v !== "")) refilter();
    update();
    const source = new EventSource(`/api/events?since=${snap.seq}`);
    state.source = source;
    source.addEventListener("change", (e) => {
      const batch = JSON.parse(e.data);
      batch.vars.forEach(([addr, words]) => applyWords(addr, words));
      state.seq = batch.seq;
      state.page = batch.page;
      state.popup = batch.popup;
      showLine(batch.line);
      addFrames(batch.frames);
      scheduleUpdate();
    });
    source.addEventListener("reset", () => reconnect(0));
    source.addEventListener("open", () => {
      $("link-state").textContent = "live";
      $("link-state").classList.add("live");
    });
    source.addEventListener("error", () => reconnect(1000));
  }

  function reconnect(delay, why) {
    if (state.source) state.source.close();
    state.source = null;
    $("link-state").textContent = why ? `reconnecting… (${why})` : "reconnecting…";
    $("link-state").classList.remove("live");
    setTimeout(() => load().catch((e) => reconnect(2000, e.message)), delay);
  }

  $("popup-ok").addEventListener("click", () => pressKey(MAP.popup.key, MAP.popup.close));
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && state.popup.open) {
      e.preventDefault();
      pressKey(MAP.popup.key, MAP.popup.close);
    }
  });

  // Standby starts without any change on the line; look once a second.
  setInterval(scheduleUpdate, 1000);

  load().catch((e) => reconnect(2000, e.message));
}).catch((error) => {
  document.getElementById("link-state").textContent = `page not started: ${error.message}`;
});
