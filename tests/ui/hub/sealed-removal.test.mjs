// Removing a just-joined device: the preview's checks, its freshness, the context read three
// times, the confirmation's words and the five refusals.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  CONTEXT_UNAVAILABLE,
  PREVIEW_EXPIRED,
  PREVIEW_FILES_INCOMPLETE,
  PREVIEW_INCOMPLETE,
  PREVIEW_UNAVAILABLE,
  confirmationText,
  createNearbyRecord,
  nearbyRowButton,
  performSealedRemoval,
  removalContext,
} from "../../../ui/modules/hub/sealed-removal.js";

const NODE = "6f1c2b3a-9d8e-4f70-8a1b-2c3d4e5f6a7b";
const POOL = "0b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d40";
const FILE = "a1b2c3d4-0000-4000-8000-000000000001";
const NOW = Date.parse("2026-12-17T15:00:00.000Z");
const CONTEXT = { poolId: POOL, hubUrl: "https://studio.local:7443/", joinedNodeId: null, offered: true };

const facts = (over = {}) => ({
  readable: true,
  heldOnStorageNodes: 3,
  survivesNodeLosses: 1,
  machineIdentityVerified: false,
  heldOnMachines: null,
  survivesMachineLosses: null,
  repairState: "none",
  ...over,
});

function body(over = {}) {
  return {
    schemaVersion: "zelph.operator-sealed-removal-preview/1",
    nodeId: NODE,
    poolId: POOL,
    machineResilienceUnverified: true,
    projectionOnly: true,
    asOf: "2026-12-17T15:00:00.000Z",
    files: [
      {
        fileId: FILE,
        before: facts(),
        after: facts({ heldOnStorageNodes: 2, survivesNodeLosses: 0, repairState: "needed" }),
        liveEligibleRepairTarget: false,
      },
    ],
    ...over,
  };
}

// Runs the flow with scripted calls; `contexts` are handed out one per read.
async function run({ nodeId = NODE, contexts = [CONTEXT, CONTEXT, CONTEXT], answer, answers = true, now = NOW }) {
  const calls = { contexts: 0, confirm: [], removed: 0 };
  const result = await performSealedRemoval({
    nodeId,
    readContext: async () => contexts[Math.min(calls.contexts++, contexts.length - 1)],
    preview: async () => answer ?? { httpStatus: 200, body: body() },
    confirm: async (message) => {
      calls.confirm.push(message);
      return answers;
    },
    remove: async () => {
      calls.removed += 1;
    },
    now: () => now,
  }).then(
    (value) => ({ value }),
    (error) => ({ error: error.message }),
  );
  return { ...result, calls };
}

test("a fresh preview, a yes, and the device is removed after three context reads", async () => {
  const { value, calls } = await run({});
  assert.equal(value, true);
  assert.equal(calls.removed, 1);
  assert.equal(calls.contexts, 3);
  assert.equal(
    calls.confirm[0],
    "Remove this device? Storage projection as of 2026-12-17T15:00:00.000Z.\n" +
      "Machine safety is unverified. This is a snapshot, not a repair guarantee.\n" +
      "a1b2c3d4: 3 → 2 storage nodes; readable; no live repair target known",
  );
});

test("declining removes nothing", async () => {
  const { value, calls } = await run({ answers: false });
  assert.equal(value, false);
  assert.equal(calls.removed, 0);
});

test("the refusals, each before anything is removed", async () => {
  const cases = [
    ["node id not an identifier", { nodeId: "node-1" }, CONTEXT_UNAVAILABLE],
    ["no context", { contexts: [null] }, CONTEXT_UNAVAILABLE],
    ["not offered", { contexts: [{ ...CONTEXT, offered: false }] }, CONTEXT_UNAVAILABLE],
    ["pool not an identifier", { contexts: [{ ...CONTEXT, poolId: "pool" }] }, CONTEXT_UNAVAILABLE],
    ["no hub", { contexts: [{ ...CONTEXT, hubUrl: "" }] }, CONTEXT_UNAVAILABLE],
    ["status 404", { answer: { httpStatus: 404, body: {} } }, PREVIEW_UNAVAILABLE],
    ["body not an object", { answer: { httpStatus: 200, body: [] } }, PREVIEW_UNAVAILABLE],
    ["another node", { answer: { httpStatus: 200, body: body({ nodeId: FILE }) } }, PREVIEW_INCOMPLETE],
    ["another pool", { answer: { httpStatus: 200, body: body({ poolId: FILE }) } }, PREVIEW_INCOMPLETE],
    ["wrong tag", { answer: { httpStatus: 200, body: body({ schemaVersion: "x" }) } }, PREVIEW_INCOMPLETE],
    ["not projection only", { answer: { httpStatus: 200, body: body({ projectionOnly: false }) } }, PREVIEW_INCOMPLETE],
    ["asOf without milliseconds", { answer: { httpStatus: 200, body: body({ asOf: "2026-12-17T15:00:00Z" }) } }, PREVIEW_INCOMPLETE],
    ["files missing", { answer: { httpStatus: 200, body: body({ files: null }) } }, PREVIEW_INCOMPLETE],
    ["survives two losses", {
      answer: { httpStatus: 200, body: body({ files: [{ fileId: FILE, before: facts({ survivesNodeLosses: 2 }), after: facts(), liveEligibleRepairTarget: true }] }) },
    }, PREVIEW_FILES_INCOMPLETE],
    ["machine identity verified", {
      answer: { httpStatus: 200, body: body({ files: [{ fileId: FILE, before: facts(), after: facts({ machineIdentityVerified: true }), liveEligibleRepairTarget: true }] }) },
    }, PREVIEW_FILES_INCOMPLETE],
    ["repeated file", {
      answer: { httpStatus: 200, body: body({ files: [0, 1].map(() => ({ fileId: FILE, before: facts(), after: facts(), liveEligibleRepairTarget: true })) }) },
    }, PREVIEW_FILES_INCOMPLETE],
    ["unknown repair state", {
      answer: { httpStatus: 200, body: body({ files: [{ fileId: FILE, before: facts({ repairState: "fine" }), after: facts(), liveEligibleRepairTarget: true }] }) },
    }, PREVIEW_FILES_INCOMPLETE],
    ["context changed after the preview", { contexts: [CONTEXT, { ...CONTEXT, hubUrl: "https://other/" }] }, PREVIEW_EXPIRED],
    ["re-joined after the yes", { contexts: [CONTEXT, CONTEXT, { ...CONTEXT, joinedNodeId: NODE }] }, PREVIEW_EXPIRED],
  ];
  for (const [name, scenario, expected] of cases) {
    const { error, calls } = await run(scenario);
    assert.equal(error, expected, name);
    assert.equal(calls.removed, 0, name);
  }
});

test("freshness: 15 s in the past and 5 s ahead pass, one millisecond more fails", async () => {
  const cases = [
    [NOW + 15_000, true],
    [NOW + 15_001, false],
    [NOW - 5_000, true],
    [NOW - 5_001, false],
  ];
  for (const [now, passes] of cases) {
    const { value, error } = await run({ now });
    if (passes) assert.equal(value, true, String(now - NOW));
    else assert.equal(error, PREVIEW_EXPIRED, String(now - NOW));
  }
});

test("a rejection of a call reaches the caller unchanged", async () => {
  const error = await performSealedRemoval({
    nodeId: NODE,
    readContext: async () => CONTEXT,
    preview: async () => ({ httpStatus: 200, body: body() }),
    confirm: async () => true,
    remove: async () => {
      throw new Error("remove_not_offered: the device is no longer offered");
    },
    now: () => NOW,
  }).catch((reason) => reason.message);
  assert.equal(error, "remove_not_offered: the device is no longer offered");
});

test("the confirmation names every file, or says there are none", () => {
  assert.match(confirmationText(body({ files: [] })), /\nNo sealed files on this device are known to the hub\.$/);
  const two = body({
    files: [
      { fileId: FILE, before: facts(), after: facts({ readable: false }), liveEligibleRepairTarget: true },
    ],
  });
  assert.match(confirmationText(two), /a1b2c3d4: 3 → 3 storage nodes; unreadable; live repair target available$/);
});

test("the removal context and the nearby record", () => {
  assert.equal(removalContext({ httpStatus: 503, poolId: POOL, hubUrl: "h" }, null, true), null);
  assert.equal(removalContext({ httpStatus: 200, poolId: null, hubUrl: "h" }, null, true), null);
  assert.deepEqual(
    removalContext({ httpStatus: 200, poolId: POOL, hubUrl: "h" }, { config: { joinedNodeId: NODE } }, true),
    { poolId: POOL, hubUrl: "h", joinedNodeId: NODE, offered: true },
  );
  const record = createNearbyRecord();
  record.take({ joinedSince: [{ nodeId: NODE, deviceWord: "phone", removableForSeconds: 42 }, "junk"] });
  assert.equal(record.offered(NODE), true);
  assert.equal(record.offered(FILE), false);
  assert.equal(nearbyRowButton(record.joinedSince()[0], record), "Remove (42 s)");
  record.markRemoved(NODE);
  assert.equal(nearbyRowButton(record.joinedSince()[0], record), null);
  record.take({});
  assert.equal(record.offered(NODE), false);
  assert.equal(record.removed(NODE), true);
});
