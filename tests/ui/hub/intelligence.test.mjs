// Depth › Intelligence's words: the model picked for the chat, fit chips with capacity, the
// proposal, the catalog's sections, verdicts, install chips and buttons, and the lines of what
// an entry needs beside what this machine and the pool have.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  catalogHaveLine,
  catalogSections,
  catalogSubLine,
  catalogVerdict,
  fitChip,
  installButton,
  installChip,
  installOutcomeLine,
  modelLine,
  modelListWords,
  modelsRefusedLine,
  modelsSubLine,
  needsLine,
  noModelsPlaceholder,
  pickModel,
  proposalWords,
  watchedRow,
} from "../../../ui/modules/hub/intelligence.js";

const d = (c) => `sha256:${c.repeat(64)}`;

test("the picked model: kept while offered, else the first chat model that fits", () => {
  const models = [
    { digest: d("1"), fit: { verdict: "needs-more-nodes" } },
    { digest: d("2"), fit: { verdict: "single-node" } },
    { digest: d("3"), kind: "embedding", fit: { verdict: "any-node" } },
  ];
  assert.equal(pickModel(models, null), d("2"));
  assert.equal(pickModel(models, d("1")), d("1"));
  assert.equal(pickModel(models, d("3")), d("2"));
  assert.equal(pickModel([{ digest: d("1") }], null), d("1"));
  assert.equal(pickModel([{ digest: d("3"), kind: "embedding" }], null), null);
});

test("fit chips transcribe the hub's verdict", () => {
  const cases = [
    [{ fit: { verdict: "any-node" } }, "any node", "ok"],
    [{ fit: { verdict: "single-node" }, capacity: { rung: "offloaded", cpuMoeLayers: 12, basis: { acceleratorBandwidth: "unified-host" } }, moe: { expertLayerCount: 48 } },
      "single node · experts on CPU 12/48 (est.) · unified memory", "ok"],
    [{ fit: { verdict: "any-node" }, capacity: { rung: "offloaded", cpuMoeLayers: 0, gpuLayers: 33 } }, "any node · 33 layers on GPU (est.)", "ok"],
    [{ fit: { verdict: "any-node" }, capacity: {} }, "any node", "ok"],
    [{ fit: { verdict: "sharded", memberCount: 3 } }, "sharded ×3", "ok"],
    [{ fit: { verdict: "sharded" } }, "sharded ×?", "ok"],
    [{ fit: { verdict: "needs-more-nodes", cause: "no_candidates" } }, "needs a live node", "warning"],
    [{ fit: { verdict: "needs-more-nodes", cause: "not_lan_neighbors" } }, "not on the same LAN", "warning"],
    [{ fit: { verdict: "needs-more-nodes" } }, "needs more nodes", "warning"],
    [{}, "fit unknown", ""],
    [{ kind: "embedding" }, "embedding · not something to talk to", ""],
  ];
  for (const [model, text, tone] of cases) assert.deepEqual(fitChip(model), { text, tone }, JSON.stringify(model));
});

test("model lines, the sub line and the placeholder", () => {
  assert.equal(
    modelLine({ sizeBytes: 4_700_000_000, architecture: "llama", contextLength: 8192, estimatedFootprintBytes: 5_500_000_000, moe: { expertUsedCount: 2 } }),
    "4.70 GB · llama · MoE 2/? experts · ctx 8192 · needs ~5.50 GB",
  );
  assert.equal(modelLine({}), "? GB · ? · ctx ? · needs ~? GB");
  assert.equal(modelsSubLine({ body: { models: [{}], candidateCount: 1 } }),
    "1 model registered · 1 live LAN node · fit is the planner's heuristic, advisory · never a speed figure");
  assert.match(modelsSubLine({ body: {} }), /^0 models registered · 0 live LAN nodes/);
  assert.equal(modelsRefusedLine({ httpStatus: 403, body: { code: "forbidden" } }), "models: hub answered 403 (forbidden)");
  assert.equal(modelsRefusedLine({ body: null }), "models: hub answered ? (no list)");
  assert.equal(noModelsPlaceholder({ catalogReadOk: false }), "no models on this pool yet");
  assert.match(noModelsPlaceholder({ catalogReadOk: true, installsConfigured: true }), /install one from the catalog below$/);
  assert.match(noModelsPlaceholder({ catalogReadOk: true, installsConfigured: false }), /has no install lane/);
});

test("the proposal is the largest chat model that fits one machine", () => {
  assert.match(proposalWords([]), /^No models registered on this pool yet/);
  assert.match(proposalWords([{ fit: { verdict: "sharded" } }]), /^Nothing registered fits a single machine/);
  assert.equal(
    proposalWords([
      { name: "Small", sizeBytes: 1, fit: { verdict: "any-node" } },
      { digest: d("a"), sizeBytes: 9, fit: { verdict: "single-node" } },
      { name: "Huge", kind: "embedding", sizeBytes: 99, fit: { verdict: "any-node" } },
    ]),
    "For this machine: aaaaaaaaaaaa — single node. Nothing downloads until you ask.",
  );
});

test("catalog sections follow the tiers, then the rest, then the watched models", () => {
  const { sections, watched } = catalogSections(
    [{ id: "m", tier: "mid" }, { id: "x" }, { id: "s", tier: "starter" }, { id: "s2", tier: "starter" }],
    [{ name: "w" }],
  );
  assert.deepEqual(sections.map((s) => [s.heading?.split(" — ")[0] ?? null, s.entries.map((e) => e.id)]), [
    ["Starter", ["s", "s2"]], ["Mid", ["m"]], [null, ["x"]],
  ]);
  assert.equal(watched.length, 1);
  assert.deepEqual(catalogSections([{ id: "a" }], []).sections, [{ heading: null, entries: [{ id: "a" }] }]);
});

test("catalog verdicts", () => {
  const ctx = { platform: "Linux machine", nodeId: "me", poolFacts: { machines: [{}, {}, {}], maxServingGroupMembers: 2 } };
  const cases = [
    [{ installBlock: { code: "catalog_entry_needs_newer_engine" }, fit: { verdict: "runs-on-one" } }, "needs a newer engine than this version ships"],
    [{}, "fit unknown — no pool read"],
    [{ fit: { verdict: "runs-on-one", holders: ["me"] } }, "runs on this Linux machine"],
    [{ fit: { verdict: "runs-on-one", holders: ["other"] } }, "runs on another machine in your pool"],
    [{ fit: { verdict: "runs-split", machines: 2 } }, "runs split across 2 machines · not yet measured"],
    [{ fit: { verdict: "beyond-pool", shortBytes: 9_999_999 } }, "beyond your pool by under 0.01 GB — even with its machines on one local network, and one model is shared by at most 2 of them"],
    [{ fit: { verdict: "no-storage", storageShort: ["me"] } }, "your pool holds it in memory, but this machine allows less storage than its download — raise Storage under Consent rails"],
    [{ fit: { verdict: "no-storage", storageShort: ["me", "a", "b"] } }, "your pool holds it in memory, but this machine and 2 others allow less storage than its download — raise Storage under Consent rails on each"],
    [{ fit: { verdict: "no-storage", storageShort: ["a"] } }, "your pool holds it in memory, but a machine it needs allows less storage than its download — raise Storage under Consent rails on that machine"],
    [{ fit: { verdict: "no-storage", storageShort: ["a", "b"] } }, "your pool holds it in memory, but 2 machines it needs allow less storage than its download — raise Storage under Consent rails on those machines"],
    [{ fit: { verdict: "no-storage" } }, "your pool holds it in memory, but the storage your machines allow does not place it — raise Storage under Consent rails"],
    [{ fit: { verdict: "no-lan-group" } }, "your machines would hold it together, once they have all seen each other on one local network"],
    [{ fit: { verdict: "no-machines" } }, "no machine in your pool serves models yet"],
    [{ fit: { verdict: "needs-newer-engine" } }, "needs a newer engine than this version ships"],
  ];
  for (const [entry, text] of cases) assert.equal(catalogVerdict(entry, ctx).text, text, JSON.stringify(entry));
  const beyond = { fit: { verdict: "beyond-pool", shortBytes: 10_000_000 } };
  assert.equal(catalogVerdict(beyond, { ...ctx, poolFacts: { machines: [{}] } }).text, "beyond your pool by ~0.01 GB");
  assert.equal(
    catalogVerdict(beyond, { ...ctx, poolFacts: { machines: [{}, {}], maxServingGroupMembers: 4 } }).text,
    "beyond your pool by ~0.01 GB — even with its machines on one local network",
  );
  assert.match(catalogVerdict({ fit: { verdict: "no-machines" } }, { ...ctx, platform: "PC" }).text, /^no machine here runs/);
});

test("install chips and the install button", () => {
  assert.deepEqual(installChip({ installed: true }), { text: "installed", tone: "ok" });
  assert.equal(installChip({ sizeBytes: 3_000_000_000, install: { state: "downloading", bytesReceived: 1_500_000_000 } }).text, "downloading 50%");
  assert.equal(installChip({ sizeBytes: 0, install: { state: "downloading", bytesReceived: 5 } }).text, "downloading 0%");
  assert.equal(installChip({ install: { state: "queued" } }).text, "queued on the hub");
  assert.equal(installChip({ install: { state: "verifying" } }).text, "verifying digest");
  assert.deepEqual(installChip({ install: { state: "failed" } }), { text: "failed · ?", tone: "warning" });
  assert.equal(installChip({}).text, "not installed");

  const entry = { id: "tiny", license: { name: "Apache-2.0", summary: "permissive", url: "https://l" } };
  assert.deepEqual(installButton(entry, { installsConfigured: true, busy: false }), {
    text: "install · accepts Apache-2.0", title: "permissive https://l", disabled: false,
  });
  assert.equal(installButton(entry, { installsConfigured: true, busy: true }).disabled, true);
  assert.equal(installButton(entry, { installsConfigured: false }), null);
  assert.equal(installButton({ ...entry, installed: true }, { installsConfigured: true }), null);
  assert.equal(installButton({ ...entry, install: { state: "downloading" } }, { installsConfigured: true }), null);
  assert.equal(installButton({ ...entry, installBlock: { code: "x" } }, { installsConfigured: true }), null);
});

test("what an entry needs beside what this machine and the pool have", () => {
  const have = catalogHaveLine({
    platform: "Linux machine", nodeId: "me",
    poolFacts: { machines: [{ nodeId: "me", memoryBytes: 16_000_000_000 }], memoryBytes: 16_000_000_000 },
  });
  assert.equal(have, "this Linux machine has 16.0 GB · your pool has 16.0 GB on 1 machine that serves models, busy or not");
  assert.equal(catalogHaveLine({ platform: "machine", nodeId: "x", poolFacts: null, scannedMemory: 8_000_000_000 }), "this machine has 8.00 GB");
  assert.equal(catalogHaveLine({ platform: "machine", nodeId: null, poolFacts: null, scannedMemory: 0 }), "this machine has ? GB");
  assert.equal(
    needsLine(
      { parameters: "1.5B", quantization: "Q4_K_M", kind: "embedding", sizeBytes: 1_000_000_000, fit: { needsMemoryBytes: 2_000_000_000 },
        license: { name: "MIT", acceptanceRequired: true }, installBlock: { message: "blocked here" } },
      "HAVE",
    ),
    "1.5B · Q4_K_M · embedding model, not for chat · 1.00 GB download · needs ~2.00 GB memory · HAVE · MIT (terms apply) · blocked here",
  );
  assert.equal(needsLine({ kind: "chat" }, "H"), "? · ? · ? GB download · H · ?");
});

test("catalog sub line, list words, watched rows and install outcomes", () => {
  assert.equal(
    catalogSubLine({ entries: [{ installed: true }, {}], installsConfigured: false, list: { served: "lane", curatedOn: "2025-01-01", lane: { state: "refused", code: "sig" } } }),
    "2 models by tier · 1 installed · each says what it needs beside what you have · digest-pinned · installs run on the hub machine (install lane not configured on this hub) · the list from Wendlefax's lane (2025-01-01) · a list from the lane was refused (sig), so this one stays",
  );
  assert.equal(modelListWords(null), "");
  assert.equal(modelListWords({ curatedOn: "d", lane: { state: "unreadable" } }), " · the list this version shipped (d) · the lane's list could not be read (unreadable), so this one stays");
  assert.deepEqual(watchedRow({ name: "Big", reason: "engine", tier: "image", parameters: "70B", license: { name: "X" } }), {
    name: "Big", reason: "engine", chip: "image · not offered yet", line: "70B · X (non-commercial)",
  });
  assert.equal(watchedRow({ license: { commercialUse: true } }).line, "? · ?");
  const entry = { displayName: "Tiny", license: { name: "MIT" } };
  assert.equal(installOutcomeLine(entry, { status: "fulfilled", value: { httpStatus: 202, body: { status: "queued" } } }),
    "Tiny: queued · licence MIT accepted and recorded on the hub");
  assert.equal(installOutcomeLine(entry, { status: "fulfilled", value: { httpStatus: 409, body: { code: "no_lane" } } }),
    "Tiny: no_lane · licence MIT accepted and recorded on the hub");
  assert.equal(installOutcomeLine(entry, { status: "rejected", words: "refused" }), "install: refused");
});
