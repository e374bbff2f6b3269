// The option lists the panels redraw keep the person's choice while it is still offered.

import { test } from "node:test";
import assert from "node:assert/strict";

import { fillSelect } from "../../../ui/modules/common/view-dom.js";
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
