// The Add a device nearby card on the page's real markup: shown where this machine holds its
// pool's hub, Show six digits with its starting words and the digits, the 2 s readings while
// the answer is live (and none once it is not), Stop, and the rows of devices that joined.

import { test } from "node:test";
import assert from "node:assert/strict";

import { startOnMarkup } from "../support/page-harness.mjs";

const NODE = "5c1d2e3f-4a5b-4c6d-8e7f-90a1b2c3d4e5";
const HOSTING = {
  digits: "042917", expiresAt: null, failedAttempts: 1, failureBudget: 5, status: "hosting", words: null,
};
const STATE = { ...HOSTING, joinedSince: [], lookingForJoin: false, rosterError: null };
const DELIVERED = {
  ...STATE, digits: null, status: "delivered", lookingForJoin: true,
  joinedSince: [{ deviceWord: "5c1d2e3f", nodeId: NODE, removableForSeconds: 59 }],
};
const DONE = { ...DELIVERED, lookingForJoin: false, joinedSince: [] };

test("the card stays hidden unless this machine holds its pool's hub", async () => {
  const page = startOnMarkup();
  await page.started.settled;
  await page.clock.flush();
  assert.equal(page.byId("nearby-card").hidden, true);
});

test("six digits are shown, read every 2 s while live, and the device that joined is listed", async () => {
  let release;
  const page = startOnMarkup({
    hub_pool_record: { isHub: true },
    nearby_host_start: () => new Promise((resolve) => { release = () => resolve(HOSTING); }),
    nearby_host_state: [STATE, DELIVERED, DONE],
  });
  const { started, clock, byId, text, named, press } = page;
  await started.settled;
  await clock.flush();
  assert.equal(byId("nearby-card").hidden, false);
  assert.equal(byId("nearby-show-button").hidden, false);
  assert.equal(byId("nearby-stop-button").hidden, true);
  assert.equal(byId("nearby-digits").hidden, true);

  await press("nearby-show-button");
  assert.equal(text("nearby-sentence"), "starting — drawing six digits…");
  assert.equal(byId("nearby-show-button").disabled, true);
  release();
  await clock.flush();
  assert.equal(byId("nearby-show-button").disabled, false);
  assert.equal(text("nearby-digits"), "042 917");
  assert.equal(byId("nearby-digits").hidden, false);
  assert.equal(byId("nearby-show-button").hidden, true);
  assert.equal(byId("nearby-stop-button").hidden, false);
  assert.equal(
    text("nearby-sentence"),
    "Type these into Join a pool on the other device. 1 wrong try so far; at 5 the digits stop working.",
  );

  // The readings: one 2 s after each settled, none before.
  assert.equal(named("nearby_host_state").length, 0);
  await clock.advance(1_999);
  assert.equal(named("nearby_host_state").length, 0);
  await clock.advance(1);
  assert.equal(named("nearby_host_state").length, 1);
  await clock.advance(2_000);
  assert.equal(named("nearby_host_state").length, 2);
  assert.equal(text("nearby-sentence"), "Joined since these digits were shown:");
  assert.equal(byId("nearby-joined").hidden, false);
  assert.deepEqual(page.rows("nearby-joined"), ["device 5c1d2e3fRemove (59 s)"]);
  assert.equal(started.sealedRemoval.record.offered(NODE), true);

  // Once the answer is no longer live the card stops asking.
  await clock.advance(2_000);
  assert.equal(named("nearby_host_state").length, 3);
  assert.equal(byId("nearby-joined").hidden, true);
  await clock.advance(10_000);
  assert.equal(named("nearby_host_state").length, 3);
});

test("Stop shows the stopped host; a refused start shows its words and no digits", async () => {
  const STOPPED = { ...STATE, digits: null, status: "stopped" };
  let current = STATE;
  const page = startOnMarkup({
    hub_pool_record: { isHub: true },
    nearby_host_start: [HOSTING, new Error("six digits are already showing; stop them first")],
    nearby_host_state: () => current,
    nearby_host_stop: () => {
      current = STOPPED;
      return STOPPED;
    },
  });
  const { started, clock, byId, text, named, press } = page;
  await started.settled;
  await clock.flush();
  await press("nearby-show-button");
  await press("nearby-stop-button");
  assert.equal(named("nearby_host_stop").length, 1);
  assert.equal(text("nearby-sentence"), "Stopped: those digits no longer work.");
  assert.equal(byId("nearby-digits").hidden, true);
  assert.equal(byId("nearby-stop-button").hidden, true);
  assert.equal(byId("nearby-show-button").hidden, false);
  // The reading scheduled while the digits showed still comes, and finds the host stopped.
  await clock.advance(2_000);
  assert.equal(named("nearby_host_state").length, 1);
  assert.equal(text("nearby-sentence"), "Stopped: those digits no longer work.");

  await press("nearby-show-button");
  assert.equal(text("nearby-sentence"), "six digits are already showing; stop them first");
  assert.equal(byId("nearby-digits").hidden, true);
  const reads = named("nearby_host_state").length;
  await clock.advance(10_000);
  assert.equal(named("nearby_host_state").length, reads, "a refused start is not read");
});
