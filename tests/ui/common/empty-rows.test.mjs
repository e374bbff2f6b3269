import { test } from "node:test";
import assert from "node:assert/strict";

import { emptyListRow, emptyTableRow } from "../../../ui/modules/common/empty-rows.js";

// Just enough of a document to build rows. Assigning markup would go through innerHTML,
// which this stand-in refuses, so a row that parses its sentence fails loudly.
function fakeDocument() {
  return {
    createElement(tag) {
      return {
        tag,
        children: [],
        appendChild(child) {
          this.children.push(child);
          return child;
        },
        set innerHTML(_markup) {
          throw new Error("rows never write markup");
        },
      };
    },
  };
}

test("importing the module needs no document", () => {
  assert.equal(globalThis.document, undefined);
});

test("an empty table row spans the columns and holds the sentence as text", () => {
  const row = emptyTableRow(4, "<b>No devices yet.</b>", fakeDocument());
  assert.equal(row.tag, "tr");
  assert.equal(row.children.length, 1);
  const [cell] = row.children;
  assert.equal(cell.tag, "td");
  assert.equal(cell.colSpan, 4);
  assert.equal(cell.className, "sub");
  assert.equal(cell.textContent, "<b>No devices yet.</b>");
});

test("an empty list row holds the sentence in the muted style", () => {
  const item = emptyListRow("No pools yet.", fakeDocument());
  assert.deepEqual({ tag: item.tag, className: item.className, text: item.textContent }, {
    tag: "li",
    className: "sub",
    text: "No pools yet.",
  });
});
