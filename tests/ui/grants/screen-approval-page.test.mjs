// The screen-approval layer on the real markup: the availability gate and its triggers, the
// entry hidden and silent with this build's answers, a renewal and a removal walked through
// the modal review card (inert page, Tab kept inside, Escape closes, focus returned), the
// cancel on navigation that keeps the feature ready, and the join code withdrawn when the
// page hides or closes.

import { test } from "node:test";
import assert from "node:assert/strict";

import { drain, startOnMarkup } from "../support/page-harness.mjs";

const OK_STATUS = Object.freeze({ status: "ok", nodeId: "node-1" });
const SCREEN = "0f8fad5b-d9cb-469f-a165-70867728950e";
const FRESH = "1f8fad5b-d9cb-469f-a165-70867728950e";
const OFFER = "2f8fad5b-d9cb-469f-a165-70867728950e";
const PROBE = "4f8fad5b-d9cb-469f-a165-70867728950e";
const POOL = "This device's home pool";
const iso = (ms) => new Date(ms).toISOString();

function listed(now) {
  return { kind: "screens", screens: [{ id: SCREEN, label: "Kitchen tablet", poolName: POOL, expiresAt: iso(now + 86_400_000), revokedAt: null }] };
}

// A working native side for the screen commands, answering from the page's own clock (the
// page is started with it, so `page` is filled in just after).
function workingSide(page) {
  let listedExpiry = null;
  const list = () => {
    const answer = listed(page.clock.now);
    listedExpiry ??= answer.screens[0].expiresAt;
    answer.screens[0].expiresAt = listedExpiry;
    return answer;
  };
  const expires = () => list().screens[0].expiresAt;
  return {
    control_status: OK_STATUS,
    screen_approval_available: true,
    screen_approval_list: list,
    screen_approval_prepare: ({ input }) => ({
      kind: "prepared",
      handle: `h-${input.ceremonyId.slice(0, 4)}`,
      card: input.action === "renew"
        ? { kind: "renewal", predecessorId: input.predecessorId, ceremonyId: input.ceremonyId, code: input.code,
          allowance: input.allowance, label: "Kitchen tablet", poolName: POOL, predecessorExpiresAt: expires(),
          expiresAt: iso(page.clock.now + 300_000), preparedUntil: iso(page.clock.now + 60_000) }
        : { ceremonyId: input.ceremonyId, code: input.code, allowance: input.allowance, label: "Hall screen",
          poolName: POOL, expiresAt: iso(page.clock.now + 300_000), preparedUntil: iso(page.clock.now + 60_000) },
    }),
    screen_approval_prepare_revoke: ({ input }) => ({
      kind: "prepared",
      handle: "h-remove",
      card: { credentialId: input.credentialId, label: "Kitchen tablet", poolName: POOL, expiresAt: expires(),
        preparedUntil: iso(page.clock.now + 60_000) },
    }),
    screen_approval_confirm: { kind: "approved" },
    screen_approval_cancel: { kind: "cancelled" },
    screen_join_offer: ({ input }) => {
      if (input.action === "show") {
        return { kind: "shown", offerId: OFFER, expiresAt: iso(page.clock.now + 300_000),
          qr: { width: 21, modules: Array.from({ length: 441 }, (_, i) => i % 2 === 0) } };
      }
      if (input.action === "withdraw") return { kind: "withdrawn" };
      if (input.offerId === OFFER) {
        return { kind: "state", offer: { offerId: OFFER, state: "open", expiresAt: null, scannedAt: null,
          requestExpiresAt: null, joinedAt: null, deviceLabel: null, requestId: null } };
      }
      return { kind: "refused", code: "refused" };
    },
  };
}

// A page whose native side approves screens; `env` reaches the page as it is.
async function workingPage(env = {}) {
  const holder = {};
  const page = startOnMarkup(workingSide(new Proxy({}, { get: (_, key) => holder.page[key] })), { randomUUID: () => PROBE, ...env });
  holder.page = page;
  await drain();
  await page.clock.flush();
  return page;
}

const screenCalls = (page) => page.commands().filter((name) => name.startsWith("screen_"));
const visibility = (page, state) => {
  page.doc.visibilityState = state;
  for (const handler of page.doc.listeners.get("visibilitychange") ?? []) handler({ type: "visibilitychange" });
};
const key = (page, name, shiftKey = false) => (page.doc.activeElement ?? page.doc.body).dispatch("keydown", { key: name, shiftKey });
const rowButton = (page, words) =>
  page.byId("screen-approval-list").querySelectorAll("button").find((button) => button.textContent === words);
const inertChildren = (page) => page.doc.body.children.filter((child) => child.inert).map((child) => child.id || child.tagName);

test("with this build's answers the entry stays hidden and only availability is ever asked", async () => {
  const page = startOnMarkup({ control_status: OK_STATUS, screen_approval_available: false });
  await drain();
  await page.clock.flush();
  visibility(page, "hidden");
  visibility(page, "visible");
  page.openSection("network");
  page.openSection("device");
  page.table.control_status = new Error("the daemon control socket is unreachable");
  await page.clock.advance(3_000);
  page.table.control_status = OK_STATUS;
  await page.clock.advance(3_000);
  await drain();
  assert.equal(page.byId("screen-approval-entry").hidden, true);
  assert.equal(page.byId("screen-approval-layer").hidden, true);
  assert.equal(page.byId("scan-join-panel").hidden, true);
  const calls = screenCalls(page);
  assert.ok(calls.length >= 4, calls.join());
  assert.deepEqual([...new Set(calls)], ["screen_approval_available"]);
});

test("the gate asks at start, when the page shows again, when Network opens and when the daemon comes back", async () => {
  const page = startOnMarkup({ control_status: OK_STATUS, screen_approval_available: true, screen_approval_list: listed(Date.now()) });
  await drain();
  await page.clock.flush();
  const asks = () => page.named("screen_approval_available").length;
  assert.equal(asks(), 2, "the start-up and the first successful status read");
  assert.equal(page.byId("screen-approval-entry").hidden, false);
  assert.equal(page.rows("screen-approval-list").length, 1);

  visibility(page, "visible");
  await drain();
  assert.equal(asks(), 3);
  page.openSection("network");
  await drain();
  assert.equal(asks(), 4);
  page.openSection("device");
  page.openSection("device");
  await drain();
  assert.equal(asks(), 4, "other sections do not ask");

  // The daemon goes: the entry hides without asking; it comes back: the page asks again.
  page.table.control_status = new Error("the daemon control socket is unreachable");
  await page.clock.advance(3_000);
  await drain();
  assert.equal(page.byId("screen-approval-entry").hidden, true);
  assert.equal(page.rows("screen-approval-list").length, 0);
  assert.equal(asks(), 4);
  page.table.control_status = OK_STATUS;
  await page.clock.advance(3_000);
  await drain();
  assert.equal(asks(), 5);
  assert.equal(page.byId("screen-approval-entry").hidden, false);

  // Any answer but the value true hides the entry again.
  page.table.screen_approval_available = "true";
  visibility(page, "visible");
  await drain();
  assert.equal(page.byId("screen-approval-entry").hidden, true);
});

test("a renewal through its modal card: inert page, Tab kept inside, Escape closes, then confirmed", async () => {
  const page = await workingPage();
  page.openSection("device");
  rowButton(page, "Renew with fresh request").click();
  assert.equal(page.byId("screen-renewal-form").hidden, false);
  assert.equal(page.doc.activeElement.id, "screen-renewal-request");
  for (const [id, value] of [["screen-renewal-request", FRESH], ["screen-renewal-digits", "654321"],
    ["screen-renewal-rate", "4"], ["screen-renewal-jobs", "6"], ["screen-renewal-tokens", "900"], ["screen-renewal-lifetime", "7200"]]) {
    page.byId(id).value = value;
  }
  page.byId("screen-renewal-form").dispatch("submit");
  await drain();
  assert.deepEqual(page.named("screen_approval_prepare").at(-1).payload, {
    input: { action: "renew", predecessorId: SCREEN, ceremonyId: FRESH, code: "654321",
      allowance: { rateLimitPerMinute: 4, dailyJobBudget: 6, dailyCompletionTokenBudget: 900, lifetimeSeconds: 7200 } },
  });
  assert.equal(page.byId("screen-approval-layer").hidden, false);
  assert.equal(page.text("screen-approval-title"), "Renew this screen?");
  assert.equal(page.text("screen-approval-approve"), "Approve renewal");
  assert.equal(page.text("screen-approval-allowance"), "New limits: up to 4 requests a minute, 6 jobs a day, 900 answer tokens a day, for 7200 seconds after claim.");
  assert.equal(page.byId("screen-approval-predecessor").parentElement.hidden, false);
  assert.equal(page.byId("screen-approval-ceremony").parentElement.hidden, false);
  // Every other child of the body is inert; Tab moves only between Cancel and the approve button.
  assert.equal(page.doc.body.children.filter((child) => !child.inert && child.id !== "screen-approval-layer").length, 0);
  assert.equal(page.doc.activeElement.id, "screen-approval-cancel");
  assert.equal(key(page, "Tab").defaultPrevented, true);
  assert.equal(page.doc.activeElement.id, "screen-approval-approve");
  key(page, "Tab");
  assert.equal(page.doc.activeElement.id, "screen-approval-cancel");
  key(page, "Tab", true);
  assert.equal(page.doc.activeElement.id, "screen-approval-approve");
  // Escape closes the card, cancels its handle, restores the page and returns the focus.
  const escape = key(page, "Escape");
  await drain();
  assert.equal(escape.defaultPrevented, true);
  assert.equal(page.byId("screen-approval-layer").hidden, true);
  assert.equal(page.byId("depth").hidden, false, "the Escape closed the card only");
  assert.deepEqual(page.named("screen_approval_cancel").map((call) => call.payload), [{ handle: "h-1f8f" }]);
  assert.deepEqual(inertChildren(page), []);
  assert.equal(page.doc.activeElement.id, "screen-approval-refresh");
  assert.equal(page.text("screen-approval-summary"), "Screen request cancelled. No change was confirmed by this card.");

  // Again, and this time approved.
  page.byId("screen-renewal-form").dispatch("submit");
  await drain();
  assert.equal(page.byId("screen-approval-layer").hidden, false);
  const listsBefore = page.named("screen_approval_list").length;
  page.byId("screen-approval-approve").click();
  await drain();
  assert.deepEqual(page.named("screen_approval_confirm").map((call) => call.payload), [{ handle: "h-1f8f" }]);
  assert.equal(page.byId("screen-approval-layer").hidden, true);
  assert.equal(page.text("screen-approval-summary"), "Renewal approved. The screen must claim the new credential; the old one is replaced only at claim.");
  assert.equal(page.named("screen_approval_list").length, listsBefore + 1);
});

test("a removal card hides the request rows; with the approve button disabled Tab stays on Cancel", async () => {
  const page = await workingPage();
  page.openSection("device");
  rowButton(page, "Review removal").click();
  await drain();
  assert.deepEqual(page.named("screen_approval_prepare_revoke").map((call) => call.payload), [{ input: { credentialId: SCREEN } }]);
  assert.equal(page.text("screen-approval-title"), "Remove this screen?");
  assert.equal(page.text("screen-approval-approve"), "Remove screen");
  for (const id of ["screen-approval-ceremony", "screen-approval-code", "screen-approval-allowance", "screen-approval-predecessor"]) {
    assert.equal(page.byId(id).parentElement.hidden, true, id);
  }
  page.byId("screen-approval-approve").disabled = true;
  key(page, "Tab");
  assert.equal(page.doc.activeElement.id, "screen-approval-cancel");
  page.byId("screen-approval-approve").disabled = false;
  page.byId("screen-approval-approve").click();
  await drain();
  assert.equal(page.text("screen-approval-summary"), "Screen removed. Its next request will be refused.");
});

test("the approve form checks its fields, and navigation cancels a card without hiding the entry", async () => {
  const page = await workingPage();
  page.openSection("device");
  page.byId("screen-approval-request").value = "not an id";
  page.byId("screen-approval-digits").value = "123456";
  page.byId("screen-approval-form").dispatch("submit");
  assert.equal(page.text("screen-approval-summary"), "Enter a request ID, six digits and bounded whole-number limits.");
  assert.equal(page.named("screen_approval_prepare").length, 0);
  page.byId("screen-approval-request").value = FRESH.toUpperCase();
  page.byId("screen-approval-form").dispatch("submit");
  assert.equal(page.byId("screen-approval-digits").value, "");
  await drain();
  assert.deepEqual(page.named("screen_approval_prepare")[0].payload.input.allowance,
    { rateLimitPerMinute: 2, dailyJobBudget: 3, dailyCompletionTokenBudget: 500, lifetimeSeconds: 3600 });
  assert.equal(page.text("screen-approval-title"), "Approve this screen?");
  assert.equal(page.text("screen-approval-allowance"), "Up to 2 requests a minute, 3 jobs a day, 500 answer tokens a day, for 3600 seconds after claim.");
  // A second submit while the card shows sends nothing.
  page.byId("screen-approval-digits").value = "123456";
  page.byId("screen-approval-form").dispatch("submit");
  assert.equal(page.named("screen_approval_prepare").length, 1);

  page.openSection("network");
  await drain();
  assert.equal(page.byId("screen-approval-layer").hidden, true);
  assert.equal(page.named("screen_approval_cancel").length, 1);
  assert.equal(page.byId("screen-approval-entry").hidden, false, "navigation does not mark the feature not ready");
  // The card's own expiry, on the page's clock.
  page.openSection("device");
  page.byId("screen-approval-form").dispatch("submit");
  await drain();
  assert.equal(page.byId("screen-approval-layer").hidden, false);
  await page.clock.advance(60_000);
  assert.equal(page.byId("screen-approval-layer").hidden, true);
  assert.equal(page.text("screen-approval-summary"), "This approval expired. Prepare it again before deciding.");
});

test("the join code: drawn, withdrawn by Escape, when the page hides and when it closes", async () => {
  const pageHide = [];
  const win = { addEventListener: (type, handler) => type === "pagehide" && pageHide.push(handler) };
  const page = await workingPage({ win });
  page.openSection("device");
  assert.equal(page.byId("scan-join-panel").hidden, false, "the probe found a code store");
  assert.deepEqual(page.named("screen_join_offer")[0].payload, { input: { action: "read", offerId: PROBE } });
  const show = async () => {
    await page.press("scan-join-show");
    await drain();
    assert.equal(page.byId("scan-join-code").hidden, false);
  };
  await show();
  assert.match(page.byId("scan-join-path").getAttribute("d"), /^M4 4h1v1h-1zM6 4h1v1h-1z/);
  assert.equal(page.byId("scan-join-code").getAttribute("viewBox"), "0 0 29 29");
  assert.equal(page.text("scan-join-countdown"), "Works once, for 5:00 more.");
  assert.equal(page.text("scan-join-outcome"), "Code shown. Scan it with the phone or headset; it works once.");
  await page.clock.advance(2_000);
  assert.deepEqual(page.named("screen_join_offer").at(-1).payload, { input: { action: "read", offerId: OFFER } });

  key(page, "Escape");
  await drain();
  assert.equal(page.byId("scan-join-code").hidden, true);
  assert.equal(page.text("scan-join-outcome"), "Code withdrawn. It can no longer be used.");
  assert.equal(page.byId("depth").hidden, false, "the Escape withdrew the code only");

  await show();
  visibility(page, "hidden");
  await drain();
  assert.equal(page.text("scan-join-outcome"), "Code withdrawn: it was no longer on screen. Show a new code when ready.");
  visibility(page, "visible");
  await drain();

  await show();
  const withdrawals = () => page.named("screen_join_offer").filter((call) => call.payload.input.action === "withdraw").length;
  assert.equal(withdrawals(), 2);
  for (const handler of pageHide) handler({ type: "pagehide" });
  assert.equal(withdrawals(), 3);
  assert.equal(page.byId("scan-join-code").hidden, true);
});

test("a stop ends the feature for the page's life and moves the focus out of the entry", async () => {
  const page = await workingPage();
  page.openSection("device");
  page.byId("screen-approval-refresh").focus();
  page.started.screenApproval.stopForGood();
  await drain();
  assert.equal(page.byId("screen-approval-entry").hidden, true);
  assert.equal(page.text("screen-approval-summary"), "This machine is stopped. Screen approval is unavailable.");
  assert.equal(page.text("scan-join-outcome"), "This machine is stopped. Showing a code is unavailable.");
  assert.equal(page.doc.activeElement.dataset.section, "device");
  const asked = page.named("screen_approval_available").length;
  visibility(page, "visible");
  page.openSection("network");
  await drain();
  assert.equal(page.named("screen_approval_available").length, asked);
  assert.equal(page.byId("screen-approval-entry").hidden, true);
});

// Every stop of this machine ends the feature for the page's life, by one road: the page's
// two-tap Stop, the tray's stop reported by its event, and Quit on the "Before you start" card.
const LEGAL_ASKING = Object.freeze({
  schemaVersion: "zelph.legal-status/1",
  gating: { active: true, reason: "bundle", bundle: "/usr/share/wendlefax/legal" },
  documentsVersion: "2025.2",
  pending: ["eula", "terms", "privacy"],
  record: null,
  documents: [{ key: "eula", title: "End User Licence Agreement", link: "https://example.org/eula" }],
  createAndJoin: "allowed",
  publicPoolJoin: "allowed",
});

async function stoppablePage(answers = {}) {
  const holder = {};
  const handlers = new Map();
  const side = workingSide(new Proxy({}, { get: (_, name) => holder.page[name] }));
  const page = startOnMarkup({ ...side, control_shutdown: { everyMembership: true, memberships: [] }, ...answers }, {
    randomUUID: () => PROBE,
    canListen: () => true,
    listen: (event, handler) => {
      handlers.set(event, handler);
      return Promise.resolve(() => {});
    },
  });
  holder.page = page;
  await drain();
  await page.clock.flush();
  return { page, emit: (event, payload) => handlers.get(event)?.(payload) };
}

const STOP_ROUTES = [
  {
    name: "the page's Stop control",
    answers: {},
    // The second tap stops; the focus rule applies at once, before the stop answers.
    stop: async (page) => {
      page.byId("depth-stop").click();
      page.byId("depth-stop").click();
    },
    focusAtStop: "device",
    // Once the stop answers the Surface comes back and the gear button holds the focus.
    focusAfter: "gear-button",
  },
  {
    name: "the tray's stop",
    answers: {},
    stop: async (page, emit) => emit("stopped-from-the-tray", { stopped: true, receipt: {} }),
    focusAtStop: "device",
    focusAfter: "device",
  },
  {
    name: "Quit on the legal card",
    answers: { legal_status: LEGAL_ASKING, app_quit: new Error("stop_failed: the hub did not stop") },
    stop: async (page) => page.byId("legal-quit").click(),
    // The card is modal: nothing behind it can take the focus, which stays on the card.
    focusAtStop: "legal-quit",
    focusAfter: "legal-quit",
  },
];

const focusName = (page) => {
  const at = page.doc.activeElement;
  return at?.dataset?.section ?? at?.id ?? null;
};

for (const route of STOP_ROUTES) {
  test(`${route.name} stops screen approval for the page's life, with the focus rule`, async () => {
    const { page, emit } = await stoppablePage(route.answers);
    page.openSection("device");
    assert.equal(page.byId("screen-approval-entry").hidden, false, "the feature was ready");
    if (route.answers.legal_status) {
      assert.equal(page.byId("legal-card-layer").hidden, false);
      page.byId("legal-quit").focus();
    } else {
      page.byId("screen-approval-refresh").focus();
    }
    await route.stop(page, emit);
    assert.equal(focusName(page), route.focusAtStop);
    await page.clock.flush();
    await drain();
    assert.equal(focusName(page), route.focusAfter);
    assert.equal(page.byId("screen-approval-entry").hidden, true);
    assert.equal(page.text("screen-approval-summary"), "This machine is stopped. Screen approval is unavailable.");
    assert.equal(page.text("scan-join-outcome"), "This machine is stopped. Showing a code is unavailable.");
    // Nothing brings it back: not the document shown again, not Network opened, not a daemon
    // that answers again after a failed read.
    const asked = page.named("screen_approval_available").length;
    visibility(page, "visible");
    page.openSection("network");
    page.table.control_status = new Error("the daemon control socket is unreachable");
    await page.clock.advance(3_000);
    page.table.control_status = OK_STATUS;
    await page.clock.advance(3_000);
    await drain();
    assert.equal(page.named("screen_approval_available").length, asked);
    assert.equal(page.byId("screen-approval-entry").hidden, true);
    page.started.stopTimers();
  });
}
