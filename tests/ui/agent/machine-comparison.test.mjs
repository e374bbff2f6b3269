// My machine's comparison: sensed, declared and hub-persisted facts side by side.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  comparisonRows,
  comparisonSub,
  ownRosterNode,
  persistedCapabilities,
} from "../../../ui/modules/agent/machine-comparison.js";

test("each fact reads in its own form; a value unlike the row's first present one differs", () => {
  const sensed = { os: "linux", cpuLogicalCores: 16, memoryBytes: 34_359_738_368, accelerators: ["gpu0"] };
  const declared = { os: "linux", cpuLogicalCores: 8, memoryBytes: 34_359_738_368, accelerators: [] };
  const rows = comparisonRows(sensed, declared, null);
  const byFact = Object.fromEntries(rows.map((row) => [row.fact, row]));
  assert.deepEqual(byFact.os, { fact: "os", cells: ["linux", "linux", "–"], differs: [false, false, false] });
  assert.deepEqual(byFact.cpuLogicalCores.differs, [false, true, false]);
  assert.deepEqual(byFact.memoryBytes.cells, ["34.4 GB", "34.4 GB", "–"]);
  assert.deepEqual(byFact.accelerators.cells, ["1", "0", "–"]);
  assert.deepEqual(byFact.osVersion.cells, ["–", "–", "–"]);
  // The first present value leads even when the sensed column has none.
  assert.deepEqual(comparisonRows({}, { os: "a" }, { os: "b" })[0].differs, [false, false, true]);
});

test("the sub-line says how the hub's view stands", () => {
  const now = Date.parse("2025-01-01T00:01:00Z");
  const node = { id: "n1", live: true, lastHeartbeatAt: "2025-01-01T00:00:30Z", capabilities: { os: "linux" } };
  const rows = comparisonRows({ os: "linux" }, { os: "linux" }, persistedCapabilities(node));
  const cases = [
    [{ rosterError: "hub answered 401 (no roster)", rosterLoaded: true, node: null, rows, now }, "hub view: hub answered 401 (no roster)"],
    [{ rosterError: null, rosterLoaded: true, node, rows, now }, "hub view matches · live · last heartbeat 30s ago"],
    [{ rosterError: null, rosterLoaded: true, node: { ...node, live: false }, rows: comparisonRows({ os: "a" }, { os: "b" }, null), now }, /^hub view differs · not live/],
    [{ rosterError: null, rosterLoaded: true, node: null, rows, now }, "hub view: this node is not in the roster yet"],
    [{ rosterError: null, rosterLoaded: false, node: null, rows, now }, "hub view: not loaded"],
  ];
  for (const [input, expected] of cases) {
    const line = comparisonSub(input);
    assert.ok(line.startsWith("sensed vs declared vs hub-persisted · "));
    if (expected instanceof RegExp) assert.match(line.split(" · ").slice(1).join(" · "), expected);
    else assert.equal(line, `sensed vs declared vs hub-persisted · ${expected}`);
  }
  assert.equal(ownRosterNode([node], "n1"), node);
  assert.equal(ownRosterNode([node], undefined), null);
  assert.equal(persistedCapabilities({ capabilities: {} }), null);
});
