import { test } from "node:test";
import assert from "node:assert/strict";

import {
  advertiseWords,
  capabilitiesWords,
  diskBenchmarkWords,
  hostBandwidthWords,
  nodeRequestWords,
  probeWords,
  queuedWords,
  rosterFailureWords,
  rosterSplit,
  skippedWords,
  viewsElsewhere,
} from "../../../ui/modules/agent/probes.js";

const ok = (value) => ({ status: "fulfilled", value });
const no = (reason) => ({ status: "rejected", reason });

const NOW = Date.parse("2025-01-01T00:10:00Z");

test("a probe's words say whether the daemon queued it", () => {
  const cases = [
    [{ queued: true }, "probe queued — runs on the daemon's tick, never on battery"],
    [{ queued: true, alreadyPending: true }, "probe queued (already pending) — runs on the daemon's tick, never on battery"],
    [{ queued: true, alreadyPending: "yes" }, "probe queued — runs on the daemon's tick, never on battery"],
    [{ queued: false, alreadyPending: true }, "not queued"],
    [{ queued: "true" }, "not queued"],
    [{ status: "refused", code: "probe_disabled" }, "not queued (probe_disabled)"],
    [{ status: "refused" }, "not queued"],
    [{ status: "ok", code: "ignored" }, "not queued"],
    [null, "not queued"],
    [[], "not queued"],
  ];
  for (const [answer, words] of cases) assert.equal(queuedWords(answer), words, JSON.stringify(answer));
  assert.equal(probeWords("host bandwidth", no("the daemon control socket is unreachable: gone")),
    "host bandwidth: the daemon control socket is unreachable: gone");
  assert.equal(probeWords("this machine", no(new Error("thrown"))), "this machine: thrown");
  assert.equal(probeWords("this machine", ok({ queued: true })),
    "this machine: probe queued — runs on the daemon's tick, never on battery");
});

test("the roster splits into the machines asked and the admitted ones not live", () => {
  const node = (id, trustState, live) => ({ id, trustState, live });
  const roster = (nodes, httpStatus = 200) => ({ httpStatus, body: { nodes }, hubUrl: "https://hub" });
  const cases = [
    ["others live and admitted are asked in roster order",
      roster([node("b", "admitted", true), node("a", "admitted", true)]), "me", ["b", "a"], 0, null],
    ["this machine is never asked, live or not",
      roster([node("me", "admitted", true), node("me2", "admitted", false)]), "me", [], 1, null],
    ["not admitted, revoked or quarantined machines are neither asked nor counted",
      roster([node("p", "pending", true), node("r", "revoked", false), node("q", "quarantined", true)]), "me", [], 0, null],
    ["live must be exactly true",
      roster([node("x", "admitted", "true"), node("y", "admitted", undefined)]), "me", [], 2, null],
    ["a node without an id cannot be asked",
      roster([{ trustState: "admitted", live: true }, null, "node"]), "me", [], 0, null],
    ["without a known node id of our own every live one is asked",
      roster([node("me", "admitted", true)]), null, ["me"], 0, null],
    ["a roster without nodes asks nobody", { httpStatus: 200, body: {} }, "me", [], 0, null],
    ["another status lists nothing and says what the hub answered",
      { httpStatus: 401, body: { code: "unauthorised", nodes: [node("a", "admitted", true)] } }, "me", [], 0,
      "roster: hub answered 401 (unauthorised)"],
    ["a missing status and code read as ? and no roster", { body: null }, "me", [], 0,
      "roster: hub answered ? (no roster)"],
  ];
  for (const [name, answer, mine, asked, skipped, problem] of cases) {
    assert.deepEqual(rosterSplit(answer, mine), { asked, skipped, problem }, name);
  }
});

test("each part of a disk test of every machine has its words", () => {
  const id = "0123456789abcdef-rest";
  const cases = [
    [ok({ httpStatus: 202, body: {}, nodeId: id }),
      "01234567: requested — relayed on its next heartbeat; its own gate and power rules decide"],
    [ok({ httpStatus: 404, body: { code: "unknown_node" } }), "01234567: the hub answered 404 (unknown_node)"],
    [ok({ httpStatus: 200 }), "01234567: the hub answered 200 (?)"],
    [ok({}), "01234567: the hub answered ? (?)"],
    [no("Command hub_node_disk_benchmark_request not found"),
      "01234567: Command hub_node_disk_benchmark_request not found"],
  ];
  for (const [settlement, words] of cases) assert.equal(nodeRequestWords(id, settlement), words);

  assert.equal(skippedWords(0), null);
  assert.equal(skippedWords(1),
    "1 admitted node not live — a request would wait for a heartbeat that is not coming; not sent");
  assert.equal(skippedWords(2),
    "2 admitted nodes not live — a request would wait for a heartbeat that is not coming; not sent");

  assert.equal(rosterFailureWords("Command hub_node_roster not found"), "roster: Command hub_node_roster not found");
  assert.equal(
    rosterFailureWords("operator_views_elsewhere: this view lives on the machine that started the pool"),
    "other machines: asked from the machine that started your pool",
  );
});

test("the operator-views refusal is known by its code and colon only", () => {
  const cases = [
    ["operator_views_elsewhere: words", true],
    [new Error("operator_views_elsewhere: words"), true],
    ["operator_views_elsewhere", false],
    [" operator_views_elsewhere: words", false],
    ["hub: operator_views_elsewhere: words", false],
    [42, false],
    [null, false],
  ];
  for (const [error, expected] of cases) assert.equal(viewsElsewhere(error), expected, String(error));
});

test("the status answer's last disk and host bandwidth figures", () => {
  const read = { benchmarkId: "zelph.disk-sequential-read/1", medianBytesPerSecond: 1_500_000_000, measuredAt: "2025-01-01T00:09:30Z" };
  const write = { benchmarkId: "zelph.disk-sequential-write/1", medianBytesPerSecond: 480_400_000, measuredAt: "2025-01-01T00:05:00Z" };
  const disk = [
    [{ diskBenchmark: [read, write] }, "read 1.50 GB/s / write 480 MB/s · measured 30s ago"],
    [{ diskBenchmark: { benchmarks: [write] } }, "read ? / write 480 MB/s · measured 5 min ago"],
    [{ diskBenchmark: [{ ...read, measuredAt: null }, { ...write, measuredAt: null }] }, "read 1.50 GB/s / write 480 MB/s"],
    [{ diskBenchmark: [{ benchmarkId: "other", medianBytesPerSecond: 1 }] }, "not measured yet"],
    [{ diskBenchmark: "soon" }, "not measured yet"],
    [{}, "not measured yet"],
    [null, "not measured yet"],
  ];
  for (const [status, words] of disk) assert.equal(diskBenchmarkWords(status, NOW), words, JSON.stringify(status));

  const host = [
    [{ hostBandwidth: { medianBytesPerSecond: 94_000_000, measuredAt: "2025-01-01T00:00:00Z" } }, "94 MB/s · measured 10 min ago"],
    [{ hostBandwidth: { bytesPerSecond: 2_000_000_000 } }, "2.00 GB/s"],
    [{ hostBandwidth: { measuredAt: "2025-01-01T00:00:00Z" } }, "not measured yet"],
    [{ hostBandwidth: 5 }, "not measured yet"],
    [null, "not measured yet"],
  ];
  for (const [status, words] of host) assert.equal(hostBandwidthWords(status, NOW), words, JSON.stringify(status));
});

test("what the daemon declares names only the facts it reports", () => {
  const cases = [
    [{ capabilities: { os: "linux", architecture: "x86_64", cpuLogicalCores: 8, memoryBytes: 16e9, storageAvailableBytes: 250e9, accelerators: [{}] } },
      "linux x86_64 · 8 cores · 16.0 GB memory · 250 GB free · 1 accelerator"],
    [{ capabilities: { memoryBytes: 8e9, accelerators: [] } }, "8.00 GB memory · 0 accelerators"],
    [{ capabilities: { cpuLogicalCores: "8" } }, "the daemon has not declared this machine's capabilities yet"],
    [{ capabilities: [] }, "the daemon has not declared this machine's capabilities yet"],
    [null, "the daemon has not declared this machine's capabilities yet"],
  ];
  for (const [status, words] of cases) assert.equal(capabilitiesWords(status), words);
});

test("an advertisement is a success or a failure, and a refusal is a failure", () => {
  const cases = [
    [ok({ status: "ok" }), "advertised — the pool has this machine's declared capabilities"],
    [ok(null), "advertised — the pool has this machine's declared capabilities"],
    [ok({ status: "refused", code: "not_joined" }), "advertise: the daemon refused (not_joined)"],
    [ok({ status: "error" }), "advertise: the daemon refused (error)"],
    [no("the daemon control socket is unreachable: gone"), "advertise: the daemon control socket is unreachable: gone"],
  ];
  for (const [settlement, words] of cases) assert.equal(advertiseWords(settlement), words);
});
