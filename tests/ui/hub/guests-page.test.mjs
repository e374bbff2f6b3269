// The owner's guest panels on the page's real markup: minting an invitation shows the code
// once and never in the outcome; the list draws pending and admitted guests; Admit sends the
// node and reads the list again; a joined device sees where the view lives.

import { test } from "node:test";
import assert from "node:assert/strict";

import { GUESTS_PANEL_IDS as ids } from "../../../ui/modules/hub/guests-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";

const ELSEWHERE =
  "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential";
const PENDING = "7a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";

function guestsAnswer(guests) {
  return { httpStatus: 200, hubUrl: "https://atlas.local:8443/", body: { guests } };
}

async function start(answers = {}) {
  const page = startOnMarkup({
    guests_list: guestsAnswer([
      { nodeId: PENDING, deviceWord: "otter", guestProfile: { label: "Mira" }, pending: true },
      { nodeId: "b", deviceWord: "maple", live: true, trustState: "admitted" },
      { nodeId: "c", trustState: "revoked" },
    ]),
    guest_serving_read: { httpStatus: 200, body: { servingSet: "consenting-guests", requestCeilingPercent: 40 } },
    ...answers,
  });
  await page.clock.flush();
  return page;
}

test("an invitation sends 900 s and the switches, shows the code once and lists the guests", async () => {
  const page = await start({
    guest_invitation_new: { joinCode: "ZJ-SECRET-CODE", expiresAt: "2026-12-17T16:15:00Z" },
  });
  page.byId(ids.tierNative).checked = true;
  page.byId(ids.label).value = "  Mira ";
  await page.press(ids.invite);
  assert.deepEqual(page.named("guest_invitation_new").map((c) => c.payload), [{
    expiresInSeconds: 900,
    tiers: { wasmBatch: false, shardHosting: false, native: true, serving: false },
    label: "Mira",
  }]);
  assert.equal(page.text(ids.code), "ZJ-SECRET-CODE");
  assert.equal(page.byId(ids.shown).hidden, false);
  assert.ok(!page.text(ids.inviteOutcome).includes("ZJ-SECRET-CODE"));
  assert.deepEqual(page.rows(ids.pendingRows), ["Mira · device word otter · waiting for your tap AdmitRefuse"]);
  assert.deepEqual(page.rows(ids.admittedRows), ["a guest · device word maple · live · admitted Revoke"]);
  assert.equal(page.text(ids.outcome), "1 pending · 1 admitted · 1 revoked");
  assert.equal(page.text(ids.servingOutcome), "in force: consenting-guests · ceiling 40%");
  assert.equal(page.byId(ids.ceiling).value, "40");

  await page.press(ids.done);
  assert.equal(page.text(ids.code), "");
  assert.equal(page.byId(ids.shown).hidden, true);
  assert.equal(page.text(ids.inviteOutcome), "the code is gone from this screen");
});

test("Admit sends the node id, says the hub's word and reads the list again", async () => {
  const page = await start({ guest_admit: { httpStatus: 202, body: {}, nodeId: PENDING } });
  await page.press(ids.refresh);
  const before = page.named("guests_list").length;
  page.byId(ids.pendingRows).querySelector("button.primary").click();
  await page.clock.flush();
  assert.deepEqual(page.named("guest_admit").map((c) => c.payload), [{ nodeId: PENDING }]);
  assert.equal(page.named("guests_list").length, before + 1);
});

test("a device that joined the pool is told where the view lives and where the act is done", async () => {
  const page = await start({
    guests_list: new Error(ELSEWHERE),
    guest_invitation_new: new Error(ELSEWHERE),
  });
  page.byId(ids.tierWasm).checked = true;
  await page.press(ids.refresh);
  assert.match(page.text(ids.outcome), /^This view lives on .*the machine that started your pool\. Open Wendlefax there to see it\.$/);
  await page.press(ids.invite);
  assert.match(page.text(ids.inviteOutcome), /^This is done on .*the machine that started your pool\. Open Wendlefax there to do it\.$/);
});

test("Apply stops a ceiling that is not a whole percent without a call", async () => {
  const page = await start({ guest_serving_post: { httpStatus: 202, body: {} } });
  for (const typed of ["100.5", "", "0"]) {
    page.byId(ids.ceiling).value = typed;
    await page.press(ids.apply);
    assert.equal(page.text(ids.servingOutcome), "the ceiling is a whole percent, 1 through 100");
  }
  assert.equal(page.named("guest_serving_post").length, 0);
  page.byId(ids.servingSet).value = "host-owned";
  page.byId(ids.ceiling).value = "55";
  await page.press(ids.apply);
  assert.deepEqual(page.named("guest_serving_post").map((c) => c.payload),
    [{ servingSet: "host-owned", requestCeilingPercent: 55 }]);
});
