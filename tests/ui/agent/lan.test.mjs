import { test } from "node:test";
import assert from "node:assert/strict";

import {
  hubProbeRow,
  lanOf,
  lanView,
  measureOutcomeLine,
  measureTarget,
  peerTestOutcome,
} from "../../../ui/modules/agent/lan.js";

const ok = (value) => ({ status: "fulfilled", value });
const no = (reason) => ({ status: "rejected", reason });

const A = "a".repeat(64);
const B = "b".repeat(64);
const C = "C".repeat(64);

test("the LAN view's lines for each state of its reading", () => {
  const lan = {
    enabled: true,
    note: "sharing with 2 computers here",
    mesh: { enabled: false, peers: [C] },
    peers: [{ endpointId: A, resolved: false }, { endpointId: B, resolved: true }, { resolved: true }],
  };
  assert.deepEqual(lanView({ kind: "taken", answer: { status: "ok", lan } }), {
    summary: "LAN sharing on · 3 peers",
    note: "sharing with 2 computers here",
    mesh: "pool mesh off · 1 peer",
    peers: [
      { endpoint: A, state: "not resolved" },
      { endpoint: B, state: "resolved" },
      { endpoint: "?", state: "resolved" },
    ],
    peersEmpty: "no LAN peers seen yet",
    meshPeers: [{ endpoint: C }],
    meshPeersEmpty: "no mesh peers",
  });

  const cases = [
    [{ kind: "taken", answer: { lan: { enabled: false, peers: [] } } },
      { summary: "LAN sharing off · 0 peers", note: "", mesh: "pool mesh off · 0 peers", peers: 0 }],
    [{ kind: "taken", answer: { lan: { enabled: true, mesh: { enabled: true, peers: [{ endpointId: A }, 7] } } } },
      { summary: "LAN sharing on · 0 peers", note: "", mesh: "pool mesh on · 1 peer", peers: 0 }],
    [{ kind: "taken", answer: { lan: { mesh: true, note: 5, peers: "none" } } },
      { summary: "LAN sharing off · 0 peers", note: "", mesh: "pool mesh on · 0 peers", peers: 0 }],
    [{ kind: "taken", answer: { status: "refused", code: "unknown_control_verb" } },
      { summary: "LAN: the daemon refused the LAN read (unknown_control_verb)", note: "", mesh: "mesh: unknown", peers: 0 }],
    [{ kind: "taken", answer: { status: "ok", lanEnabled: true } },
      { summary: "LAN: the daemon sent no LAN view", note: "", mesh: "mesh: unknown", peers: 0 }],
    [{ kind: "unreachable", error: "the daemon control socket is unreachable: No such file" },
      { summary: "LAN: the daemon is unreachable — the daemon control socket is unreachable: No such file",
        note: "", mesh: "mesh: unknown while the daemon is unreachable", peers: 0 }],
    [{ kind: "unread" }, { summary: "LAN: not read yet", note: "", mesh: "mesh: not read yet", peers: 0 }],
  ];
  for (const [state, expected] of cases) {
    const view = lanView(state);
    assert.deepEqual(
      { summary: view.summary, note: view.note, mesh: view.mesh, peers: view.peers.length },
      expected,
      JSON.stringify(state),
    );
    assert.ok(view.peersEmpty.length > 0 && view.meshPeersEmpty.length > 0);
  }
});

test("the peer a test measures: a resolved LAN peer while sharing is on, else the mesh's first", () => {
  const lanPeer = { kind: "lan", command: "control_lan_bandwidth_test", peerEndpointId: B };
  const meshPeer = (id) => ({ kind: "mesh", command: "control_mesh_bandwidth_test", peerEndpointId: id });
  const peers = [{ endpointId: A, resolved: false }, { endpointId: B, resolved: true }];
  const mesh = { enabled: true, peers: [C, A] };
  const cases = [
    ["sharing on with a resolved peer", { enabled: true, peers, mesh }, lanPeer],
    ["sharing off: the mesh's first peer", { enabled: false, peers, mesh }, meshPeer(C)],
    ["sharing on but nobody resolved", { enabled: true, peers: [peers[0]], mesh }, meshPeer(C)],
    ["a resolved peer without an id is passed over", { enabled: true, peers: [{ resolved: true }], mesh }, meshPeer(C)],
    ["mesh peers listed as objects", { mesh: { enabled: true, peers: [{ endpointId: A }] } }, meshPeer(A)],
    ["the mesh's first peer that has an id", { mesh: { enabled: true, peers: [{}, B] } }, meshPeer(B)],
    ["mesh off with peers", { enabled: false, peers, mesh: { enabled: false, peers: [C] } }, null],
    ["mesh on without peers", { enabled: false, mesh: { enabled: true, peers: [] } }, null],
    ["mesh said as true names no peer", { mesh: true }, null],
    ["no LAN view", null, null],
  ];
  for (const [name, lan, expected] of cases) assert.deepEqual(measureTarget(lan), expected, name);
  assert.deepEqual(lanOf({ lan: { enabled: true } }), { enabled: true });
  assert.equal(lanOf({ lan: [] }), null);
  assert.equal(lanOf(null), null);
});

test("the hub probe's row: a rate with its bar, or a note with an empty bar", () => {
  const label = "this machine ⇄ hub";
  const cases = [
    [ok({ httpStatus: 200, bytesPerSecond: 250_000_000, bytes: 8388608 }), { label, value: "250 MB/s", fraction: 0.25 }],
    [ok({ httpStatus: 200, bytesPerSecond: 3_000_000_000 }), { label, value: "3.00 GB/s", fraction: 3 }],
    [ok({ httpStatus: 200 }), { label, value: "?", fraction: null }],
    [ok({ httpStatus: 403, bytes: 0 }), { label, value: "hub answered 403", fraction: null }],
    [ok({}), { label, value: "hub answered ?", fraction: null }],
    [no("Command hub_bandwidth_probe not found"), { label, value: "Command hub_bandwidth_probe not found", fraction: null }],
    [no("operator_views_elsewhere: this view lives on the machine that started the pool"),
      { label, value: "measured on the machine that started your pool", fraction: null }],
  ];
  for (const [settlement, row] of cases) assert.deepEqual(hubProbeRow(settlement), row);
});

test("the peer test's outcome and the line it ends with", () => {
  const target = { kind: "lan", command: "control_lan_bandwidth_test", peerEndpointId: B };
  const cases = [
    [ok({ status: "ok", queued: true }), { queued: true, words: "test queued — the LAN view is read again in 6 s and 15 s" }],
    [ok({ queued: true, alreadyPending: true }),
      { queued: true, words: "test queued (already pending) — the LAN view is read again in 6 s and 15 s" }],
    [ok({ status: "ok", queued: false }), { queued: false, words: "not queued" }],
    [ok({ status: "refused", code: "peer_unknown" }), { queued: false, words: "not queued (peer_unknown)" }],
    [no("the peer endpoint id is not a 64-hex endpoint id"),
      { queued: false, words: "the peer endpoint id is not a 64-hex endpoint id" }],
  ];
  for (const [settlement, outcome] of cases) assert.deepEqual(peerTestOutcome(target, settlement), outcome);

  const hub = { value: "Command hub_bandwidth_probe not found" };
  assert.equal(
    measureOutcomeLine(hub, target, { words: "not queued" }),
    "hub: Command hub_bandwidth_probe not found · this machine ⇄ LAN peer bbbbbbbb…: not queued",
  );
  assert.equal(
    measureOutcomeLine({ value: "1.20 GB/s" }, { ...target, kind: "mesh", peerEndpointId: C }, { words: "not queued" }),
    "hub: 1.20 GB/s · this machine ⇄ mesh peer CCCCCCCC…: not queued",
  );
  assert.equal(
    measureOutcomeLine({ value: "hub answered 403" }, null, null),
    "hub: hub answered 403 · peers: none to measure — sharing here has no resolved peer and the pool mesh has none",
  );
});
