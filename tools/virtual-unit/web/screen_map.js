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

  // The names of every widget, a table's once for all its rows, for the frame log's filter.
  function widgetNames(map) {
    const names = new Set([map.popup.name]);
    map.internal.concat(map.global).forEach((w) => names.add(w.name));
    for (const page of Object.values(map.pages)) {
      if (page.keyName) names.add(page.keyName);
      const walk = (block) => {
        if (block.type === "split") return block.parts.forEach(walk);
        (block.type === "table" ? block.columns : block.items).forEach((w) => names.add(w.name));
      };
      page.blocks.forEach(walk);
    }
    return [...names].sort();
  }

  window.SCREEN_MAP_LOADED = fetch("screen_map.json")
    .then((response) => {
      if (!response.ok) throw new Error(`screen map: HTTP ${response.status}`);
      return response.json();
    })
    .then((table) => {
      const map = numbers(table);
      return { global: map.global, popup: map.popup, pages: map.pages, rows: map.rows, widgetNames: () => widgetNames(map) };
    });
})();
