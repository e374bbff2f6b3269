// The pools strip's rows panel: what each row's Contribute and Use switches show, what a flip
// of a membership's Contribute does once the registry is read again, and when the panel may
// be drawn anew.

import test from "node:test";
import assert from "node:assert/strict";

import {
  ceilingsTail,
  contributeVerdict,
  createStripReadings,
  HOME_USE_TOOLTIP,
  HOME_USE_WORDS,
  panelDecision,
  panelFingerprint,
  REDEMPTION_WORDS,
  rowSwitches,
  stripRows,
  switchName,
  USE_TOOLTIP_ACCEPTED,
  USE_TOOLTIP_NOTICE,
} from "../../../ui/modules/memberships/pools-strip.js";
import { noticeWatch } from "../../../ui/modules/memberships/pools.js";

const GUEST = Object.freeze({
  id: "guest-0a1b2c3d", label: "Mira's pool", citizenship: "guest", reachable: true, joinedNodeId: "n-42",
});
const WORKER = Object.freeze({ id: "public", label: "The Lunderby", citizenship: "worker", reachable: true });

test("Home's row shows this machine's enabled and says its pool is always usable", () => {
  const { contribute, use } = rowSwitches("home", null, null, true);
  assert.deepEqual(contribute, { id: "strip-contribute-home", checked: true, disabled: false });
  assert.equal(use.kind, "words");
  assert.equal(use.words, "Use · on · your pool");
  assert.equal(use.words, HOME_USE_WORDS);
  assert.equal(use.tooltip, HOME_USE_TOOLTIP);
  assert.equal(rowSwitches("home", null, null, undefined).contribute.checked, false);
});

test("a guest's switches show its daemon's policy and wait while it is unreachable", () => {
  const cases = [
    // [row, policy, contribute checked, use checked, disabled, tooltip]
    [GUEST, { enabled: true, agentAccess: false }, true, false, false, USE_TOOLTIP_NOTICE],
    [{ ...GUEST, plaintextNoticeAcceptedAt: "2026-12-14T21:34:39Z" }, { agentAccess: true }, false, true, false,
      USE_TOOLTIP_ACCEPTED],
    [{ ...GUEST, reachable: false }, { enabled: true, agentAccess: true }, true, true, true, USE_TOOLTIP_NOTICE],
    [GUEST, "not a policy", false, false, false, USE_TOOLTIP_NOTICE],
  ];
  for (const [row, policy, contributeOn, useOn, disabled, tooltip] of cases) {
    const { contribute, use } = rowSwitches(row.id, row, { policy }, false);
    assert.deepEqual(contribute, { id: "strip-contribute-guest-0a1b2c3d", checked: contributeOn, disabled });
    assert.equal(use.kind, "switch");
    assert.equal(use.id, "strip-use-guest-0a1b2c3d");
    assert.deepEqual([use.checked, use.disabled, use.tooltip, use.hidden], [useOn, disabled, tooltip, false]);
  }
});

test("another membership's Use is a disabled box, hidden in this build", () => {
  const { contribute, use } = rowSwitches("public", WORKER, { policy: { enabled: true } }, true);
  assert.deepEqual(contribute, { id: "strip-contribute-public", checked: true, disabled: false });
  assert.deepEqual([use.kind, use.id, use.words, use.tooltip, use.disabled, use.hidden],
    ["box", "strip-use-public", "Use · Redemption opens with batch templates — not yet", REDEMPTION_WORDS, true, true]);
  assert.equal(rowSwitches("public", null, null, true).contribute.disabled, true, "a row gone is unreachable");
});

test("the switches of different rows are told apart by the pool's name", () => {
  assert.equal(switchName("Contribute", "Home Pool"), "Contribute · Home Pool");
  assert.notEqual(switchName("Contribute", "Home Pool"), switchName("Contribute", "Mira's pool"));
});

test("a guest's share ceilings join its name's tooltip in the order GPU, CPU, RAM, disk", () => {
  assert.equal(ceilingsTail({ shareCeilings: { diskPercent: 10, gpuPercent: 50, cpuPercent: "x", ramPercent: 25 } }),
    " · ceilings GPU 50% · RAM 25% · disk 10%");
  assert.equal(ceilingsTail({ shareCeilings: { cpuPercent: 0 } }), " · ceilings CPU 0%");
  assert.equal(ceilingsTail({ shareCeilings: {} }), "");
  assert.equal(ceilingsTail({}), "");
  assert.equal(ceilingsTail(null), "");
});

test("a Contribute flip writes only while the membership stands as it was drawn", () => {
  const drawnGuest = { guest: true, joinedNodeId: "n-42" };
  const drawnOther = { guest: false, joinedNodeId: null };
  const cases = [
    [drawnGuest, GUEST, "write"],
    [drawnGuest, null, "changed"],
    [drawnGuest, { ...GUEST, reachable: false }, "changed"],
    [drawnGuest, { ...GUEST, citizenship: "worker" }, "changed"],
    [drawnGuest, { ...GUEST, joinedNodeId: "n-43" }, "changed"],
    [drawnOther, WORKER, "write"],
    [drawnOther, null, "revert"],
    [drawnOther, { ...WORKER, reachable: false }, "revert"],
    [drawnOther, { ...WORKER, joinedNodeId: "n-1" }, "revert"],
  ];
  for (const [drawn, now, verdict] of cases) {
    assert.equal(contributeVerdict(drawn, now), verdict, JSON.stringify([drawn, now]));
  }
});

function fingerprint(overrides = {}) {
  const readings = createStripReadings();
  readings.note({ membershipId: "home", body: { light: "green" } }, [], { wall: 1, mono: 1000 });
  const memberships = overrides.memberships ?? [GUEST];
  const statuses = overrides.statuses ?? { [GUEST.id]: { policy: { enabled: false, idleSeconds: 300 } } };
  return panelFingerprint({
    expanded: true,
    rows: stripRows(memberships),
    readings,
    monoNow: overrides.monoNow ?? 2000,
    homeEnabled: overrides.homeEnabled ?? true,
    memberships,
    statusOf: (id) => statuses[id] ?? null,
    ...overrides.args,
  });
}

test("the panel's fingerprint moves with what the panel shows", () => {
  const base = fingerprint();
  assert.equal(fingerprint(), base);
  const moves = {
    "collapsed": { args: { expanded: false } },
    "a reading going stale": { monoNow: 60_000 },
    "this machine's enabled": { homeEnabled: false },
    "a membership's reachability": { memberships: [{ ...GUEST, reachable: false }] },
    "the notice accepted": { memberships: [{ ...GUEST, plaintextNoticeAcceptedAt: "2026-12-14T21:34:39Z" }] },
    "another device": { memberships: [{ ...GUEST, joinedNodeId: "n-43" }] },
    "the daemon's policy": { statuses: { [GUEST.id]: { policy: { enabled: false, idleSeconds: 600 } } } },
    "a label": { memberships: [{ ...GUEST, label: "Mira's other pool" }] },
  };
  for (const [what, overrides] of Object.entries(moves)) assert.notEqual(fingerprint(overrides), base, what);
});

test("the panel stands under the focus or the notice until the safety fingerprint moves", () => {
  const statusOf = () => ({ policy: { enabled: false, agentAccess: false } });
  const safety = noticeWatch([GUEST], statusOf);
  const moved = noticeWatch([{ ...GUEST, reachable: false }], statusOf);
  const last = { print: "p1", safety };
  const decide = (print, now, focusInside, noticeOpen, previous = last) =>
    panelDecision({ print, safety: now, last: previous, focusInside, noticeOpen });
  assert.deepEqual(decide("p1", safety, false, false), { rebuild: false, closeNotice: false }, "nothing changed");
  assert.deepEqual(decide("p2", safety, false, false), { rebuild: true, closeNotice: false });
  assert.deepEqual(decide("p2", safety, true, false), { rebuild: false, closeNotice: false }, "under the focus");
  assert.deepEqual(decide("p2", safety, false, true), { rebuild: false, closeNotice: false }, "under the notice");
  assert.deepEqual(decide("p2", moved, true, true), { rebuild: true, closeNotice: true });
  assert.deepEqual(decide("p2", moved, true, false), { rebuild: true, closeNotice: false });
  assert.deepEqual(decide("p1", safety, false, false, { print: null, safety: null }),
    { rebuild: true, closeNotice: false }, "the first draw");
});
