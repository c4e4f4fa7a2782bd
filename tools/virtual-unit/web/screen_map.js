// Loads the panel's screen map, the one table the controller's registry is
// checked against and the line decoder reads (tools/screen-map/screen_map.json,
// served as /screen_map.json): for every page its title, its widgets (kind,
// variable address, size) laid out in blocks, the button variable its touch
// keys write and the codes of those keys. Titles and labels stand in for the
// pictures of the panel's own project.
//
// Widget kinds: "text" (GBK, size in bytes), "number" (unsigned 16-bit),
// "icon" (an index, shown as a state), "text-input" and "number-input" (what
// the keypad holds; entry boxes), "interface" (the controller's internal
// frames, never drawn). "secret" inputs never show their content.
"use strict";

(function () {
  // The table writes addresses and steps as "0x..." text.
  const HEX = /^0x[0-9a-f]+$/i;
  const numbers = (value) => {
    if (Array.isArray(value)) return value.map(numbers);
    if (value && typeof value === "object") {
      const out = {};
      for (const [k, v] of Object.entries(value)) out[k] = numbers(v);
      return out;
    }
    return typeof value === "string" && HEX.test(value) ? parseInt(value, 16) : value;
  };

  // Every widget with the words it covers, for naming the addresses of the frame log.
  function widgetIndex(map) {
    const list = [];
    const words = (w) => (w.kind === "text" || w.kind === "text-input" ? Math.ceil(w.size / 2) : w.kind === "number-input" ? 2 : 1);
    const add = (w, page, name) => list.push({ name: name || w.name, page, addr: w.addr, words: words(w), kind: w.kind, secret: !!w.secret });
    map.internal.forEach((w) => add(w, "all"));
    map.global.forEach((w) => add(w, "all"));
    list.push({ name: map.popup.name, page: "all", addr: map.popup.key, words: 1, kind: "key" });
    for (const [id, page] of Object.entries(map.pages)) {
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

  window.SCREEN_MAP_LOADED = fetch("screen_map.json")
    .then((response) => {
      if (!response.ok) throw new Error(`screen map: HTTP ${response.status}`);
      return response.json();
    })
    .then((table) => {
      const map = numbers(table);
      return { global: map.global, popup: map.popup, pages: map.pages, rows: map.rows, widgetIndex: () => widgetIndex(map) };
    });
})();
