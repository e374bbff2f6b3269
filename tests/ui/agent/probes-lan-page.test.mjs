// My machine's probes and the Network section's LAN view on the page's real markup
// (ui/index.html), started with a scripted native side and a manual clock: "Test all disks"
// across the roster, "Test host bandwidth", "Confirm & advertise", the LAN view and its reads,
// and "Test bandwidth" with the peer it picks. Hub commands the native side does not answer
// reject as the native side does: "Command … not found".

import { test } from "node:test";
import assert from "node:assert/strict";

import { drain, startOnMarkup } from "../support/page-harness.mjs";


const ME = "11111111-0000-4000-8000-000000000001";
const LIVE = "22222222-0000-4000-8000-000000000002";
const ASLEEP = "33333333-0000-4000-8000-000000000003";
const REVOKED = "44444444-0000-4000-8000-000000000004";

const STATUS = Object.freeze({
  status: "ok",
  nodeId: ME,
  eligibility: "eligible",
  policyStatus: "loaded",
  policy: { enabled: true, revision: "r1" },
  policyTarget: { nodeId: ME, socketPath: "/run/agent.sock" },
  diskBenchmark: [
    { benchmarkId: "zelph.disk-sequential-read/1", medianBytesPerSecond: 2_100_000_000, measuredAt: "2024-12-31T23:58:00Z" },
    { benchmarkId: "zelph.disk-sequential-write/1", medianBytesPerSecond: 900_000_000, measuredAt: "2024-12-31T23:58:00Z" },
  ],
  hostBandwidth: { medianBytesPerSecond: 118_000_000, measuredAt: "2024-12-31T23:59:30Z" },
  capabilities: { os: "linux", cpuLogicalCores: 8, memoryBytes: 16e9 },
});

const ROSTER = Object.freeze({
  httpStatus: 200,
  hubUrl: "https://hub.example:8443/",
  body: {
    nodes: [
      { id: ME, trustState: "admitted", live: true },
      { id: LIVE, trustState: "admitted", live: true },
      { id: ASLEEP, trustState: "admitted", live: false },
      { id: REVOKED, trustState: "revoked", live: true },
    ],
  },
});

const PEER_A = "a".repeat(64);
const PEER_B = "b".repeat(64);
const MESH_PEER = "c".repeat(64);

const lanAnswer = (lan) => ({ status: "ok", lan });

function start(answers = {}) {
  const page = startOnMarkup({
    readiness_read: { status: "ok", readiness: { verdict: "ready" } },
    control_status: STATUS,
    control_lan_status: lanAnswer({ enabled: false, peers: [] }),
    ...answers,
  });
  // A press lets the chain of calls it starts run to its end.
  const press = async (id) => {
    page.byId(id).click();
    for (let i = 0; i < 5; i += 1) await drain();
  };
  return { ...page, press };
}

test("the status answer's last figures and declared facts are shown under My machine", async () => {
  const { started, text } = start();
  await started.settled;
  assert.equal(text("probe-disk-result"), "read 2.10 GB/s / write 900 MB/s · measured 2 min ago");
  assert.equal(text("probe-host-result"), "118 MB/s · measured 30s ago");
  assert.equal(text("probe-capabilities"), "linux · 8 cores · 16.0 GB memory");
});

test("Test all disks asks this machine, then each other live admitted machine, and counts the asleep", async () => {
  const { started, clock, named, text, press, doc } = start({
    control_disk_benchmark: { status: "ok", queued: true, alreadyPending: true },
    hub_node_roster: ROSTER,
    hub_node_disk_benchmark_request: (payload) => ({ httpStatus: 202, body: {}, nodeId: payload.nodeId }),
  });
  await started.settled;
  // The roster panel reads the roster once at start.
  const atStart = named("hub_node_roster").length;
  await press("probe-disks-button");
  assert.deepEqual(named("control_disk_benchmark").map((c) => c.payload), [undefined]);
  assert.deepEqual(named("hub_node_disk_benchmark_request").map((c) => c.payload), [{ nodeId: LIVE }]);
  assert.equal(
    text("probe-disks-outcome"),
    "this machine: probe queued (already pending) — runs on the daemon's tick, never on battery · " +
      "22222222: requested — relayed on its next heartbeat; its own gate and power rules decide · " +
      "1 admitted node not live — a request would wait for a heartbeat that is not coming; not sent",
  );
  assert.equal(doc.getElementById("probe-disks-button").disabled, false);
  assert.equal(named("hub_node_roster").length, atStart + 1);
  await clock.advance(4_999);
  assert.equal(named("hub_node_roster").length, atStart + 1);
  await clock.advance(1);
  assert.equal(named("hub_node_roster").length, atStart + 2, "the roster is read again 5 s later");
});

test("Test all disks with an unreadable roster still probes this machine and shows the roster's error", async () => {
  const { started, clock, named, text, press } = start({ control_disk_benchmark: { status: "ok", queued: true } });
  await started.settled;
  const atStart = named("hub_node_roster").length;
  await press("probe-disks-button");
  assert.equal(named("control_disk_benchmark").length, 1);
  assert.equal(named("hub_node_disk_benchmark_request").length, 0);
  assert.equal(
    text("probe-disks-outcome"),
    "this machine: probe queued — runs on the daemon's tick, never on battery · " +
      "roster: Command hub_node_roster not found",
  );
  await clock.advance(5_000);
  assert.equal(named("hub_node_roster").length, atStart + 2);
});

test("Test host bandwidth and Confirm & advertise say their outcome; advertising reads the status and roster 4 s later", async () => {
  const { started, clock, named, text, press, calls } = start({
    control_host_bandwidth_benchmark: { status: "refused", code: "probe_disabled" },
    control_advertise: new Error("the daemon control socket is unreachable: Connection refused"),
  });
  await started.settled;
  await press("probe-host-button");
  assert.equal(text("probe-host-outcome"), "host bandwidth: not queued (probe_disabled)");
  await press("advertise-button");
  assert.equal(
    text("advertise-outcome"),
    "advertise: the daemon control socket is unreachable: Connection refused",
  );
  const statusReads = named("control_status").length;
  await clock.advance(3_999);
  assert.equal(named("control_status").length, statusReads + 1, "only the 3 s periodic read so far");
  assert.equal(named("hub_node_roster").length, 1, "only the start-up read so far");
  const before = calls.length;
  await clock.advance(1);
  // The Vistrel tile's playback reading runs every second beside them.
  const after = calls.slice(before).map((c) => c.command).filter((c) => c !== "vistrel_playback");
  assert.deepEqual(after, ["control_status", "hub_node_roster"], "the status, then the roster");
});

test("the LAN view is read at start and every 20 s, draws its rows, and says when the daemon is unreachable", async () => {
  const answers = [
    lanAnswer({
      enabled: true,
      note: "sharing models and files here",
      mesh: { enabled: true, peers: [MESH_PEER] },
      peers: [{ endpointId: PEER_A, resolved: false }, { endpointId: PEER_B, resolved: true }],
    }),
    new Error("the daemon control socket is unreachable: No such file or directory"),
  ];
  const { started, clock, named, text, rows, doc } = start({ control_lan_status: () => answers.shift() ?? answers[0] });
  await started.settled;
  assert.equal(named("control_lan_status").length, 1);
  assert.equal(text("lan-summary"), "LAN sharing on · 2 peers");
  assert.equal(text("lan-note"), "sharing models and files here");
  assert.equal(doc.getElementById("lan-note").hidden, false);
  assert.equal(text("lan-mesh"), "pool mesh on · 1 peer");
  assert.deepEqual(rows("lan-peer-rows"), [`${PEER_A}not resolved`, `${PEER_B}resolved`]);
  assert.deepEqual(rows("lan-mesh-rows"), [MESH_PEER]);

  await clock.advance(19_999);
  assert.equal(named("control_lan_status").length, 1);
  await clock.advance(1);
  assert.equal(named("control_lan_status").length, 2);
  assert.equal(
    text("lan-summary"),
    "LAN: the daemon is unreachable — the daemon control socket is unreachable: No such file or directory",
  );
  assert.equal(doc.getElementById("lan-note").hidden, true);
  const empty = doc.getElementById("lan-peer-rows").children;
  assert.equal(empty.length, 1);
  assert.equal(empty[0].className, "sub");
  assert.equal(empty[0].textContent, "no peers: the daemon did not answer");
});

test("Test bandwidth measures the hub, then the resolved LAN peer, and reads the LAN view at 6 s and 15 s", async () => {
  const { started, clock, named, text, press, rows } = start({
    control_lan_status: lanAnswer({
      enabled: true,
      mesh: { enabled: true, peers: [MESH_PEER] },
      peers: [{ endpointId: PEER_A, resolved: false }, { endpointId: PEER_B, resolved: true }],
    }),
    control_lan_bandwidth_test: { status: "ok", queued: true },
  });
  await started.settled;
  const at = clock.now;
  await press("bandwidth-test-button");
  assert.deepEqual(named("hub_bandwidth_probe").map((c) => c.payload), [{ bytes: 8_388_608 }]);
  assert.deepEqual(named("control_lan_bandwidth_test").map((c) => c.payload), [{ peerEndpointId: PEER_B }]);
  assert.equal(named("control_mesh_bandwidth_test").length, 0);
  assert.equal(
    text("bandwidth-outcome"),
    "hub: Command hub_bandwidth_probe not found · this machine ⇄ LAN peer bbbbbbbb…: " +
      "test queued — the LAN view is read again in 6 s and 15 s",
  );
  assert.deepEqual(rows("bw-rows"), [
    "this machine ⇄ hubCommand hub_bandwidth_probe not found",
    "this machine ⇄ LAN peer bbbbbbbb…test queued — the LAN view is read again in 6 s and 15 s",
  ]);

  await clock.advance(20_000);
  const reads = named("control_lan_status").map((c) => c.at - at);
  assert.deepEqual(reads, [0, 6_000, 15_000, 20_000], "start, the two follow-ups, then the 20 s read");
});

test("Test bandwidth falls back to the mesh's first peer and reads nothing more when the daemon did not queue", async () => {
  const { started, clock, named, text, press, doc } = start({
    control_lan_status: lanAnswer({
      enabled: false,
      mesh: { enabled: true, peers: [MESH_PEER, PEER_A] },
      peers: [{ endpointId: PEER_B, resolved: true }],
    }),
    hub_bandwidth_probe: { httpStatus: 200, bytesPerSecond: 1_250_000_000, bytes: 8_388_608 },
    control_mesh_bandwidth_test: { status: "refused", code: "mesh_busy" },
  });
  await started.settled;
  await press("bandwidth-test-button");
  assert.equal(named("control_lan_bandwidth_test").length, 0);
  assert.deepEqual(named("control_mesh_bandwidth_test").map((c) => c.payload), [{ peerEndpointId: MESH_PEER }]);
  assert.equal(text("bandwidth-outcome"), "hub: 1.25 GB/s · this machine ⇄ mesh peer cccccccc…: not queued (mesh_busy)");
  const fill = doc.getElementById("bw-rows").children[0].querySelector(".bw-fill");
  assert.equal(fill.style.width, "100.0%");
  await clock.advance(19_999);
  assert.equal(named("control_lan_status").length, 1);
});

test("Test bandwidth with no peer to measure still reports the hub", async () => {
  const { started, named, text, press } = start({
    hub_bandwidth_probe: { httpStatus: 200, bytesPerSecond: 250_000_000 },
  });
  await started.settled;
  await press("bandwidth-test-button");
  assert.equal(named("control_lan_bandwidth_test").length + named("control_mesh_bandwidth_test").length, 0);
  assert.equal(
    text("bandwidth-outcome"),
    "hub: 250 MB/s · peers: none to measure — sharing here has no resolved peer and the pool mesh has none",
  );
});
