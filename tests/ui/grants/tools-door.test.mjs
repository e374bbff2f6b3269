// The Tools panel's lines, choices and outcomes from the daemon's tool view.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  callerOptions,
  doorLine,
  grantLine,
  grantOutcome,
  labelOutcome,
  machineLine,
  offerLine,
  revokeOutcome,
  runningLine,
  splitCaller,
  toolOptions,
} from "../../../ui/modules/grants/tools-door.js";

test("the door line follows pause, a broken tools.json, then the counts", () => {
  assert.equal(doorLine(undefined), "reading…");
  assert.equal(doorLine({ paused: "stopped by you" }), "paused (stopped by you)");
  assert.equal(doorLine({ config: { valid: false, code: "bad_json" } }),
    "tools.json is not usable — bad_json; no tool is offered or run until it is fixed");
  assert.equal(doorLine({ config: { valid: true }, offers: [{}, {}], grants: [{}, { revokedAt: "t" }], inFlight: [] }),
    "open · 2 offered · 1 granted · 0 running");
  assert.equal(machineLine({ deviceLabel: "n1", labelDeclared: false }), "n1 (this device's id — set a label below)");
  assert.equal(machineLine({ deviceLabel: "kitchen", labelDeclared: true }), "kitchen");
  assert.equal(machineLine({}), "—");
});

test("offers, choices and the lines of grants and running calls", () => {
  assert.equal(offerLine({ routerName: "kitchen__say", kind: "program", digest: "d1", destructive: true, preview: false, timeoutSeconds: 30 }),
    "kitchen__say · program · d1 · destructive, no preview possible · 30 s");
  assert.equal(offerLine({ routerName: "r", kind: "k", digest: "d", destructive: false }), "r · k · d · ? s");
  assert.deepEqual(toolOptions({ offers: [] }), [{ value: "", label: "no tool declared in tools.json yet" }]);
  assert.deepEqual(toolOptions({ offers: [{ name: "rm", destructive: true }] }), [{ value: "rm", label: "rm (destructive)" }]);
  const callers = callerOptions("n1", [{ botId: "b1", name: "Helper" }, { botId: "b2", revokedAt: "t" }, { botId: "b3" }]);
  assert.deepEqual(callers.map((c) => c.value), ["device:n1", "bot:b1", "bot:b3"]);
  assert.equal(callers[2].label, 'bot "b3"');
  assert.deepEqual(splitCaller("device:n1:x"), { kind: "device", id: "n1:x" });
  assert.equal(splitCaller("device:"), null);
  assert.equal(grantLine({ tool: { name: "say" }, caller: { kind: "device", id: "0123456789ab" }, perMinute: 6, perDay: 100, origins: ["a", "b"], grantedAt: "t0" }, []),
    "granted: say → the agent door of device 01234567 · 6 a minute, 100 a day · a + b · since t0");
  assert.equal(grantLine({ tool: { name: "say" }, caller: { kind: "bot", id: "b1" } }, [{ botId: "b1", name: "Helper" }]),
    "granted: say → bot Helper · ? a minute, ? a day · ? · since ?");
  assert.equal(runningLine({ tool: "say", preview: true, caller: "bot", startedAt: "t" }), "running: say (preview) for bot · since t");
});

test("the outcomes of the panel's requests", () => {
  assert.equal(labelOutcome({ status: "ok" }, "kitchen"), "label set — tools here are named kitchen__…");
  assert.equal(labelOutcome({ status: "refused", cause: "No." }, "k"), "No.");
  assert.equal(grantOutcome({ status: "ok" }), "granted — the caller may run this tool here until you revoke it");
  assert.equal(revokeOutcome({ status: "ok", inFlightKilled: 2 }), "revoked — the next call is refused; 2 running call killed");
  assert.equal(revokeOutcome({ status: "ok", inFlightKilled: 0 }), "revoked — the next call is refused");
});
