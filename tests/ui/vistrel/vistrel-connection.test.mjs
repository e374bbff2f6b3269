// The Vistrel section's Pool connection: its status lines, its buttons, and one connection
// action at a time with answers that arrive for an older page state discarded.
import { test } from "node:test";
import assert from "node:assert/strict";

import {
  VISTREL_LINES,
  createVistrelConnection,
  disconnectDisabled,
  requestDisabled,
  vistrelConnectionLine,
} from "../../../ui/modules/vistrel/vistrel-connection.js";
import { createActionEpoch } from "../../../ui/modules/common/polling.js";

const held = (currentRegistry) => ({ phase: "connected", custody: { held: true, currentRegistry } });

test("the status line follows the view, with its refusal after it", () => {
  const cases = [
    [held(true), VISTREL_LINES.confirmed],
    [held(null), VISTREL_LINES.held],
    [{ phase: "pending", custody: { held: false } }, VISTREL_LINES.waiting],
    [{ phase: "idle", custody: { held: false } }, VISTREL_LINES.off],
    [{ phase: "idle", custody: { held: false }, refusal: { code: "app_gateway_not_running", cause: "the discovery file is absent" } },
      `${VISTREL_LINES.unknown} (app_gateway_not_running · the discovery file is absent)`],
    [{ phase: "denied", custody: { held: false }, refusal: { code: "app_connect_denied" } },
      `${VISTREL_LINES.unknown} (app_connect_denied)`],
    [{ ...held(null), refusal: "vistrel_app_control_unavailable" },
      `${VISTREL_LINES.held} (vistrel_app_control_unavailable)`],
  ];
  for (const [view, line] of cases) assert.equal(vistrelConnectionLine(view), line);
});

test("the buttons follow the view and the busy mark", () => {
  assert.equal(requestDisabled(false, { phase: "idle", custody: { held: false } }), false);
  assert.equal(requestDisabled(true, { phase: "idle", custody: { held: false } }), true);
  assert.equal(requestDisabled(false, held(true)), true);
  assert.equal(requestDisabled(false, { phase: "polling", custody: { held: false } }), true);
  assert.equal(disconnectDisabled(false, { phase: "pending", custody: { held: false } }), false);
  assert.equal(disconnectDisabled(false, held(null)), false);
  assert.equal(disconnectDisabled(false, { phase: "revoked", custody: { held: false } }), true);
  assert.equal(disconnectDisabled(true, held(true)), true);
});

function harness(answers) {
  const epoch = createActionEpoch();
  const told = [];
  let identity = ["pool-1"];
  let refreshed = 0;
  const pending = [];
  const connection = createVistrelConnection({
    invoke: (command) => new Promise((resolve, reject) => pending.push({ command, resolve, reject })),
    epoch,
    identity: () => identity,
    confirmed: (flag) => told.push(flag),
    refreshStatus: () => { refreshed += 1; },
    render: () => {},
  });
  return { connection, epoch, told, pending, moveIdentity: () => { identity = ["pool-2"]; },
    refreshed: () => refreshed, answers };
}

test("one action at a time; a settled request confirms and reads the status again", async () => {
  const h = harness();
  const first = h.connection.action("vistrel_app_request");
  assert.deepEqual(await h.connection.action("vistrel_app_poll"), { outcome: "busy" });
  h.pending[0].resolve(held(true));
  const result = await first;
  assert.equal(result.outcome, "settled");
  assert.deepEqual(h.told, [true]);
  assert.equal(h.refreshed(), 1);
  assert.equal(h.connection.busy(), false);
});

test("an answer for an older identity is cancelled and clears the view", async () => {
  const h = harness();
  const poll = h.connection.action("vistrel_app_poll");
  h.moveIdentity();
  h.pending[0].resolve(held(true));
  assert.deepEqual(await poll, { outcome: "cancelled" });
  assert.equal(h.connection.view(), null);
  assert.deepEqual(h.told, [false]);
});

test("an error keeps the view unconfirmed with the error as its refusal", async () => {
  const h = harness();
  const disconnect = h.connection.action("vistrel_app_disconnect");
  h.pending[0].reject("vistrel_app_control_unavailable");
  assert.deepEqual(await disconnect, { outcome: "unavailable" });
  assert.equal(h.connection.view().refusal, "vistrel_app_control_unavailable");
  assert.equal(h.connection.view().custody.currentRegistry, false);
  assert.deepEqual(h.told, [false, false]);

  // A rejection that is an error object (the page without its bridge) gives its words alone.
  const request = h.connection.action("vistrel_app_request");
  h.pending[1].reject(new Error("the shell bridge is unavailable"));
  assert.deepEqual(await request, { outcome: "unavailable" });
  assert.equal(h.connection.view().refusal, "the shell bridge is unavailable");
});
