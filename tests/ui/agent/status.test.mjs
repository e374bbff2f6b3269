import { test } from "node:test";
import assert from "node:assert/strict";

import {
  RECOMMENDED_RAILS,
  buildTrustLine,
  connectionWords,
  eligibilityWords,
  policyStatusWords,
  recommendedStorageBudget,
  scannedFreeBytes,
  statusReadingOf,
  statusSentence,
  statusSentenceFor,
  workingWords,
} from "../../../ui/modules/agent/status.js";

const OK_STATUS = {
  status: "ok",
  nodeId: "node-1",
  policyStatus: "loaded",
  policy: { enabled: true, idleSeconds: 300 },
  eligibility: "eligible",
  executingAssignmentId: null,
};

test("the status line says it is checking until a status read settles", () => {
  const before = { statusRead: false, daemonConnected: false, lastStatus: null };
  assert.equal(statusSentenceFor(before, "machine"), "Checking Wendlefax on this machine…");
  // The identity may be read first; the line still checks, now with the platform word.
  assert.equal(statusSentenceFor(before, "Linux machine"), "Checking Wendlefax on this Linux machine…");
});

test("status sentences from the page's readings", () => {
  const cases = [
    [{ statusRead: true, daemonConnected: false, lastStatus: null }, "Wendlefax is not answering on this Linux machine."],
    // A failed read keeps the last status, but the daemon no longer counts as connected.
    [{ statusRead: true, daemonConnected: false, lastStatus: OK_STATUS }, "Wendlefax is not answering on this Linux machine."],
    [{ statusRead: true, daemonConnected: true, lastStatus: OK_STATUS }, "Wendlefax is running on this Linux machine and is ready to contribute."],
    [
      { statusRead: true, daemonConnected: true, lastStatus: { ...OK_STATUS, policy: { enabled: false }, executingAssignmentId: "a-9" } },
      "Wendlefax is running on this Linux machine and working for your pool.",
    ],
    [
      { statusRead: true, daemonConnected: true, lastStatus: { ...OK_STATUS, policyStatus: "unknown" } },
      "Wendlefax is running on this Linux machine and reading your choices.",
    ],
    [
      { statusRead: true, daemonConnected: true, lastStatus: { ...OK_STATUS, policyStatus: undefined } },
      "Wendlefax is running on this Linux machine and reading your choices.",
    ],
    [
      { statusRead: true, daemonConnected: true, lastStatus: { ...OK_STATUS, policyStatus: "missing", policy: null } },
      "Wendlefax is running on this Linux machine; nothing is shared until you choose under Consent rails.",
    ],
    [
      { statusRead: true, daemonConnected: true, lastStatus: { ...OK_STATUS, policy: undefined } },
      "Wendlefax is running on this Linux machine; contributing is off.",
    ],
    [
      { statusRead: true, daemonConnected: true, lastStatus: { ...OK_STATUS, eligibility: "ineligible: on battery" } },
      "Wendlefax is running on this Linux machine and holding back work for now.",
    ],
  ];
  for (const [readings, expected] of cases) {
    assert.equal(statusSentenceFor(readings, "Linux machine"), expected);
  }
});

test("statusReadingOf keeps the daemon's connection unknown before the first settle", () => {
  assert.equal(statusReadingOf({ statusRead: false, daemonConnected: true, lastStatus: null }).connected, null);
  assert.deepEqual(statusReadingOf({ statusRead: true, daemonConnected: true, lastStatus: OK_STATUS }), {
    connected: true,
    policyStatus: "loaded",
    contributeOn: true,
    eligibility: "eligible",
    workingOn: null,
  });
});

test("statusSentence refuses a case it does not know and fills an empty platform word", () => {
  assert.throws(() => statusSentence("sleeping", "PC"), /unknown status case sleeping/);
  assert.equal(statusSentence("ready", ""), "Wendlefax is running on this machine and is ready to contribute.");
});

test("Details words", () => {
  assert.equal(connectionWords({ status: "fulfilled", value: { status: "ok" } }), "connected");
  assert.equal(connectionWords({ status: "fulfilled", value: { status: "refused" } }), "status unavailable");
  assert.equal(connectionWords({ status: "fulfilled", value: null }), "status unavailable");
  assert.equal(
    connectionWords({ status: "rejected", reason: "the daemon control socket is unreachable: No such file or directory (os error 2)" }),
    "the daemon control socket is unreachable: No such file or directory (os error 2)",
  );
  assert.equal(eligibilityWords({ eligibility: "ineligible: on battery" }), "ineligible: on battery");
  assert.equal(eligibilityWords(null), "unknown");
  assert.equal(policyStatusWords({ policyStatus: "missing" }), "missing");
  assert.equal(policyStatusWords({}), "unknown");
  assert.equal(workingWords({ executingAssignmentId: "a-1" }), "on a job");
  assert.equal(workingWords({ executingAssignmentId: "" }), "idle");
  assert.equal(workingWords(null), "idle");
});

test("the build trust line", () => {
  assert.equal(
    buildTrustLine({ build: { word: "linden" } }),
    "owner-accepted personal preview · linden · every claim evidence-bound",
  );
  for (const context of [null, {}, { build: {} }, { build: { word: "" } }, { build: { word: 7 } }]) {
    assert.equal(
      buildTrustLine(context),
      "owner-accepted personal preview · build not identified · every claim evidence-bound",
    );
  }
});

test("Recommended Setup budgets a fifth of the free space, at most 200 GB", () => {
  const cases = [
    [2_000_000_000_000, 200_000_000_000],
    [100_000_000_000, 20_000_000_000],
    [1_000_000_000_000, 200_000_000_000],
    [999_999_999_999, 199_999_999_999],
    [1_000_000_000_004, 200_000_000_000],
    [7, 1],
    [4, 0],
    [0, 0],
    [123_456_789_123.9, 24_691_357_824],
    [-5, 0],
    [NaN, 0],
    [Infinity, 0],
    [undefined, 0],
    [null, 0],
    ["500000000000", 0],
  ];
  for (const [free, expected] of cases) {
    const budget = recommendedStorageBudget(free);
    assert.equal(budget, expected, String(free));
    assert.ok(Number.isInteger(budget));
  }
  assert.deepEqual(RECOMMENDED_RAILS, { enabled: true, idleSeconds: 300, onlyOnAc: true, minBatteryPercent: 20 });
});

test("Recommended Setup reads the free space from the scan's capabilities", () => {
  assert.equal(scannedFreeBytes({ capabilities: { storageAvailableBytes: 5 } }), 5);
  assert.equal(recommendedStorageBudget(scannedFreeBytes({})), 0);
  assert.equal(recommendedStorageBudget(scannedFreeBytes(null)), 0);
});
