// Depth › Pools on the page's real markup (ui/index.html), with a scripted native side: the
// memberships read at start and every 3 s with each reachable membership's status, the rows
// drawn from them, a guest's Contribute and Use switches, the plaintext notice, the leaves and
// the Lunderby worker's offers and leases.

import { test } from "node:test";
import assert from "node:assert/strict";

import { POLICY_CHANGED } from "../../../ui/modules/agent/consent-policy.js";
import { membershipPolicy } from "../../../ui/modules/agent/membership-policy.js";
import { MEMBERSHIP_NOTICE_IDS, POOLS_IDS } from "../../../ui/modules/memberships/pools-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";

const GUEST_TARGET = { nodeId: "0f0e0d0c-node", poolId: "pool-ann", hubUrl: "https://ann.example:8443" };
const GUEST = {
  id: "guest-3f2a9c1e",
  citizenship: "guest",
  label: "Ann's pool",
  hubUrl: "https://ann.example:8443",
  socketPath: "/tmp/wendlefax-1000/guest-3f2a9c1e.sock",
  stateRoot: "/home/me/.local/share/wendlefax/memberships/guest-3f2a9c1e",
  joinedNodeId: "0f0e0d0c-node",
  joinedAt: "2026-12-14T21:34:39Z",
  guestProfile: { tiers: { wasmBatch: true, shardHosting: false, native: true, serving: false } },
  reachable: true,
  launchAgentPath: null,
};
const QUIET_GUEST = {
  ...GUEST,
  id: "guest-77aa0011",
  label: "Bo's pool",
  joinedNodeId: undefined,
  guestProfile: undefined,
  reachable: false,
};
const WORKER = {
  id: "public",
  citizenship: "worker",
  label: "The Lunderby",
  hubUrl: "https://lunderby.example",
  socketPath: "/tmp/wendlefax-1000/public.sock",
  stateRoot: "/home/me/.local/share/wendlefax/memberships/public",
  joinedAt: "2026-11-01T08:00:00Z",
  reachable: true,
  launchAgentPath: null,
};
const GUEST_POLICY = { enabled: false, agentAccess: false, idleSeconds: 120, onlyOnAc: true, minBatteryPercent: 30, revision: "r-guest-1" };

function guestStatus(policy = GUEST_POLICY, extra = {}) {
  return { status: "ok", policy, policyTarget: GUEST_TARGET, membership: { offer: "ready" }, ...extra };
}

const WORKER_STATUS = {
  status: "ok",
  policy: { enabled: true, revision: "r-w" },
  policyTarget: { nodeId: "w-node", poolId: "lunderby", hubUrl: "https://lunderby.example" },
  membership: {
    offer: "withheld",
    withheldCause: "your pool holds the machine",
    home: { observable: true, holdsWork: true },
    lease: { assignmentId: "as-1" },
    preemptions: 2,
    effectiveRails: { idleSeconds: 300, onlyOnAc: false, minBatteryPercent: 20 },
    curatedSource: { status: "loaded", names: ["primes"] },
    credits: { ratePosted: false },
  },
};

function list(...rows) {
  return { schemaVersion: "zelph.memberships/1", memberships: rows };
}

function statusById(table) {
  return ({ id }) => (id in table ? table[id] : new Error(`no membership named ${id}`));
}

async function start(answers = {}) {
  const page = startOnMarkup({
    memberships_list: list(GUEST, WORKER, QUIET_GUEST),
    control_status_membership: statusById({ [GUEST.id]: guestStatus(), public: WORKER_STATUS }),
    ...answers,
  });
  await page.started.settled;
  await page.clock.flush();
  page.openSection("pools");
  return page;
}

function control(page, id, role) {
  return page.doc.querySelector(`[data-membership="${id}"][data-control="${role}"]`);
}

function arbiter(page) {
  const cells = page.byId(POOLS_IDS.arbiter).children.map((node) => node.textContent);
  const pairs = [];
  for (let i = 0; i < cells.length; i += 2) pairs.push([cells[i], cells[i + 1]]);
  return pairs;
}

// The commands of the pools section only, in the order they were sent.
function poolCalls(page) {
  const mine = new Set([
    "memberships_list",
    "control_status_membership",
    "control_policy_write_membership",
    "membership_notice_accept",
    "guest_pool_leave",
    "public_pool_leave",
  ]);
  return page.calls.filter((c) => mine.has(c.command)).map((c) => (c.payload?.id ? `${c.command} ${c.payload.id}` : c.command));
}

// The rows of the memberships, without the share-ceiling editor that follows each pool.
function listed(page) {
  return page.byId(POOLS_IDS.rows).children
    .filter((node) => !node.classList.contains("pool-ceilings"))
    .map((node) => node.textContent);
}

// The share-ceiling editor of a pool, found by the pool's id.
function ceilingsEditor(page, id) {
  return page.byId(POOLS_IDS.rows).children
    .find((node) => node.classList.contains("pool-ceilings") && node.dataset.membership === id) ?? null;
}

test("the memberships are read at start with the status of each reachable one, and drawn as rows", async () => {
  const page = await start();
  assert.deepEqual(poolCalls(page), [
    "memberships_list",
    `control_status_membership ${GUEST.id}`,
    "control_status_membership public",
  ]);
  assert.deepEqual(listed(page), [
    "Your pool · home membershippriority 1",
    "Ann's pool · guest membership · device word 0f0e0d0crunning · priority 2 · joined 2026-12-14",
    "the host offers WASM batch · native · offer readyContributeUse (the notice first)Leave this pool",
    "The Lunderby · worker membershiprunning · priority 3 · joined 2026-11-01",
    "Bo's pool · guest membershipnot running · priority 2 · joined 2026-12-14",
    "the host's profile is not on the record · waiting for the host's tap, or the daemon is not runningContributeUse (the notice first)Leave this pool",
  ]);
  assert.equal(control(page, GUEST.id, "contribute").disabled, false);
  assert.equal(control(page, GUEST.id, "contribute").checked, false);
  assert.equal(control(page, QUIET_GUEST.id, "contribute").disabled, true);
  assert.equal(control(page, QUIET_GUEST.id, "use").disabled, true);
  assert.equal(control(page, "public", "contribute"), null, "only a guest row carries switches");
  assert.deepEqual(arbiter(page), [
    ["Offer", "withheld (your pool holds the machine)"],
    ["Withheld since", "—"],
    ["Home", "holds work"],
    ["Lease", "as-1"],
    ["Preemptions", "2"],
    ["Rails in force", "idle 300s · any power · battery ≥ 20%"],
    ["Curated source", "loaded (primes)"],
    ["Posted rate", "not posted — nothing accrues"],
  ]);
  assert.equal(page.byId(POOLS_IDS.publicLeave).hidden, false);
});

test("every 3 s the memberships are read again; what is no longer listed or answering is forgotten", async () => {
  const page = await start();
  page.table.memberships_list = list({ ...GUEST, guestProfile: { tiers: { serving: true } } }, WORKER);
  page.table.control_status_membership = statusById({
    [GUEST.id]: guestStatus({ ...GUEST_POLICY, enabled: true, agentAccess: true }, { membership: undefined }),
  });
  const before = page.named("memberships_list").length;
  await page.clock.advance(3_000);
  assert.equal(page.named("memberships_list").length, before + 1);
  assert.equal(listed(page)[2], "the host offers servingContributeUse (the notice first)Leave this pool");
  assert.equal(control(page, GUEST.id, "contribute").checked, true);
  assert.equal(control(page, GUEST.id, "use").checked, true);
  assert.deepEqual(arbiter(page), [["Offer", "the membership's daemon is not answering"]]);

  page.table.memberships_list = new Error("the memberships list could not be read");
  await page.clock.advance(3_000);
  assert.deepEqual(listed(page), ["Your pool · home membershippriority 1"]);
  assert.deepEqual(arbiter(page), [
    ["Offer", "no second membership on this machine — there is nothing to arbitrate between"],
  ]);
  assert.equal(page.byId(POOLS_IDS.publicLeave).hidden, true);
});

test("Contribute writes the guest's whole policy through its daemon and reports the outcome", async () => {
  const page = await start({ control_policy_write_membership: { status: "ok", revision: "r-guest-2" } });
  const reads = page.named("memberships_list").length;
  control(page, GUEST.id, "contribute").click();
  await page.clock.flush();
  const writes = page.named("control_policy_write_membership");
  assert.equal(writes.length, 1);
  assert.deepEqual(writes[0].payload, {
    id: GUEST.id,
    policy: membershipPolicy(GUEST_POLICY, { enabled: true }, GUEST_TARGET, "guest"),
  });
  assert.equal(page.text(POOLS_IDS.outcome), '{"status":"ok","revision":"r-guest-2"}');
  assert.equal(page.named("memberships_list").length, reads + 1, "the memberships are read after the write");
});

test("a switch drawn for a guest that changed since goes back and says so, writing nothing", async () => {
  const page = await start();
  const contribute = control(page, GUEST.id, "contribute");
  const use = control(page, GUEST.id, "use");
  page.table.memberships_list = list({ ...GUEST, joinedNodeId: "another-node" }, WORKER);
  await page.clock.advance(3_000);

  contribute.click();
  await page.clock.flush();
  assert.equal(contribute.checked, false);
  assert.equal(contribute.disabled, true);
  assert.equal(page.text(POOLS_IDS.outcome), "This pool changed; refresh before contributing.");
  use.click();
  await page.clock.flush();
  assert.equal(use.checked, false);
  assert.equal(page.text(POOLS_IDS.outcome), "This pool changed; refresh before using it.");
  assert.equal(page.named("control_policy_write_membership").length, 0);
  assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, true);
});

test("the first turn on of Use opens the notice; accepting records the tap once, then writes Use", async () => {
  const page = await start({
    membership_notice_accept: { membershipId: GUEST.id, plaintextNoticeAcceptedAt: "2026-12-15T08:00:00Z" },
    control_policy_write_membership: { status: "ok" },
  });
  const use = control(page, GUEST.id, "use");
  use.click();
  await page.clock.flush();
  assert.equal(use.checked, false, "the first turn on is never written");
  assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, false);
  assert.equal(page.text(MEMBERSHIP_NOTICE_IDS.heading), "Use Ann's pool?");
  assert.equal(page.named("control_policy_write_membership").length, 0);

  // Escape does not cut the open notice short.
  page.byId(MEMBERSHIP_NOTICE_IDS.accept).dispatch("keydown", { key: "Escape" });
  assert.equal(page.started.layers.depthShown(), true);

  const before = page.calls.length;
  await page.press(MEMBERSHIP_NOTICE_IDS.accept);
  const after = page.calls.slice(before).map((c) => c.command);
  assert.deepEqual(after.slice(0, 2), ["membership_notice_accept", "control_policy_write_membership"]);
  assert.deepEqual(page.named("membership_notice_accept")[0].payload, { id: GUEST.id });
  assert.deepEqual(
    page.named("control_policy_write_membership")[0].payload.policy,
    membershipPolicy(GUEST_POLICY, { agentAccess: true }, GUEST_TARGET, "guest"),
  );
  assert.ok(after.includes("memberships_list"), "the memberships are read again");
  assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, true);
  assert.equal(page.named("membership_notice_accept").length, 1);
});

test("a recorded tap whose Use write failed lets the next turn on write at once", async () => {
  const page = await start({
    membership_notice_accept: { membershipId: GUEST.id, plaintextNoticeAcceptedAt: "2026-12-15T08:00:00Z" },
    control_policy_write_membership: [new Error("the membership daemon refused: busy"), { status: "ok" }],
  });
  control(page, GUEST.id, "use").click();
  await page.clock.flush();
  await page.press(MEMBERSHIP_NOTICE_IDS.accept);
  assert.equal(page.text(MEMBERSHIP_NOTICE_IDS.outcome), "the membership daemon refused: busy");
  assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, false);

  await page.press(MEMBERSHIP_NOTICE_IDS.cancel);
  assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, true);
  control(page, GUEST.id, "use").click();
  await page.clock.flush();
  assert.equal(page.named("membership_notice_accept").length, 1);
  assert.equal(page.named("control_policy_write_membership").length, 2);
  assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, true);
  assert.equal(page.text(POOLS_IDS.outcome), '{"status":"ok"}');
});

test("Use is written at once once the notice was accepted, and the notice never opens for it", async () => {
  const accepted = { ...GUEST, plaintextNoticeAcceptedAt: "2026-12-15T08:00:00Z" };
  const page = await start({
    memberships_list: list(accepted),
    control_policy_write_membership: { status: "ok" },
  });
  assert.equal(listed(page)[2], "the host offers WASM batch · native · offer readyContributeUseLeave this pool");
  control(page, GUEST.id, "use").click();
  await page.clock.flush();
  assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, true);
  assert.equal(page.named("membership_notice_accept").length, 0);
  assert.equal(page.named("control_policy_write_membership")[0].payload.policy.agentAccess, true);
});

test("the notice sends nothing once its membership, its reading or the action epoch moved", async () => {
  const cases = [
    [
      "Not now",
      async (page) => page.press(MEMBERSHIP_NOTICE_IDS.cancel),
    ],
    [
      "a watched reading changed between two renderings",
      async (page) => {
        page.table.control_status_membership = statusById({
          [GUEST.id]: guestStatus({ ...GUEST_POLICY, enabled: true }),
          public: WORKER_STATUS,
        });
        await page.clock.advance(3_000);
        assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, true, "closed by itself");
        await page.press(MEMBERSHIP_NOTICE_IDS.accept);
      },
    ],
    [
      "a cancelling action advanced the epoch",
      async (page) => {
        page.started.actionEpoch.advance();
        await page.press(MEMBERSHIP_NOTICE_IDS.accept);
        assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, true);
      },
    ],
  ];
  for (const [name, act] of cases) {
    const page = await start({ membership_notice_accept: { membershipId: GUEST.id }, control_policy_write_membership: {} });
    control(page, GUEST.id, "use").click();
    await page.clock.flush();
    assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, false, name);
    await act(page);
    assert.equal(page.named("membership_notice_accept").length, 0, name);
    assert.equal(page.named("control_policy_write_membership").length, 0, name);
  }
});

test("a policy that moved under the open notice refuses before the tap is recorded", async () => {
  const page = await start({ membership_notice_accept: { membershipId: GUEST.id } });
  control(page, GUEST.id, "use").click();
  await page.clock.flush();
  // A new revision is not one of the readings the notice watches, so it stays open.
  page.table.control_status_membership = statusById({
    [GUEST.id]: guestStatus({ ...GUEST_POLICY, revision: "r-guest-9" }),
    public: WORKER_STATUS,
  });
  await page.clock.advance(3_000);
  assert.equal(page.byId(MEMBERSHIP_NOTICE_IDS.panel).hidden, false);
  await page.press(MEMBERSHIP_NOTICE_IDS.accept);
  assert.equal(page.text(MEMBERSHIP_NOTICE_IDS.outcome), POLICY_CHANGED);
  assert.equal(page.named("membership_notice_accept").length, 0);
});

test("Leave this pool leaves the guest, says what became of it and reads the memberships again", async () => {
  const cases = [
    [{ status: "left", rootRemoved: true }, "left · the membership's state is removed"],
    [{ rootRemoved: false }, "left"],
    [new Error("the membership tool refused: Unit is masked.\n"), "the membership tool refused: Unit is masked.\n"],
  ];
  for (const [answer, words] of cases) {
    let outcomeWhileLeaving = null;
    const page = await start({
      guest_pool_leave: () => {
        outcomeWhileLeaving = page.text(POOLS_IDS.outcome);
        return answer;
      },
    });
    const reads = page.named("memberships_list").length;
    control(page, GUEST.id, "leave").click();
    await page.clock.flush();
    assert.equal(outcomeWhileLeaving, "leaving…");
    assert.deepEqual(page.named("guest_pool_leave").map((c) => c.payload), [{ id: GUEST.id }]);
    assert.equal(page.text(POOLS_IDS.outcome), words);
    assert.equal(page.named("memberships_list").length, reads + 1);
  }
});

test("Leave The Lunderby shows only while it is a member and reports the answer as JSON", async () => {
  const long = { status: "left", membershipId: "public", left: { words: "w".repeat(500) } };
  const cases = [
    [long, JSON.stringify(long).slice(0, 400)],
    [new Error("no membership named public"), "no membership named public"],
  ];
  for (const [answer, words] of cases) {
    const page = await start({ public_pool_leave: answer });
    assert.equal(page.byId(POOLS_IDS.publicLeave).hidden, false);
    page.table.memberships_list = list(GUEST);
    await page.press(POOLS_IDS.publicLeave);
    assert.equal(page.named("public_pool_leave").length, 1);
    assert.equal(page.named("public_pool_leave")[0].payload, undefined, "called without arguments");
    assert.equal(page.text(POOLS_IDS.publicLeaveOutcome), words);
    assert.equal(page.byId(POOLS_IDS.publicLeave).hidden, true, "the memberships were read again");
  }
});

test("each pool has its share-ceiling editor after its rows, showing its daemon's ceilings", async () => {
  const page = await start();
  const ids = page.byId(POOLS_IDS.rows).children
    .filter((node) => node.classList.contains("pool-ceilings"))
    .map((node) => node.dataset.membership);
  assert.deepEqual(ids, ["home", GUEST.id, "public", QUIET_GUEST.id]);
  const fields = ceilingsEditor(page, GUEST.id).querySelectorAll("input");
  assert.deepEqual(fields.map((input) => input.value), ["100", "100", "100", "100"]);
  assert.equal(fields[0].disabled, false);
  assert.equal(ceilingsEditor(page, QUIET_GUEST.id).querySelector("input").disabled, true,
    "a membership whose daemon reported no policy cannot be edited");
});

test("Join a friend's pool and Leave The Lunderby stay busy until their ceremony has answered: a second tap starts nothing", async () => {
  const finish = {};
  const held = (command) => () => new Promise((resolve) => { finish[command] = resolve; });
  const page = await start({ guest_pool_join: held("guest_pool_join"), public_pool_leave: held("public_pool_leave") });
  const cases = [
    ["guest_pool_join", "guest-join-button", { label: "Ada's pool", deviceWord: "5ad1e7c4", admission: "admitted" }],
    ["public_pool_leave", POOLS_IDS.publicLeave, { status: "left" }],
  ];
  page.byId("guest-join-code").value = "zelph-join-v1.abc";
  for (const [command, button, answer] of cases) {
    await page.press(button);
    assert.equal(page.byId(button).disabled, true, `${button} while ${command} runs`);
    page.byId("guest-join-code").value = "zelph-join-v1.abc";
    await page.press(button);
    assert.equal(page.named(command).length, 1, `one ${command} for two taps`);
    finish[command](answer);
    await page.clock.flush();
    assert.equal(page.byId(button).disabled, false, `${button} after ${command} answered`);
  }
  assert.match(page.text("guest-join-outcome"), /^joined Ada's pool/);
});

test("the same memberships reading keeps the rows and the focus; a flipped switch whose write failed is drawn again", async () => {
  const page = await start({ control_policy_write_membership: new Error("the daemon refused the write") });
  await page.clock.advance(3_000);
  const rows = page.byId(POOLS_IDS.rows).children.slice();
  const contribute = control(page, GUEST.id, "contribute");
  contribute.focus();
  await page.clock.advance(9_000);
  assert.deepEqual(page.byId(POOLS_IDS.rows).children, rows, "the same reading keeps every row");
  assert.equal(page.doc.activeElement, contribute);
  assert.equal(control(page, GUEST.id, "contribute"), contribute);

  contribute.click();
  await page.clock.flush();
  assert.equal(contribute.checked, true, "the flip stands while its write is answered");
  await page.clock.advance(3_000);
  const drawn = control(page, GUEST.id, "contribute");
  assert.equal(drawn.checked, false, "the reading's value is drawn again");
  page.started.stopTimers();
});
