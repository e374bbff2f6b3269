import { test } from "node:test";
import assert from "node:assert/strict";

import { escapeAction, isTextEntry, legalInertPlan, legalRuleApplies } from "../../../ui/modules/frame/layers.js";

const CHILDREN = [null, "close-notice", "window-only", "surface", "depth", null, "legal-decline-note", "legal-card-layer", "legal-document-layer", "screen-approval-layer", null];

test("the legal layers make every other child inert, the topmost shown one excepted", () => {
  const inertIds = (shown) =>
    legalInertPlan(CHILDREN, new Set(shown))
      .map((inert, i) => (inert ? null : CHILDREN[i] ?? `#${i}`))
      .filter((id) => id !== null);
  assert.equal(inertIds([]).length, CHILDREN.length, "nothing is inert with both closed");
  assert.deepEqual(inertIds(["legal-card-layer"]), ["legal-card-layer"]);
  assert.deepEqual(inertIds(["legal-card-layer", "legal-document-layer"]), ["legal-document-layer"]);
  assert.equal(legalRuleApplies(false, true), false, "the screen approval card owns inertness alone");
  assert.equal(legalRuleApplies(true, true), true);
  assert.equal(legalRuleApplies(false, false), true);
});

test("what Escape does", () => {
  const base = { consumed: false, inTextEntry: false, dialogStanding: false, workUnderWay: false, stripExpanded: false, depthShown: true };
  const cases = [
    [{}, "surface"],
    [{ stripExpanded: true }, "collapse-strip"],
    [{ depthShown: false }, null],
    [{ consumed: true }, null],
    [{ inTextEntry: true }, null],
    [{ dialogStanding: true }, null],
    [{ workUnderWay: true, stripExpanded: true }, null],
  ];
  for (const [change, expected] of cases) assert.equal(escapeAction({ ...base, ...change }), expected, JSON.stringify(change));
});

test("text entries are fields, areas, menus and editables, not checkboxes", () => {
  const el = (tagName, type, extra = {}) => ({ tagName, type, getAttribute: () => null, ...extra });
  const cases = [
    [el("INPUT", "search"), true],
    [el("INPUT", "text"), true],
    [el("INPUT", "number"), true],
    [el("INPUT", "checkbox"), false],
    [el("INPUT", "radio"), false],
    [el("TEXTAREA"), true],
    [el("SELECT"), true],
    [el("DIV", undefined, { isContentEditable: true }), true],
    [el("DIV", undefined, { getAttribute: (n) => (n === "role" ? "menu" : null) }), true],
    [el("BUTTON"), false],
    [null, false],
  ];
  for (const [target, expected] of cases) assert.equal(isTextEntry(target), expected);
});
