// The words of Depth › Pools from the memberships list and the membership daemons' statuses:
// a row's name and value, a guest's tiers and offer, the Lunderby worker's offers and leases,
// and the leaves' outcome lines.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  arbiterRows,
  guestLeaveWords,
  guestRowStands,
  membershipName,
  membershipRank,
  membershipValue,
  noticeHeading,
  noticeWatch,
  offerWords,
  publicLeaveWords,
  tiersSentence,
  useLabel,
} from "../../../ui/modules/memberships/pools.js";

const GUEST = {
  id: "guest-3f2a9c1e",
  citizenship: "guest",
  label: "Ann's pool",
  joinedNodeId: "0f0e0d0c-0000-4000-8000-000000000001",
  joinedAt: "2026-12-14T21:34:39Z",
  reachable: true,
};

test("a membership row names the pool, its citizenship and a guest's device word", () => {
  const cases = [
    [GUEST, "Ann's pool · guest membership · device word 0f0e0d0c"],
    [{ ...GUEST, joinedNodeId: undefined }, "Ann's pool · guest membership"],
    [{ ...GUEST, joinedNodeId: "" }, "Ann's pool · guest membership"],
    [{ ...GUEST, citizenship: "worker", label: "The Lunderby" }, "The Lunderby · worker membership"],
  ];
  for (const [row, name] of cases) assert.equal(membershipName(row), name);
});

test("a membership row's value says whether its daemon runs, its rank and the day it joined", () => {
  assert.equal(membershipValue(GUEST), "running · priority 2 · joined 2026-12-14");
  assert.equal(
    membershipValue({ ...GUEST, citizenship: "worker", reachable: false }),
    "not running · priority 3 · joined 2026-12-14",
  );
  assert.deepEqual(
    ["home", "guest", "worker", "observer", undefined].map(membershipRank),
    [1, 2, 3, 3, 3],
  );
});

test("the tiers sentence names what the host offered in a fixed order", () => {
  const cases = [
    [undefined, "the host's profile is not on the record"],
    [{ label: "x" }, "the host's profile is not on the record"],
    [{ tiers: {} }, "the host offers nothing"],
    [
      { tiers: { serving: true, native: true, wasmBatch: true, shardHosting: true } },
      "the host offers WASM batch · shard hosting · native · serving",
    ],
    [{ tiers: { shardHosting: true, serving: "yes" } }, "the host offers shard hosting"],
  ];
  for (const [profile, words] of cases) assert.equal(tiersSentence(profile), words, JSON.stringify(profile));
});

test("the offer words come from the ledger, else say why there is none", () => {
  const ledger = (membership) => ({ status: "ok", membership });
  const cases = [
    [GUEST, ledger({ offer: "ready" }), " · offer ready"],
    [GUEST, ledger({ offer: "withheld", withheldCause: "home busy" }), " · offer withheld (home busy)"],
    [GUEST, ledger({ withheldCause: "" }), " · offer —"],
    [GUEST, { status: "ok" }, ""],
    [GUEST, null, ""],
    [{ ...GUEST, reachable: false }, null, " · waiting for the host's tap, or the daemon is not running"],
  ];
  for (const [row, status, words] of cases) assert.equal(offerWords(row, status), words, JSON.stringify(status));
  assert.equal(useLabel(GUEST), "Use (the notice first)");
  assert.equal(useLabel({ ...GUEST, plaintextNoticeAcceptedAt: "2026-12-15T08:00:00Z" }), "Use");
});

test("offers and leases read every line of the Lunderby worker's ledger", () => {
  const full = {
    membership: {
      offer: "withheld",
      withheldCause: "your pool holds the machine",
      withheldSince: "2026-12-14T21:00:00Z",
      home: { observable: true, holdsWork: true },
      lease: { assignmentId: "as-77" },
      preemptions: 3,
      effectiveRails: { idleSeconds: 120, onlyOnAc: true, minBatteryPercent: 40 },
      curatedSource: { status: "loaded", names: ["primes", "mandel"] },
      credits: {
        ratePosted: true,
        microCreditsPerMillionFuel: 250,
        unitName: "spark",
        dailyCapMicroCreditsPerNode: 1_250_000,
      },
    },
  };
  assert.deepEqual(arbiterRows(true, full), [
    ["Offer", "withheld (your pool holds the machine)"],
    ["Withheld since", "2026-12-14T21:00:00Z"],
    ["Home", "holds work"],
    ["Lease", "as-77"],
    ["Preemptions", "3"],
    ["Rails in force", "idle 120s · AC only · battery ≥ 40%"],
    ["Curated source", "loaded (primes, mandel)"],
    ["Posted rate", "250 µspark per million fuel · daily cap 1.25"],
  ]);
  const sparse = {
    membership: {
      home: { observable: false, holdsWork: true },
      effectiveRails: { onlyOnAc: false },
      credits: { ratePosted: true, dailyCapMicroCreditsPerNode: "lots" },
    },
  };
  assert.deepEqual(arbiterRows(true, sparse), [
    ["Offer", "—"],
    ["Withheld since", "—"],
    ["Home", "unobservable"],
    ["Lease", "none"],
    ["Preemptions", "0"],
    ["Rails in force", "idle ?s · any power · battery ≥ 0%"],
    ["Curated source", "— (none)"],
    ["Posted rate", "0 µcredit per million fuel · daily cap —"],
  ]);
  assert.deepEqual(arbiterRows(true, { membership: { home: { observable: true } } })[2], ["Home", "idle"]);
  assert.deepEqual(arbiterRows(true, { membership: { credits: { ratePosted: "yes" } } })[7], [
    "Posted rate",
    "not posted — nothing accrues",
  ]);
  assert.deepEqual(arbiterRows(true, { status: "ok" }), [["Offer", "the membership's daemon is not answering"]]);
  assert.deepEqual(arbiterRows(false, null), [
    ["Offer", "no second membership on this machine — there is nothing to arbitrate between"],
  ]);
});

test("the leaves' outcome lines", () => {
  assert.equal(guestLeaveWords({ status: "left", rootRemoved: true }), "left · the membership's state is removed");
  assert.equal(guestLeaveWords({ status: "left", rootRemoved: false }), "left");
  assert.equal(guestLeaveWords({}), "left");
  const answer = { status: "left", membershipId: "public", left: { note: "x".repeat(500) } };
  assert.equal(publicLeaveWords(answer), JSON.stringify(answer).slice(0, 400));
  assert.equal(publicLeaveWords({ status: "left" }), '{"status":"left"}');
});

test("the notice's heading, the rows it stands on and what it watches", () => {
  assert.equal(noticeHeading(GUEST, GUEST.id), "Use Ann's pool?");
  assert.equal(noticeHeading({ ...GUEST, label: "" }, GUEST.id), "Use guest-3f2a9c1e?");
  assert.equal(noticeHeading(null, "guest-1"), "Use guest-1?");

  const cases = [
    [GUEST, GUEST.joinedNodeId, true],
    [{ ...GUEST, label: "renamed" }, GUEST.joinedNodeId, true],
    [{ ...GUEST, reachable: false }, GUEST.joinedNodeId, false],
    [{ ...GUEST, citizenship: "worker" }, GUEST.joinedNodeId, false],
    [{ ...GUEST, joinedNodeId: "other" }, GUEST.joinedNodeId, false],
    [{ ...GUEST, joinedNodeId: undefined }, null, true],
    [null, GUEST.joinedNodeId, false],
  ];
  for (const [row, node, stands] of cases) assert.equal(guestRowStands(row, node), stands, JSON.stringify(row));

  const statuses = new Map([[GUEST.id, { policy: { enabled: true, agentAccess: false, revision: "r1" } }]]);
  const before = noticeWatch([GUEST], (id) => statuses.get(id));
  assert.equal(noticeWatch([{ ...GUEST, label: "renamed" }], (id) => statuses.get(id)), before);
  statuses.set(GUEST.id, { policy: { enabled: true, agentAccess: false, revision: "r2" } });
  assert.equal(noticeWatch([GUEST], (id) => statuses.get(id)), before, "a new revision alone is not watched");
  for (const changed of [
    [{ ...GUEST, reachable: false }],
    [{ ...GUEST, plaintextNoticeAcceptedAt: "2026-12-15T08:00:00Z" }],
    [GUEST, { ...GUEST, id: "guest-2" }],
  ]) {
    assert.notEqual(noticeWatch(changed, (id) => statuses.get(id)), before, JSON.stringify(changed));
  }
  statuses.set(GUEST.id, { policy: { enabled: false, agentAccess: false } });
  assert.notEqual(noticeWatch([GUEST], (id) => statuses.get(id)), before);
});
