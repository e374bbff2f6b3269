import { test } from "node:test";
import assert from "node:assert/strict";

import {
  addDeviceTarget,
  customizeHold,
  customizeReadingsIn,
  customizeStep,
  linkPanel,
  machineName,
  notificationsTicked,
  osWord,
  recommendedAutostart,
  statusCase,
  trayContributeStep,
  windowOnly,
} from "../../../ui/modules/common/decisions.js";

const RUNNING = {
  connected: true,
  policyStatus: "loaded",
  contributeOn: true,
  eligibility: "eligible",
  workingOn: null,
};

test("statusCase: first match wins", () => {
  const cases = [
    [{ connected: null }, "checking"],
    [{ ...RUNNING, connected: null, workingOn: "job-1" }, "checking"],
    [{ ...RUNNING, connected: false }, "not-answering"],
    [{ ...RUNNING, connected: false, workingOn: "job-1" }, "not-answering"],
    [{ ...RUNNING, contributeOn: false, workingOn: "a-17" }, "working"],
    [{ ...RUNNING, policyStatus: "missing", workingOn: "a-17" }, "working"],
    [{ ...RUNNING, workingOn: "" }, "ready"],
    [{ ...RUNNING, policyStatus: null }, "reading-policy"],
    [{ ...RUNNING, policyStatus: undefined }, "reading-policy"],
    [{ ...RUNNING, policyStatus: "unknown" }, "reading-policy"],
    [{ ...RUNNING, policyStatus: "missing" }, "no-policy"],
    [{ ...RUNNING, contributeOn: false }, "contribute-off"],
    [{ ...RUNNING, contributeOn: null }, "contribute-off"],
    [{ ...RUNNING, contributeOn: "true" }, "contribute-off"],
    [{ ...RUNNING, eligibility: "ineligible: on battery" }, "holding-back"],
    [{ ...RUNNING, eligibility: null }, "holding-back"],
    [{ ...RUNNING, policyStatus: "invalid" }, "ready"],
    [RUNNING, "ready"],
  ];
  for (const [reading, expected] of cases) {
    assert.equal(statusCase(reading), expected, JSON.stringify(reading));
  }
});

test("osWord matches the whole lower-cased system", () => {
  const cases = [
    ["macos", "Mac"],
    ["Darwin", "Mac"],
    ["Windows", "PC"],
    ["linux", "Linux machine"],
    ["LINUX", "Linux machine"],
    ["linux-gnu", "machine"],
    [" linux", "machine"],
    ["freebsd", "machine"],
    ["", "machine"],
    [null, "machine"],
    [undefined, "machine"],
    [7, "machine"],
  ];
  for (const [os, expected] of cases) assert.equal(osWord(os), expected, String(os));
});

test("machineName names this machine by the platform word and others by their system", () => {
  const mine = "0f3c2a1e-aaaa-bbbb-cccc-000000000001";
  const cases = [
    [{ id: mine, capabilities: { os: "windows" } }, mine, "Linux machine", "this Linux machine"],
    [{ id: mine }, mine, "machine", "this machine"],
    [{ id: mine }, mine, "", "this machine"],
    [{ id: "other", capabilities: { os: "darwin" } }, mine, "Linux machine", "a Mac"],
    [{ id: "other", capabilities: { os: "windows" } }, mine, "Mac", "a PC"],
    [{ id: "other", os: "linux" }, mine, "Mac", "a Linux machine"],
    [{ id: "other" }, mine, "Mac", "a machine"],
    // An unknown own id never makes another machine "this" one, even one without an id.
    [{ id: "", capabilities: { os: "linux" } }, "", "PC", "a Linux machine"],
    [{ capabilities: { os: "linux" } }, undefined, "PC", "a Linux machine"],
  ];
  for (const [node, myId, platform, expected] of cases) {
    const name = machineName(node, myId, platform);
    assert.equal(name, expected);
    assert.ok(!name.includes(mine), "an id is never part of a name");
  }
});

test("recommendedAutostart never guesses the sharing choice", () => {
  assert.deepEqual(recommendedAutostart(false, true, true), { run: false, reason: "not-ticked" });
  assert.deepEqual(recommendedAutostart(false, false, true), { run: false, reason: "not-ticked" });
  assert.deepEqual(recommendedAutostart(true, false, true), { run: false, reason: "not-read" });
  assert.deepEqual(recommendedAutostart(true, true, true), {
    run: true,
    enabled: true,
    lanEnabled: true,
  });
  for (const written of [false, undefined, null, "true"]) {
    assert.deepEqual(recommendedAutostart(true, true, written), {
      run: true,
      enabled: true,
      lanEnabled: false,
    });
  }
});

test("customizeReadingsIn needs a settled policy that matches its status", () => {
  const base = { statusAnswered: true, recordRead: true };
  const cases = [
    [{ ...base, policyStatus: "loaded", policy: { enabled: true } }, true],
    [{ ...base, policyStatus: "missing", policy: null }, true],
    [{ ...base, policyStatus: "missing" }, true],
    [{ ...base, policyStatus: "loaded", policy: null }, false],
    [{ ...base, policyStatus: "loaded", policy: [] }, false],
    [{ ...base, policyStatus: "missing", policy: { enabled: false } }, false],
    [{ ...base, policyStatus: "unknown", policy: { enabled: true } }, false],
    [{ ...base, statusAnswered: false, policyStatus: "missing" }, false],
    [{ ...base, recordRead: false, policyStatus: "missing" }, false],
  ];
  for (const [readings, expected] of cases) {
    assert.equal(customizeReadingsIn(readings), expected, JSON.stringify(readings));
  }
});

test("customizeStep follows its table", () => {
  const closed = { open: false, seedPending: false };
  const waiting = { open: true, seedPending: true };
  const seeded = { open: true, seedPending: false };
  const cases = [
    [closed, "open", true, { open: true, seedPending: false, seed: true }],
    [closed, "open", false, { open: true, seedPending: true, seed: false }],
    [waiting, "close", true, { open: false, seedPending: false, seed: false }],
    [waiting, "handoff", true, { open: true, seedPending: false, seed: false }],
    [closed, "handoff", true, { open: false, seedPending: false, seed: false }],
    [waiting, "readings", true, { open: true, seedPending: false, seed: true }],
    [waiting, "readings", false, { open: true, seedPending: true, seed: false }],
    [seeded, "readings", true, { open: true, seedPending: false, seed: false }],
    [closed, "readings", true, { open: false, seedPending: false, seed: false }],
    [{ open: false, seedPending: true }, "readings", true, { open: false, seedPending: true, seed: false }],
  ];
  for (const [form, event, readingsIn, expected] of cases) {
    assert.deepEqual(customizeStep(form, event, readingsIn), expected, `${event} ${JSON.stringify(form)}`);
  }
});

test("customizeHold says why a held form waits", () => {
  const mine = {
    statusSettled: true,
    inPool: true,
    answered: true,
    namesThisMachine: true,
    serviceInstalled: true,
  };
  const cases = [
    [{ ...mine, statusSettled: false }, "reading"],
    [{ ...mine, inPool: null }, "reading"],
    [{ ...mine, answered: false, inPool: false }, "no-pool"],
    [{ ...mine, namesThisMachine: false, inPool: false }, "no-pool"],
    [{ ...mine, answered: false, inPool: false, serviceInstalled: false }, "no-pool"],
    [{ ...mine, answered: false, serviceInstalled: false }, "stopped"],
    [{ ...mine, answered: false, serviceInstalled: null }, "not-answering"],
    [{ ...mine, answered: false }, "not-answering"],
    [{ ...mine, namesThisMachine: false, serviceInstalled: false }, "not-answering"],
    [{ ...mine, policyStatus: "" }, "reading"],
    [{ ...mine, policyStatus: null }, "reading"],
    [{ ...mine, policyStatus: "unknown", policy: { enabled: true } }, "reading"],
    [{ ...mine, policyStatus: "loaded", policy: { enabled: true } }, "reading"],
    [{ ...mine, policyStatus: "missing", policy: null }, "reading"],
    [{ ...mine, policyStatus: "loaded", policy: null }, "unreadable"],
    [{ ...mine, policyStatus: "missing", policy: { enabled: true } }, "unreadable"],
    [{ ...mine, policyStatus: "corrupt", policy: null }, "unreadable"],
  ];
  for (const [readings, expected] of cases) {
    assert.equal(customizeHold(readings), expected, JSON.stringify(readings));
  }
});

test("trayContributeStep writes only after every reading is in", () => {
  const ready = {
    statusRead: true,
    policyStatus: "loaded",
    contributeOn: false,
    legalRead: true,
    legalAsking: false,
  };
  const cases = [
    [{ ...ready, legalAsking: true }, true, "answer-first"],
    [{ ...ready, legalAsking: true, statusRead: false }, true, "answer-first"],
    [{ ...ready, statusRead: false }, true, "not-read"],
    [{ ...ready, legalRead: false }, true, "not-read"],
    [{ ...ready, policyStatus: "unknown" }, true, "not-read"],
    [{ ...ready, policyStatus: null }, true, "not-read"],
    [{ ...ready, contributeOn: true }, true, "already"],
    [{ ...ready, contributeOn: false }, false, "already"],
    [{ ...ready, contributeOn: null }, false, "already"],
    [{ ...ready, policyStatus: "missing", contributeOn: null }, true, "write"],
    [ready, true, "write"],
    [{ ...ready, contributeOn: true }, false, "write"],
  ];
  for (const [readings, wanted, expected] of cases) {
    assert.equal(trayContributeStep(readings, wanted), expected, `${wanted} ${JSON.stringify(readings)}`);
  }
});

test("addDeviceTarget and the three native answers", () => {
  assert.equal(addDeviceTarget(true, true), "join");
  assert.equal(addDeviceTarget(false, true), "nearby");
  assert.equal(addDeviceTarget(false, false), "network");

  for (const answer of [true]) assert.equal(notificationsTicked(answer), true);
  for (const answer of [false, "true", 1, null, undefined, { on: true }]) {
    assert.equal(notificationsTicked(answer), false, String(answer));
  }

  assert.equal(windowOnly({ mode: "window-only" }), true);
  for (const answer of [{ mode: "tray" }, "window-only", null, undefined, {}]) {
    assert.equal(windowOnly(answer), false);
  }

  assert.equal(linkPanel({ panel: "notifications" }), "notifications");
  for (const answer of [{ panel: "device" }, { panel: null }, null, undefined, "notifications"]) {
    assert.equal(linkPanel(answer), null);
  }
});
