// The Leave or forget panel (This device): its words and decisions, and the panel on the page's
// real markup with a scripted native side — this build's unsupported answers, and the richer
// protocol a platform with a stop adapter would answer.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  confirmationAccepted, HOME_LIFECYCLE_WORDS as W, prepareOutcome, prepareRejectedWords, runOutcome,
  targetLine,
} from "../../../ui/modules/shell/home-lifecycle.js";
import { HOME_LIFECYCLE_IDS as IDS } from "../../../ui/modules/shell/home-lifecycle-view.js";
import { startPage } from "../../../ui/main.js";
import { createFakeClock } from "../support/fake-clock.mjs";
import { parseDocument } from "../support/mini-dom.mjs";
import {
  drain, MARKUP, QUIET_ANSWERS, scriptedNative, START_TIME, startOnMarkup,
} from "../support/page-harness.mjs";

const LEAVE_REASON =
  "Home Leave needs a verified stop adapter for this platform. The app has not revoked or removed anything. The first supported adapter is the packaged Mac Home worker.";
const PLAN = {
  target: { nodeId: "n-1" },
  scope: { nodeId: "n-1", poolId: "pool-7", hubUrl: "https://hub.example:7443" },
  executable: "/usr/bin/agent",
  uid: 1000,
  worker: { pid: 42, started: "2026-12-17T10:00:00Z" },
};
const READY = { status: "ready", plan: PLAN, impact: "This device leaves pool-7.", revocationConfirmed: false };

test("only LEAVE exactly confirms", () => {
  for (const typed of ["leave", "LEAVE ", " LEAVE", "Leave", ""]) assert.equal(confirmationAccepted(typed), false, typed);
  assert.equal(confirmationAccepted("LEAVE"), true);
});

test("prepare answers are a plan to review or the reason to show", () => {
  const cases = [
    [{ status: "unsupported", reason: LEAVE_REASON }, LEAVE_REASON],
    [{ status: "unsupported" }, W.notAvailable],
    [{ status: "ready", plan: PLAN, reason: "no impact given" }, "no impact given"],
    [{ status: "ready", impact: "x" }, W.notAvailable],
    [null, W.notAvailable],
  ];
  for (const [answer, words] of cases) assert.deepEqual(prepareOutcome(answer), { ready: false, words });

  const ready = prepareOutcome(READY);
  assert.equal(ready.ready, true);
  assert.equal(ready.target, "Device n-1 · pool pool-7 · https://hub.example:7443");
  assert.equal(ready.impact, "This device leaves pool-7.");
  assert.equal(ready.words, W.review);
  assert.notEqual(ready.plan, PLAN, "the plan is a copy");
  assert.deepEqual(ready.plan, PLAN);
  assert.equal(prepareOutcome({ ...READY, revocationConfirmed: true }).words, W.revocationConfirmed);
  assert.equal(targetLine(undefined), "Device  · pool  · ");
});

test("refused prepares and run answers are worded by their status", () => {
  assert.equal(prepareRejectedWords("the daemon is down"), "No new action was started. the daemon is down");
  assert.equal(prepareRejectedWords({ code: 1 }), W.prepareRejectedLead + W.prepareRejectedUnknown);
  assert.deepEqual(runOutcome({ status: "home-left", configCleared: true }), { words: W.homeLeft, changed: true });
  assert.deepEqual(runOutcome({ status: "home-left", configCleared: false }), { words: W.homeLeft + W.configKept, changed: true });
  assert.deepEqual(runOutcome({ status: "home-left" }), { words: W.homeLeft, changed: true });
  assert.deepEqual(runOutcome({ status: "revoked-local-pending", reason: "disk full" }), { words: W.revokedLocalPending + "disk full", changed: false });
  assert.deepEqual(runOutcome({ status: "other" }), { words: W.notConfirmed, changed: false });
});

test("a page whose markup lacks a lifecycle control stops at start and names it", () => {
  const markup = MARKUP.replace(`id="${IDS.cancel}"`, 'data-was-a-control=""');
  assert.notEqual(markup, MARKUP);
  const clock = createFakeClock(START_TIME);
  const native = scriptedNative({ ...QUIET_ANSWERS }, clock);
  assert.throws(
    () => startPage(parseDocument(markup), { call: native.call, canListen: () => false, clock: clock.env, storage: null }),
    { message: `missing element ${IDS.cancel}` },
  );
});

test("this build's prepare shows the unsupported reason and never opens the review", async () => {
  const page = startOnMarkup({
    home_lifecycle_prepare: ({ action }) => ({
      status: "unsupported",
      reason: action === "leave" ? LEAVE_REASON : "Forget is not available in the app yet.",
    }),
  });
  await page.clock.flush();
  page.openSection("device");
  await page.press(IDS.leavePrepare);
  assert.deepEqual(page.named("home_lifecycle_prepare").map((c) => c.payload), [{ action: "leave" }]);
  assert.equal(page.text(IDS.outcome), LEAVE_REASON);
  assert.equal(page.byId(IDS.review).hidden, true);
  await page.press(IDS.forgetPrepare);
  assert.equal(page.text(IDS.outcome), "Forget is not available in the app yet.");
  assert.equal(page.named("home_lifecycle_run").length, 0);
});

test("a ready plan is reviewed, confirmed only with LEAVE, and handed back unchanged", async () => {
  let release;
  const page = startOnMarkup({
    home_lifecycle_prepare: READY,
    home_lifecycle_run: () => new Promise((resolve) => { release = resolve; }),
  });
  await page.clock.flush();
  await page.press(IDS.leavePrepare);
  assert.equal(page.byId(IDS.review).hidden, false);
  assert.equal(page.text(IDS.target), "Device n-1 · pool pool-7 · https://hub.example:7443");
  assert.equal(page.text(IDS.outcome), W.review);

  for (const typed of ["leave", "LEAVE "]) {
    page.byId(IDS.confirmation).value = typed;
    await page.press(IDS.confirm);
    assert.equal(page.named("home_lifecycle_run").length, 0, typed);
  }
  page.byId(IDS.confirmation).value = "LEAVE";
  await page.press(IDS.confirm);
  assert.deepEqual(page.named("home_lifecycle_run").map((c) => c.payload), [{ plan: PLAN, confirmed: true }]);
  assert.equal(page.text(IDS.outcome), W.leaving);
  assert.equal(page.byId(IDS.leavePrepare).disabled, true, "locked while the run is in flight");
  await page.press(IDS.leavePrepare);
  assert.equal(page.named("home_lifecycle_prepare").length, 1, "a busy panel prepares nothing");

  const identityReads = page.named("app_identity").length;
  release({ status: "home-left", configCleared: false });
  await page.clock.flush();
  assert.equal(page.text(IDS.outcome), W.homeLeft + W.configKept);
  assert.equal(page.byId(IDS.review).hidden, true);
  assert.equal(page.byId(IDS.confirmation).value, "");
  assert.equal(page.byId(IDS.leavePrepare).disabled, false);
  assert.ok(page.named("app_identity").length > identityReads, "a completed leave reads the identity again");
});

test("a prepare answer that arrives after Cancel is dropped, and a refused run has one sentence", async () => {
  let release;
  const page = startOnMarkup({
    home_lifecycle_prepare: [() => new Promise((resolve) => { release = resolve; }), READY],
    home_lifecycle_run: new Error("Home worker stop is unsupported on this platform"),
  });
  await page.clock.flush();
  await page.press(IDS.leavePrepare);
  assert.equal(page.text(IDS.outcome), W.reading);
  await page.press(IDS.cancel);
  release(READY);
  await drain();
  await page.clock.flush();
  assert.equal(page.byId(IDS.review).hidden, true, "the stale plan never opens the review");

  await page.press(IDS.leavePrepare);
  page.byId(IDS.confirmation).value = "LEAVE";
  await page.press(IDS.confirm);
  assert.equal(page.text(IDS.outcome), W.runRejected);
  assert.equal(page.byId(IDS.review).hidden, true);
});

test("a completed leave forgets every reading that leaned on the home pool and reads the identity anew", async () => {
  const POOL = "0b6c1b6e-8d2c-4c1e-9a77-2f1d3c4b5a69";
  let availability = null;
  const slowStatus = [];
  const page = startOnMarkup(
    {
      control_status: { status: "ok", nodeId: "n-1", poolId: POOL, policyStatus: "loaded", policy: { enabled: true } },
      app_identity: { platform: "Linux machine", identityPointerPresent: true, poolId: POOL },
      hub_health: { httpStatus: 200, hubUrl: "https://hub.example:7443", poolId: POOL },
      home_lifecycle_prepare: READY,
      home_lifecycle_run: { status: "home-left", configCleared: true },
    },
    {
      canListen: () => true,
      listen: (event, handler) => {
        if (event === "pool-availability") availability = handler;
        return Promise.resolve(() => {});
      },
    },
  );
  await page.started.settled;
  await page.clock.flush();
  availability({ at: "now", body: { light: "green" }, error: null, membershipId: "home" });
  const { started } = page;
  assert.notEqual(started.status.reading.last, null);
  assert.notEqual(started.identity.reading.last, null);
  assert.equal(started.creditsUsage.usage.snapshot().pool, POOL);
  assert.notEqual(started.poolsStrip.reading("home"), null);

  // A status read and a hub health read still under way when the leave completes.
  page.table.control_status = () => new Promise((resolve) => slowStatus.push(resolve));
  page.table.hub_health = () => new Promise((resolve) => slowStatus.push(resolve));
  const statusRead = started.status.refreshStatus();
  const healthRead = started.surface.readHubHealth();
  page.table.app_identity = () => new Promise(() => {});

  await page.press(IDS.leavePrepare);
  page.byId(IDS.confirmation).value = "LEAVE";
  const identityReads = page.named("app_identity").length;
  const epochs = [started.status.reading.epoch, started.identity.reading.epoch];
  await page.press(IDS.confirm);
  assert.equal(page.text(IDS.outcome), W.homeLeft);

  assert.equal(started.status.reading.last, null);
  assert.equal(started.status.reading.valid, false);
  assert.equal(started.identity.reading.last, null);
  assert.ok(started.status.reading.epoch > epochs[0]);
  assert.ok(started.identity.reading.epoch > epochs[1]);
  assert.equal(started.creditsUsage.usage.snapshot().pool, null);
  assert.equal(started.poolsStrip.reading("home"), null);
  assert.equal(page.named("app_identity").length, identityReads + 1, "the identity is read anew");

  // The reads begun before the leave answer late and are dropped.
  slowStatus[0]({ status: "ok", nodeId: "n-1", poolId: POOL });
  slowStatus[1]({ httpStatus: 200, hubUrl: "https://hub.example:7443", poolId: POOL });
  await statusRead;
  await healthRead;
  await page.clock.flush();
  assert.equal(started.status.reading.last, null);
  assert.equal(started.creditsUsage.usage.snapshot().pool, null);
  started.stopTimers();
});
