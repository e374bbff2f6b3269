// The option lists the panels redraw keep the person's choice while it is still offered, and
// the redraw helpers leave what shows the same in place: the same nodes, the same focus.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  fillSelect,
  replaceChildrenIfChanged,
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
