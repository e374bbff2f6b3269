// The pools strip on the page's real markup: its lights and summary from the
// "pool-availability" events, and its publication to the Vistrel window under the epoch the
// begin call gave.

import { test } from "node:test";
import assert from "node:assert/strict";

import { POOLS_STRIP_IDS as ids } from "../../../ui/modules/memberships/pools-strip-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";

function startListening(answers = {}) {
  const handlers = new Map();
  const page = startOnMarkup(answers, {
    canListen: () => true,
    listen: (event, handler) => {
      handlers.set(event, handler);
      return Promise.resolve(() => {});
    },
  });
  return { page, emit: (event, payload) => handlers.get(event)?.(payload), handlers };
}

const summary = (page) => page.byId(ids.toggle).querySelector(".strip-word").textContent;

test("the strip listens for readings and draws Home's light and the summary", async () => {
  const { page, emit, handlers } = startListening();
  await page.clock.flush();
  assert.ok(handlers.has("pool-availability"));
  assert.equal(summary(page), "1 pool · no reading");
  emit("pool-availability", { at: "now", body: { light: "green" }, error: null, membershipId: "home" });
  assert.equal(summary(page), "1 pool · 1 ready");
  const lights = page.byId(ids.lights).children;
  assert.equal(lights.length, 1);
  assert.ok(lights[0].classList.contains("ok"));
  assert.equal(lights[0].textContent, "Home Pool: Ready");
  emit("pool-availability", { at: "now", body: { light: "amber" }, error: null, membershipId: "guest-99999999" });
  assert.equal(summary(page), "1 pool · 1 ready", "a pool the registry does not hold is ignored");
});

test("the toggle expands the rows and Escape's hook collapses them", async () => {
  const { page } = startListening();
  await page.clock.flush();
  assert.equal(page.byId(ids.rows).hidden, true);
  await page.press(ids.toggle);
  assert.equal(page.byId(ids.toggle).getAttribute("aria-expanded"), "true");
  assert.equal(page.byId(ids.rows).hidden, false);
  assert.equal(page.byId(ids.rows).children.length, 1);
  assert.equal(page.started.poolsStrip.collapse(), true);
  assert.equal(page.byId(ids.rows).hidden, true);
});

test("Escape on the open strip folds it and hands the focus to its toggle, leaving the layer as it was", async () => {
  for (const inDepth of [false, true]) {
    const { page } = startListening();
    await page.started.settled;
    await page.clock.flush();
    if (inDepth) await page.openSection("pools");
    await page.press(ids.toggle);
    const inside = page.doc.activeElement;
    assert.equal(inside.id, "strip-contribute-home", "expanding puts the focus on the first switch");
    const key = inside.dispatch("keydown", { key: "Escape" });
    assert.equal(key.defaultPrevented, true);
    assert.equal(page.byId(ids.rows).hidden, true);
    assert.equal(page.byId(ids.toggle).getAttribute("aria-expanded"), "false");
    assert.equal(page.doc.activeElement, page.byId(ids.toggle));
    assert.equal(page.byId("depth").hidden, !inDepth, "the first Escape only folds the strip");
    const again = page.byId(ids.toggle).dispatch("keydown", { key: "Escape" });
    assert.equal(page.byId("depth").hidden, true);
    assert.equal(again.defaultPrevented, inDepth);
    page.started.stopTimers();
  }
});

test("the strip is wired with the readiness card and listens with the memberships read", async () => {
  const { page } = startListening();
  const begun = page.commands().indexOf("vistrel_pools_begin");
  assert.ok(begun >= 0 && begun < page.commands().indexOf("app_identity"),
    "the strip's publication begins before the identity is read");
  await page.clock.flush();
  page.started.stopTimers();
});

test("no tooltip stands over the open panel: the toggle's and the lights' come back once it closes", async () => {
  const { page } = startListening();
  await page.clock.flush();
  const toggle = page.byId(ids.toggle);
  const shipped = toggle.getAttribute("title");
  assert.match(shipped, /^Pools — /);
  assert.ok(page.byId(ids.lights).children[0].title);
  await page.press(ids.toggle);
  await page.clock.advance(1000);
  assert.equal(toggle.hasAttribute("title"), false);
  assert.ok(!page.byId(ids.lights).children[0].title);
  await page.press(ids.toggle);
  assert.equal(toggle.getAttribute("title"), shipped);
  assert.ok(page.byId(ids.lights).children[0].title);
});

test("publications carry the begun epoch every second; without an epoch nothing is published", async () => {
  const { page } = startListening({ vistrel_pools_begin: 7, vistrel_pools_publish: false });
  await page.clock.flush();
  const first = page.named("vistrel_pools_publish").length;
  assert.ok(first >= 1);
  await page.clock.advance(1000);
  const published = page.named("vistrel_pools_publish");
  assert.ok(published.length > first);
  const { snapshot } = published.at(-1).payload;
  assert.equal(snapshot.schemaVersion, "zelph.vistrel-pools/1");
  assert.equal(snapshot.sourceEpoch, 7);
  assert.equal(snapshot.rows[0].name, "Home Pool");
  assert.equal(snapshot.rows[0].source, "home");

  const refused = startListening({ vistrel_pools_begin: new Error("no") }).page;
  await refused.clock.flush();
  await refused.clock.advance(2000);
  assert.equal(refused.named("vistrel_pools_publish").length, 0);
});

// The rows panel's switches, against a scripted native side holding this machine's status, a
// guest membership and the Lunderby worker.
const TARGET = { nodeId: "node-1", poolId: "pool-1", hubUrl: "https://atlas.local:8443" };
const HOME_POLICY = { enabled: false, idleSeconds: 600, onlyOnAc: true, minBatteryPercent: 25, revision: "r1" };
const homeStatus = (policy) => ({ status: "ok", nodeId: "node-1", policyStatus: "loaded", policy, policyTarget: TARGET });
const GUEST = {
  id: "guest-3f2a9c1e", citizenship: "guest", label: "Ann's pool", hubUrl: "https://ann.example:8443",
  socketPath: "/tmp/g.sock", stateRoot: "/tmp/g", joinedNodeId: "0f0e0d0c-node", joinedAt: "2026-12-14T21:34:39Z",
  reachable: true,
};
const WORKER = { id: "public", citizenship: "worker", label: "The Lunderby", reachable: true, joinedAt: "2026-11-01" };
const guestStatus = (policy) => ({
  status: "ok", policy: { idleSeconds: 120, onlyOnAc: true, minBatteryPercent: 30, revision: "g1", ...policy },
  policyTarget: { nodeId: "0f0e0d0c-node", poolId: "pool-ann", hubUrl: GUEST.hubUrl },
});

async function expanded(answers = {}) {
  const { page } = startListening({
    control_status: homeStatus(HOME_POLICY),
    memberships_list: { memberships: [GUEST, WORKER] },
    control_status_membership: ({ id }) => (id === GUEST.id
      ? guestStatus({ enabled: false, agentAccess: false, shareCeilings: { gpuPercent: 50, diskPercent: 10 } })
      : { status: "ok", policy: { enabled: true, revision: "w1" }, policyTarget: { nodeId: "w" } }),
    ...answers,
  });
  await page.started.settled;
  await page.clock.flush();
  await page.press(ids.toggle);
  return page;
}

const input = (page, id) => page.byId(ids.rows).querySelectorAll("input").find((node) => node.id === id);
const row = (page, id) => page.byId(ids.rows).children.find((node) => node.getAttribute("data-membership") === id);

test("each row carries its pool's switches, named by the pool", async () => {
  const page = await expanded();
  assert.deepEqual(page.byId(ids.rows).children.map((node) => node.getAttribute("data-membership")),
    ["home", GUEST.id, "public"]);
  const home = input(page, "strip-contribute-home");
  assert.equal(home.getAttribute("aria-label"), "Contribute · Home Pool");
  assert.equal(home.checked, false);
  assert.equal(page.doc.activeElement, home, "expanding focuses the first enabled input");
  assert.ok(row(page, "home").textContent.includes("Use · on · your pool"));
  const guestUse = input(page, `strip-use-${GUEST.id}`);
  assert.equal(guestUse.parentElement.title,
    "The first flip opens the notice: whoever owns the answering machine can read the prompt");
  assert.equal(row(page, GUEST.id).querySelector(".strip-name").title,
    "no reading yet · ceilings GPU 50% · disk 10%");
  assert.equal(input(page, "strip-contribute-public").checked, true);
  assert.equal(input(page, "strip-use-public").parentElement.hidden, true);
  assert.equal(input(page, "strip-use-public").disabled, true);
});

test("Home's Contribute writes this machine's policy and reports under the main switch", async () => {
  const page = await expanded();
  page.table.control_status = homeStatus({ ...HOME_POLICY, enabled: true, revision: "r2" });
  page.table.control_policy_write = { status: "ok" };
  input(page, "strip-contribute-home").click();
  await page.clock.flush();
  const writes = page.named("control_policy_write");
  assert.equal(writes.length, 1);
  assert.equal(writes[0].payload.policy.enabled, true);
  assert.equal(writes[0].payload.policy.expectedRevision ?? writes[0].payload.policy.revision, "r1");
  assert.notEqual(page.text("toggle-outcome"), "");
  const after = input(page, "strip-contribute-home");
  assert.equal(after.checked, true, "the switch shows the status read after the write");
  assert.equal(page.doc.activeElement, after, "the rebuilt panel keeps the focus on the switch");
});

test("a refused Home write leaves the switch as the daemon reports it", async () => {
  const page = await expanded({ control_policy_write: new Error("the daemon is not answering") });
  input(page, "strip-contribute-home").click();
  await page.clock.flush();
  assert.equal(page.named("control_policy_write").length, 1);
  assert.ok(page.text("toggle-outcome").includes("the daemon is not answering"));
  assert.equal(input(page, "strip-contribute-home").checked, false);
});

test("a guest's Contribute writes through its daemon; a changed guest goes back and says so", async () => {
  const page = await expanded({ control_policy_write_membership: { status: "ok" } });
  input(page, `strip-contribute-${GUEST.id}`).click();
  await page.clock.flush();
  const writes = page.named("control_policy_write_membership");
  assert.equal(writes.length, 1);
  assert.equal(writes[0].payload.id, GUEST.id);
  assert.equal(writes[0].payload.policy.enabled, true);
  assert.deepEqual(writes[0].payload.policy.shareCeilings, { gpuPercent: 50, diskPercent: 10 });

  // The guest's device changes under the switch: the flip is not written.
  page.table.memberships_list = { memberships: [{ ...GUEST, joinedNodeId: "other-node" }, WORKER] };
  await page.started.pools.refreshMemberships();
  const stale = input(page, `strip-contribute-${GUEST.id}`);
  stale.click();
  await page.clock.flush();
  assert.equal(page.named("control_policy_write_membership").length, 1);
  assert.equal(stale.checked, false);
  assert.equal(stale.disabled, true);
  assert.equal(page.text("pools-membership-outcome"), "This pool changed; refresh before contributing.");
});

test("an unreachable guest's switches are disabled", async () => {
  const page = await expanded({ memberships_list: { memberships: [{ ...GUEST, reachable: false }] } });
  assert.equal(input(page, `strip-contribute-${GUEST.id}`).disabled, true);
  assert.equal(input(page, `strip-use-${GUEST.id}`).disabled, true);
});

test("the Lunderby's Contribute is the Lunderby card's write, reported on that card", async () => {
  const page = await expanded({ control_policy_write_membership: new Error("revision_mismatch: changed") });
  input(page, "strip-contribute-public").click();
  await page.clock.flush();
  const writes = page.named("control_policy_write_membership");
  assert.equal(writes.length, 1);
  assert.equal(writes[0].payload.id, "public");
  assert.equal(writes[0].payload.policy.enabled, false);
  assert.equal(writes[0].payload.policy.updates, "auto");
  assert.ok(page.text("public-join-outcome").includes("changed"));
});

test("a guest's first Use opens the notice in Depth › Pools and writes nothing", async () => {
  const page = await expanded();
  input(page, `strip-use-${GUEST.id}`).click();
  await page.clock.flush();
  assert.equal(page.named("control_policy_write_membership").length, 0);
  assert.equal(page.started.pools.noticeOpen(), true);
  assert.equal(page.byId("membership-notice").hidden, false);
  assert.equal(page.byId("depth").hidden, false, "the notice is shown where it lives");
  assert.equal(page.started.poolsStrip.expanded(), false);

  // The guest's reachability moves: the notice closes on the strip's next draw.
  page.table.memberships_list = { memberships: [{ ...GUEST, reachable: false }, WORKER] };
  await page.started.pools.refreshMemberships();
  page.started.poolsStrip.renderPoolsStrip();
  assert.equal(page.started.pools.noticeOpen(), false);
});

test("a refused subscription is its row's error and is tried again; a removed membership's reading is forgotten", async () => {
  const page = await expanded({
    pool_availability_subscribe: ({ id }) => (id === GUEST.id ? new Error("membership_unreachable: no socket") : null),
  });
  const name = (id) => row(page, id).querySelector(".strip-name").title;
  assert.equal(page.started.poolsStrip.reading(GUEST.id).error, "membership_unreachable: no socket");
  assert.ok(name(GUEST.id).startsWith("membership_unreachable: no socket"), name(GUEST.id));
  assert.equal(page.started.poolsStrip.reading("public"), null);

  // The next read of the memberships asks again; this time it is taken.
  page.table.pool_availability_subscribe = null;
  const asked = page.named("pool_availability_subscribe").filter((c) => c.payload.id === GUEST.id).length;
  await page.started.pools.refreshMemberships();
  await page.clock.flush();
  assert.equal(page.named("pool_availability_subscribe").filter((c) => c.payload.id === GUEST.id).length, asked + 1);

  // The Lunderby leaves the registry: it is unsubscribed and its reading forgotten; Home stays.
  page.started.poolsStrip.noteAvailability({ at: "now", body: { light: "green" }, error: null, membershipId: "public" });
  page.started.poolsStrip.noteAvailability({ at: "now", body: { light: "green" }, error: null, membershipId: "home" });
  assert.notEqual(page.started.poolsStrip.reading("public"), null);
  page.table.memberships_list = { memberships: [GUEST] };
  await page.started.pools.refreshMemberships();
  await page.clock.flush();
  assert.deepEqual(page.named("pool_availability_unsubscribe").map((c) => c.payload.id), ["public"]);
  assert.equal(page.started.poolsStrip.reading("public"), null);
  assert.notEqual(page.started.poolsStrip.reading("home"), null);
  page.started.stopTimers();
});
