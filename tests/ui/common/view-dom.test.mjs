// The option lists the panels redraw keep the person's choice while it is still offered, the
// redraw helpers leave what shows the same in place (the same nodes, the same focus), and a
// panel or section a route opens comes into view clear of the sticky headers.

import { test } from "node:test";
import assert from "node:assert/strict";

import { HEADING_CLEARANCE, revealScroll } from "../../../ui/modules/common/depth-navigation.js";
import {
  fillSelect,
  focusHeadingClear,
  replaceChildrenIfChanged,
  revealClear,
  syncChildren,
  writeText,
} from "../../../ui/modules/common/view-dom.js";
import { parseDocument } from "../support/mini-dom.mjs";

test("a redrawn select keeps its choice while offered, else takes the first offered", () => {
  const doc = parseDocument('<html><body><select id="caller"></select></body></html>');
  const select = doc.getElementById("caller");
  const callers = (...ids) => ids.map((id) => ({ value: `bot:${id}`, label: id }));
  const cases = [
    // [offered, chosen before, chosen after]
    [callers("b1", "b2", "b3"), "", "bot:b1"],
    [callers("b1", "b2", "b3"), "bot:b3", "bot:b3"],
    [callers("b1", "b3"), "bot:b3", "bot:b3"],
    [callers("b1", "b2"), "bot:b3", "bot:b1"],
    [[{ value: "x", label: "x", disabled: true }, ...callers("b9")], "x", "bot:b9"],
    [[], "bot:b1", ""],
  ];
  for (const [offered, before, after] of cases) {
    select.value = before;
    fillSelect(doc, select, offered);
    assert.equal(select.value, after, `${before} among ${offered.map((o) => o.value)}`);
    assert.deepEqual(select.childNodes.map((o) => o.value), offered.map((o) => o.value));
  }
});

// A scrolling document of the test's own: a sticky header (112 px unless told) over a window 700 px
// high, and elements placed at fixed places of the document. The engine's scrollIntoView and
// scrollBy move the document as a browser does (clamped at its top).
function scrolledPage(places, headerHeight = 112) {
  let scrollY = 0;
  const boxOf = (top, height) => ({ top: top - scrollY, bottom: top + height - scrollY, left: 300, right: 1100 });
  const header = {
    getBoundingClientRect: () => ({
      top: 0, bottom: headerHeight, left: 0, right: 1160, width: 1160, height: headerHeight,
    }),
  };
  const win = {
    innerHeight: 700,
    getComputedStyle: (node) => ({ position: node === header ? "sticky" : "static" }),
    scrollBy: (x, y) => {
      scrollY = Math.max(0, scrollY + y);
    },
  };
  const doc = { querySelectorAll: () => [header], documentElement: { clientHeight: 700 } };
  const nodes = {};
  for (const [name, { top, height }] of Object.entries(places)) {
    nodes[name] = {
      tabIndex: 0,
      focus() {},
      getBoundingClientRect: () => boxOf(top, height),
      scrollIntoView: ({ block }) => {
        scrollY = Math.max(0, block === "start" ? top : top + height / 2 - win.innerHeight / 2);
      },
    };
  }
  return { doc, win, nodes, box: (name) => nodes[name].getBoundingClientRect(), scrollTo: (y) => { scrollY = y; } };
}

test("a route that opens a section keeps its heading clear of the sticky header", () => {
  // The network section: its heading, then the Add a device button a little below it, and
  // the Vistrel button far below.
  const page = scrolledPage({
    heading: { top: 900, height: 40 },
    addDevice: { top: 1150, height: 36 },
    farButton: { top: 2400, height: 36 },
  });
  page.scrollTo(850);
  focusHeadingClear(page.nodes.heading, page.doc, page.win);
  assert.equal(page.box("heading").top, 112 + HEADING_CLEARANCE);

  // A button that already shows stays where it is, and the heading with it.
  revealClear(page.nodes.addDevice, "center", page.doc, page.win);
  assert.equal(page.box("heading").top, 112 + HEADING_CLEARANCE, "the heading stays clear");

  // A button out of view comes to the middle, whole and clear of the header.
  revealClear(page.nodes.farButton, "center", page.doc, page.win);
  const far = page.box("farButton");
  assert.ok(far.top >= 112 + HEADING_CLEARANCE && far.bottom <= 700, JSON.stringify(far));

  // Under a header taller than half the window, the middle is the middle of the part it
  // leaves free.
  const tall = scrolledPage({ button: { top: 2400, height: 36 } }, 400);
  revealClear(tall.nodes.button, "center", tall.doc, tall.win);
  const button = tall.box("button");
  assert.equal((button.top + button.bottom) / 2, Math.round((400 + HEADING_CLEARANCE + 700) / 2));

  // A heading brought to the top (a link's notifications heading) sits below the header.
  revealClear(page.nodes.addDevice, "start", page.doc, page.win);
  assert.equal(page.box("addDevice").top, 112 + HEADING_CLEARANCE);
});

test("a box revealed at the top or the middle is measured against the bands over its column", () => {
  const bar = { top: 0, bottom: 112, left: 0, right: 1160 };
  const nav = { top: 80, bottom: 700, left: 40, right: 272 };
  const at = (top, height = 40) => ({ top, bottom: top + height, left: 300, right: 1100 });
  const clear = 112 + HEADING_CLEARANCE;
  const cases = [
    // [what, box, bands, block, scroll]
    ["start: under the header", at(0), [bar, nav], "start", -clear],
    ["start: already clear still goes to the top", at(400), [bar], "start", 400 - clear],
    ["center: showing whole below the header", at(300), [bar, nav], "center", 0],
    ["center: partly under the header", at(100), [bar], "center", 120 - (clear + 736) / 2],
    ["center: below the window", at(1000), [bar], "center", 1020 - (clear + 736) / 2],
    ["center: beside the navigation only", at(20, 40), [nav], "center", 0],
  ];
  for (const [what, box, bands, block, scroll] of cases) {
    assert.equal(revealScroll(box, bands, 736, block), Math.round(scroll), what);
  }
});

test("the same choices leave a select's options and choice in place; other choices replace them", () => {
  const doc = parseDocument('<html><body><select id="caller"></select></body></html>');
  const select = doc.getElementById("caller");
  const offered = [{ value: "a", label: "A" }, { value: "b", label: "B" }];
  const cases = [
    // [choices, whether the options stay the same nodes]
    [offered.map((choice) => ({ ...choice })), true],
    [[{ value: "a", label: "A" }, { value: "b", label: "Bee" }], false],
    [[{ value: "a", label: "A" }, { value: "b", label: "B", disabled: true }], false],
    [[{ value: "a", label: "A" }], false],
  ];
  for (const [choices, kept] of cases) {
    fillSelect(doc, select, offered);
    select.value = "b";
    const now = select.childNodes.slice();
    fillSelect(doc, select, choices);
    const same = select.childNodes.length === now.length && select.childNodes.every((option, at) => option === now[at]);
    assert.equal(same, kept, JSON.stringify(choices));
    if (kept) assert.equal(select.value, "b", "the choice is kept");
  }
});

test("writing the same words keeps the text node; other words or markup inside are replaced", () => {
  const doc = parseDocument('<html><body><p id="line">ready</p><p id="mixed"><b>ready</b></p><p id="empty"></p></body></html>');
  const cases = [
    // [id, words, whether the child nodes stay the same]
    ["line", "ready", true],
    ["line", "ready now", false],
    ["mixed", "ready", false],
    ["empty", "", true],
  ];
  for (const [id, words, kept] of cases) {
    const node = doc.getElementById(id);
    const before = node.childNodes.slice();
    writeText(node, words);
    assert.equal(node.textContent, words);
    assert.equal(before.length === node.childNodes.length && before.every((child, at) => child === node.childNodes[at]), kept, `${id} ← ${words}`);
  }
});

test("rows known by their data: the same keys keep their nodes and focus, new keys are drawn, gone keys removed", () => {
  const doc = parseDocument('<html><body><ul id="rows"> </ul></body></html>');
  const list = doc.getElementById("rows");
  const drawn = [];
  const draw = (row) => {
    drawn.push(row.id);
    const item = doc.createElement("li");
    item.textContent = `${row.id} ${row.n}`;
    return item;
  };
  const key = (row) => JSON.stringify(row);
  const a = { id: "a", n: 1 };
  const b = { id: "b", n: 1 };
  const c = { id: "c", n: 1 };
  assert.equal(syncChildren(list, [a, b, c], key, draw), true);
  assert.deepEqual(list.children.map((row) => row.textContent), ["a 1", "b 1", "c 1"]);
  assert.equal(list.childNodes.length, 3, "the markup's blank went with the first drawing");
  const cases = [
    // [rows, the rows drawn anew, the words after, whether anything changed]
    [[a, b, c], [], ["a 1", "b 1", "c 1"], false],
    [[a, { id: "b", n: 2 }, c], ["b"], ["a 1", "b 2", "c 1"], true],
    [[a, c], [], ["a 1", "c 1"], true],
    [[c, a], [], ["c 1", "a 1"], true],
    [[c, a, { id: "d", n: 1 }], ["d"], ["c 1", "a 1", "d 1"], true],
  ];
  for (const [rows, fresh, words, changes] of cases) {
    const before = new Map(list.children.map((node) => [node.textContent, node]));
    const focused = list.children.find((node) => node.textContent === "a 1");
    focused?.focus();
    drawn.length = 0;
    const changed = syncChildren(list, rows, key, draw);
    assert.deepEqual(drawn, fresh, JSON.stringify(rows));
    assert.deepEqual(list.children.map((row) => row.textContent), words);
    assert.equal(changed, changes);
    for (const node of list.children) {
      if (before.has(node.textContent)) assert.equal(node, before.get(node.textContent), `${node.textContent} kept`);
    }
    if (focused) {
      assert.equal(doc.activeElement, focused);
      assert.equal(focused.parentElement, list, "the focused row stays in the list");
    }
  }
});

test("display rows compared node by node: the same rows stay, a changed row alone is replaced", () => {
  const doc = parseDocument('<html><body><ul id="rows"></ul></body></html>');
  const list = doc.getElementById("rows");
  const row = (words, className = "node-row", title = "") => {
    const item = doc.createElement("li");
    item.className = className;
    if (title) item.title = title;
    const span = doc.createElement("span");
    span.textContent = words;
    item.appendChild(span);
    return item;
  };
  replaceChildrenIfChanged(list, row("one"), row("two"), row("three"));
  const cases = [
    // [rows, the indexes that stay the same nodes, whether anything changed]
    [() => [row("one"), row("two"), row("three")], [0, 1, 2], false],
    [() => [row("one"), row("2"), row("three")], [0, 2], true],
    [() => [row("one"), row("two", "node-row live"), row("three")], [0, 2], true],
    [() => [row("one"), row("two", "node-row", "seen now"), row("three")], [0, 2], true],
    [() => [row("one"), row("two")], [0, 1], true],
    [() => [row("one"), row("two"), row("three"), row("four")], [0, 1, 2], true],
  ];
  for (const [rows, kept, changed] of cases) {
    replaceChildrenIfChanged(list, row("one"), row("two"), row("three"));
    const before = list.children.slice();
    const fresh = rows();
    assert.equal(replaceChildrenIfChanged(list, ...fresh), changed);
    assert.deepEqual(list.children.map((node) => node.textContent), fresh.map((node) => node.textContent));
    list.children.forEach((node, at) => {
      assert.equal(node === before[at], kept.includes(at), `row ${at} of ${fresh.map((n) => n.textContent)}`);
    });
  }
});
