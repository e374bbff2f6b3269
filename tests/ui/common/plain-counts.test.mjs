// Counts a person reads in Depth: the word after a number is singular for exactly one and
// plural otherwise, wherever the number comes from (sealed-file placement, a removal's
// question, the courier's retention, a collection's chunks, the storage aggregate).

import { test } from "node:test";
import assert from "node:assert/strict";

import { plural } from "../../../ui/modules/common/wording.js";
import { placementWords } from "../../../ui/modules/agent/sealed-files.js";
import { confirmationText } from "../../../ui/modules/hub/sealed-removal.js";
import { courierView } from "../../../ui/modules/social/messages.js";
import { collectionRow } from "../../../ui/modules/social/teach.js";
import { aggregateLine } from "../../../ui/modules/hub/roster.js";

test("a count's word is singular only for exactly one", () => {
  const cases = [
    [0, "storage node", undefined, "0 storage nodes"],
    [1, "storage node", undefined, "1 storage node"],
    [2, "storage node", undefined, "2 storage nodes"],
    [1, "copy", "copies", "1 copy"],
    [3, "copy", "copies", "3 copies"],
  ];
  for (const [n, one, many, words] of cases) assert.equal(plural(n, one, many), words);
});

test("a sealed file's placement counts its holders in agreeing words", () => {
  const cases = [
    [{ safety: { heldOnStorageNodes: 1 } }, "held on 1 storage node · machine safety unverified"],
    [{ safety: {}, distinctHoldersMin: 3 }, "held on 3 storage nodes · machine safety unverified"],
    [
      { safety: { machineIdentityVerified: true, heldOnMachines: 1, survivesMachineLosses: 0 } },
      "held on 1 machine · survives losing 0 machines",
    ],
    [
      { safety: { machineIdentityVerified: true, heldOnMachines: 3, survivesMachineLosses: 1, repairState: "queued" } },
      "held on 3 machines · survives losing 1 machine · repair queued",
    ],
  ];
  for (const [file, words] of cases) assert.equal(placementWords(file), words);
});

test("a removal's question names one storage node in the singular", () => {
  const file = (fileId, before, after) => ({
    fileId,
    before: { heldOnStorageNodes: before },
    after: { heldOnStorageNodes: after, readable: after > 0 },
    liveEligibleRepairTarget: false,
  });
  const text = confirmationText({
    asOf: "2026-12-17T10:00:00Z",
    files: [file("aaaaaaaa11", 2, 1), file("bbbbbbbb22", 3, 2)],
  });
  assert.match(text, /aaaaaaaa: 2 → 1 storage node; readable;/);
  assert.match(text, /bbbbbbbb: 3 → 2 storage nodes; readable;/);
});

test("the courier's retention reads one hour or many hours", () => {
  const cases = [
    [3600, "1 hour"],
    [7200, "2 hours"],
    [259200, "72 hours"],
  ];
  for (const [retentionSeconds, words] of cases) {
    const view = courierView({ httpStatus: 200, body: { budgetBytes: 0, usedBytes: 0, retentionSeconds } });
    assert.equal(view.retention, words);
  }
});

test("a collection's row and the storage aggregate count in agreeing words", () => {
  const one = collectionRow({ state: "ready", sources: [{ chunkCount: 1, shards: [{ holders: [{ nodeId: "n1" }] }] }] }).line;
  assert.match(one, /^ready · 1 document · 1 chunk · held on 1 machine/);
  const many = collectionRow({ state: "ready", sources: [{ chunkCount: 4 }, { chunkCount: 3 }] }).line;
  assert.match(many, /^ready · 2 documents · 7 chunks · held on 0 machines/);
  assert.match(aggregateLine([{ id: "a" }]), /roster\): 1 node · /);
  assert.match(aggregateLine([{ id: "a" }, { id: "b" }]), /roster\): 2 nodes · /);
});
