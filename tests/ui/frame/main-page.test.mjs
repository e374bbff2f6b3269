// The main page started on its real markup (ui/index.html) in a small stand-in document, with
// a scripted native side and a manual clock: the start-up, the status and identity readings,
// the layers, the stop buttons and the native events.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { BRIDGE_UNAVAILABLE, element, invoke, listen, setText, startPage } from "../../../ui/main.js";
import { parseDocument } from "../support/mini-dom.mjs";
import { createFakeClock, deferred } from "../support/fake-clock.mjs";

const MARKUP = readFileSync(new URL("../../../ui/index.html", import.meta.url), "utf8");

const OK_STATUS = Object.freeze({
  status: "ok",
  nodeId: "node-1234567890",
  eligibility: "eligible",
  policyStatus: "loaded",
  policy: { enabled: true, idleSeconds: 300, onlyOnAc: true, minBatteryPercent: 20, revision: "r1" },
  policyTarget: { nodeId: "node-1234567890", socketPath: "/run/agent.sock" },
  setupTarget: { nodeId: "node-1234567890" },
  identity: { nodeId: "node-1234567890", poolId: "pool-abcdefgh", controlPlaneUrl: "https://hub" },
});

const IDENTITY = Object.freeze({
  platform: "Linux machine",
  identityPointerPresent: true,
  setupTarget: { nodeId: "node-1234567890" },
  config: { lanEnabled: false, autostart: false },
});

// A native side answering by command name: a value, a function giving a promise, or a list of
// those handed out one per call. Every call is recorded; events are delivered by `emit`.
function nativeSide(answers) {
  const calls = [];
  const listeners = new Map();
  const call = (command, payload) => {
    calls.push({ command, payload });
    let answer = answers[command];
    if (Array.isArray(answer)) answer = answer.length > 1 ? answer.shift() : answer[0];
    if (typeof answer === "function") return answer(payload);
    if (answer === undefined) return Promise.reject(`unknown command ${command}`);
    return Promise.resolve(structuredClone(answer));
  };
  return {
    call,
    calls,
    named: (command) => calls.filter((c) => c.command === command),
    listen: (event, handler) => {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return Promise.resolve(() => {});
    },
    emit: (event, payload) => (listeners.get(event) ?? []).forEach((handler) => handler(payload)),
    listened: () => [...listeners.keys()].sort(),
  };
}

function start(answers, { listening = true } = {}) {
  const doc = parseDocument(MARKUP);
  const clock = createFakeClock(Date.parse("2025-01-01T00:00:00Z"));
  const native = nativeSide({
    app_context: { build: { word: "build 7" }, controlSocketPath: "/run/agent.sock" },
    app_identity: IDENTITY,
    app_window_state: { mode: "with-tray", panel: null },
    control_hardware_scan: { status: "ok", capabilities: { storageAvailableBytes: 100e9 } },
    readiness_read: { status: "ok", readiness: { verdict: "ready", headline: "Your pool can answer." } },
    control_status: OK_STATUS,
    ...answers,
  });
  const started = startPage(doc, {
    call: native.call,
    listen: native.listen,
    canListen: () => listening,
    clock: clock.env,
    storage: null,
  });
  const text = (id) => doc.getElementById(id).textContent;
  return { doc, clock, native, started, text };
}

test("without the shell's bridge every call rejects at once with one fixed error", async () => {
  await assert.rejects(invoke("control_status", undefined, {}), (e) => e === BRIDGE_UNAVAILABLE);
  await assert.rejects(invoke("app_context", { any: 1 }, {}), (e) => e === BRIDGE_UNAVAILABLE);
  assert.equal(BRIDGE_UNAVAILABLE.message, "the shell bridge is unavailable");
  assert.equal(typeof (await listen("link-opened", () => {}, {})), "function");
});

test("invoke hands back the bridge's own promise; listen hands the handler the payload", async () => {
  const seen = [];
  const delivered = [];
  const answer = Promise.resolve({ status: "ok" });
  const root = {
    wendlefaxBridge: {
      invoke: (...args) => {
        seen.push(args);
        return answer;
      },
      listen: (event, handler) => {
        handler({ event, payload: { busy: true } });
        return `unlisten ${event}`;
      },
    },
  };
  assert.equal(invoke("control_status", undefined, root), answer);
  invoke("control_policy_write", { enabled: false }, root);
  assert.deepEqual(seen, [["control_status"], ["control_policy_write", { enabled: false }]]);
  assert.equal(await listen("close-notice", (p) => delivered.push(p), root), "unlisten close-notice");
  assert.deepEqual(delivered, [{ busy: true }]);
});

test("element and setText fail loudly on a missing element and never write markup", () => {
  const doc = parseDocument(MARKUP);
  setText("build-trust", "<b>not markup</b>", doc);
  assert.equal(doc.getElementById("build-trust").textContent, "<b>not markup</b>");
  assert.throws(() => element("no-such-id", doc), { message: "missing element no-such-id" });
});

test("the markup's body children stand in the frame's order and every id is unique", () => {
  const doc = parseDocument(MARKUP);
  const children = doc.body.children.map((child) => child.id || child.tagName.toLowerCase());
  assert.deepEqual(children, [
    "div",
    "close-notice",
    "window-only",
    "surface",
    "depth",
    "footer",
    "legal-decline-note",
    "legal-card-layer",
    "legal-document-layer",
    "screen-approval-layer",
    "script",
  ]);
  const duplicates = [...doc.idCounts()].filter(([, count]) => count > 1);
  assert.deepEqual(duplicates, []);
});

test("the page starts on its markup and says its first readings", async () => {
  const { started, native, text, doc } = start({});
  assert.equal(text("status-sentence"), "Checking Wendlefax on this machine…");
  assert.equal(doc.title, "Wendlefax (public beta)");
  assert.equal(doc.getElementById("depth").hidden, true);
  await started.settled;
  for (const command of ["app_identity", "control_status", "app_context", "control_hardware_scan"]) {
    assert.equal(native.named(command).length, 1, command);
  }
  assert.equal(text("status-connection"), "connected");
  assert.equal(text("eligibility"), "eligible");
  assert.equal(text("status-working"), "idle");
  assert.equal(text("policy-status"), "loaded");
  assert.equal(
    text("build-trust"),
    "owner-accepted personal preview · build 7 · every claim evidence-bound",
  );
  assert.equal(
    text("status-sentence"),
    "Wendlefax is running on this Linux machine and is ready to contribute.",
  );
  assert.match(text("identity-line"), /^Signed in as this device — node node-123… in pool pool-abc…/);
  assert.equal(text("trust-chip"), "contribute-capable");
  assert.equal(doc.getElementById("join-panel").hidden, true);
  assert.equal(doc.getElementById("contribute-toggle").checked, true);
  assert.equal(doc.getElementById("contribute-toggle").disabled, false);
  assert.equal(text("ready-verdict"), "Ready");
  assert.equal(text("status-details-toggle"), "Details");
  assert.deepEqual(native.listened(), [
    "add-device-from-the-tray",
    "close-notice",
    "close-notice-withdrawn",
    "contribute-from-the-tray",
    "link-opened",
    "pool-availability",
    "stopped-from-the-tray",
    "vistrel-from-the-tray",
  ]);
});

test("with no bridge at all the page still lays itself out and says the daemon is not answering", async () => {
  const { started, text, native } = start(
    {
      control_status: () => Promise.reject(BRIDGE_UNAVAILABLE),
      app_identity: () => Promise.reject(BRIDGE_UNAVAILABLE),
      app_context: () => Promise.reject(BRIDGE_UNAVAILABLE),
      app_window_state: () => Promise.reject(BRIDGE_UNAVAILABLE),
      readiness_read: () => Promise.reject(BRIDGE_UNAVAILABLE),
      control_hardware_scan: () => Promise.reject(BRIDGE_UNAVAILABLE),
    },
    { listening: false },
  );
  await started.settled;
  assert.deepEqual(native.listened(), []);
  assert.equal(text("status-sentence"), "Wendlefax is not answering on this machine.");
  assert.equal(text("status-connection"), "the shell bridge is unavailable");
  assert.equal(text("identity-line"), "identity: the shell bridge is unavailable");
  assert.equal(text("build-trust"), "owner-accepted personal preview · build not identified · every claim evidence-bound");
  assert.equal(text("machine-scan-outcome"), "scan unavailable: the shell bridge is unavailable");
});

test("status reads every 3 s; an overtaken slow answer is dropped, a not-ok answer is shown as unavailable", async () => {
  const slow = deferred();
  const answers = [
    () => Promise.resolve(OK_STATUS),
    () => slow.promise,
    () => Promise.resolve({ ...OK_STATUS, eligibility: "ineligible: on battery" }),
    () => Promise.resolve({ status: "refused", code: "halted" }),
  ];
  const { started, clock, native, text } = start({ control_status: () => answers.shift()() });
  await started.settled;
  await clock.advance(3000);
  await clock.advance(3000);
  assert.equal(native.named("control_status").length, 3);
  assert.equal(text("eligibility"), "ineligible: on battery");
  slow.resolve({ ...OK_STATUS, eligibility: "from the slow answer" });
  await clock.flush();
  assert.equal(text("eligibility"), "ineligible: on battery", "the older answer is dropped");
  assert.equal(
    text("status-sentence"),
    "Wendlefax is running on this Linux machine and holding back work for now.",
  );
  await clock.advance(3000);
  assert.equal(text("status-connection"), "status unavailable");
  assert.equal(text("status-sentence"), "Wendlefax is not answering on this Linux machine.");
  assert.equal(started.status.reading.last.status, "refused", "a not-ok answer is still the reading");
});

test("a daemon whose every read fails only after the next one began: the line says it is not answering", async () => {
  // Each read fails after its time-out, which is longer than the period, so a later read is
  // always under way when a failure comes.
  const held = [];
  const { started, clock, native, text } = start({
    control_status: () => {
      const read = deferred();
      held.push(read);
      return read.promise;
    },
  });
  await clock.advance(3000);
  assert.equal(native.named("control_status").length, 2);
  assert.match(text("status-sentence"), /^Checking Wendlefax on this /);
  held[0].reject("Resource temporarily unavailable (os error 11)");
  await clock.flush();
  assert.equal(text("status-connection"), "Resource temporarily unavailable (os error 11)");
  assert.equal(text("status-sentence"), "Wendlefax is not answering on this Linux machine.");
  // The daemon comes back: the newest read's answer is shown, and an older read's failure
  // that comes after it changes nothing.
  await clock.advance(3000);
  held[2].resolve(OK_STATUS);
  await clock.flush();
  held[1].reject("Resource temporarily unavailable (os error 11)");
  await clock.flush();
  assert.equal(text("status-connection"), "connected");
  assert.notEqual(text("status-sentence"), "Wendlefax is not answering on this Linux machine.");
  started.stopTimers();
});

test("a daemon that goes away turns the line to not answering and keeps the last answer", async () => {
  const { started, clock, text } = start({
    control_status: [OK_STATUS, () => Promise.reject("the daemon control socket is unreachable: gone")],
  });
  await started.settled;
  await clock.advance(3000);
  assert.equal(text("status-connection"), "the daemon control socket is unreachable: gone");
  assert.equal(text("status-sentence"), "Wendlefax is not answering on this Linux machine.");
  assert.equal(started.status.reading.last.nodeId, OK_STATUS.nodeId);
});

test("the stop button asks for a second tap and stops once within 6 s", async () => {
  const { started, clock, native, text, doc } = start({
    control_shutdown: { everyMembership: true, memberships: [{ stopped: true }, { stopped: false }] },
  });
  await started.settled;
  const stop = doc.getElementById("surface-stop");
  stop.click();
  assert.equal(stop.textContent, "Tap again to stop Wendlefax on this machine");
  assert.equal(stop.classList.contains("armed"), true);
  await clock.advance(6050);
  assert.equal(stop.textContent, "Stop everything now");
  assert.equal(stop.classList.contains("armed"), false);
  assert.equal(native.named("control_shutdown").length, 0);
  stop.click();
  await clock.advance(5000);
  stop.click();
  await clock.flush();
  assert.equal(native.named("control_shutdown").length, 1);
  assert.equal(stop.textContent, "Stop everything now");
  assert.equal(
    text("surface-ask-status"),
    "Wendlefax is stopping on this machine — serving, sealing, every door, and the mesh end " +
      "with the daemon; start it again from Depth › This device (Activate) or your autostart " +
      "entry — 1 of 2 membership daemons did not answer and may still be running",
  );
});

test("the close notice follows its payload and records only a notice that was not busy", async () => {
  const { started, native, text, doc } = start({ app_close_notice_seen: null });
  await started.settled;
  const notice = doc.getElementById("close-notice");
  native.emit("close-notice", { busy: true, trayShown: false });
  assert.equal(notice.hidden, false);
  assert.equal(text("close-notice-heading"), "The window stays open for now");
  assert.equal(doc.activeElement.id, "close-notice-ok-button");
  doc.getElementById("close-notice-ok-button").click();
  assert.equal(notice.hidden, true);
  assert.equal(native.named("app_close_notice_seen").length, 0);

  native.emit("close-notice", { busy: false, trayShown: true });
  assert.equal(text("close-notice-heading"), "Wendlefax keeps running");
  assert.match(text("close-notice-text"), /keeps running in the system tray\. Choose Open Wendlefax/);
  assert.equal(text("close-notice-ok-button"), "OK — close the window");
  native.emit("close-notice-withdrawn");
  assert.equal(notice.hidden, true);
  native.emit("close-notice", { busy: false, trayShown: false });
  doc.getElementById("close-notice-ok-button").click();
  assert.equal(native.named("app_close_notice_seen").length, 1);
});

test("the tray's events move between the layers and say their words", async () => {
  const legalStatus = deferred();
  const { native, text, doc } = start({
    control_policy_write: { status: "ok" },
    legal_status: () => legalStatus.promise,
  });
  await new Promise((resolve) => setImmediate(resolve));
  native.emit("vistrel-from-the-tray", { error: "vistrel_bundle_unavailable" });
  assert.equal(doc.getElementById("depth").hidden, false);
  assert.equal(doc.body.classList.contains("depth"), true);
  assert.equal(doc.querySelector('.depth-section[data-section="vistrel"]').hidden, false);
  assert.equal(text("vistrel-open-outcome"), "This build does not include Vistrel yet.");
  assert.equal(text("depth-nav-current"), "Vistrel");

  native.emit("contribute-from-the-tray", { enabled: "yes" });
  assert.equal(doc.getElementById("depth").hidden, false, "a non-boolean changes nothing");
  native.emit("contribute-from-the-tray", { enabled: false });
  assert.equal(doc.getElementById("surface").hidden, false);
  assert.equal(
    text("toggle-outcome"),
    "Contribute in the menu changed nothing: this machine's settings are still being read. Try again in a moment.",
    "the legal status has not been read in this page yet",
  );
  legalStatus.reject("Command legal_status not found");
  await new Promise((resolve) => setImmediate(resolve));
  native.emit("contribute-from-the-tray", { enabled: false });
  await native.calls.at(-1);
  await new Promise((resolve) => setImmediate(resolve));
  const write = native.named("control_policy_write");
  assert.equal(write.length, 1);
  assert.equal(write[0].payload.policy.enabled, false);
  assert.deepEqual(write[0].payload.policy.expectedTarget, OK_STATUS.policyTarget);
  assert.equal(write[0].payload.policy.expectedRevision, "r1");

  native.emit("add-device-from-the-tray");
  assert.equal(doc.querySelector('.depth-section[data-section="network"]').hidden, false);
  assert.equal(doc.getElementById("mint-panel").hidden, false);
  assert.equal(doc.getElementById("add-device").getAttribute("aria-expanded"), "true");
  assert.equal(
    text("network-outcome"),
    "to add a device: on the machine that started your pool, mint a join code here — or show six digits on its Add a device nearby card — then paste it on the device that joins; codes live 15 minutes, single use, never into chat",
    "the tray's way in writes the panel's line as the button does",
  );

  native.emit("stopped-from-the-tray", { stopped: false });
  assert.equal(doc.getElementById("surface").hidden, false);
  assert.equal(text("surface-ask-status"), "stop: the daemon did not answer");
});

test("a link that opened asks for the window state again; a window-only desktop shows the band", async () => {
  const { started, native, doc } = start({
    app_window_state: [{ mode: "with-tray", panel: null }, { mode: "window-only", panel: "notifications" }],
  });
  await started.settled;
  assert.equal(doc.getElementById("window-only").hidden, true);
  native.emit("link-opened");
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(native.named("app_window_state").length, 2);
  assert.equal(doc.getElementById("window-only").hidden, false);
  assert.equal(doc.querySelector('.depth-section[data-section="device"]').hidden, false);
});

test("Escape leaves Depth, but not from a text field nor while a dialog stands", async () => {
  const { started, doc } = start({});
  await started.settled;
  const escape = (target) => target.dispatch("keydown", { key: "Escape" });
  doc.getElementById("gear-button").click();
  assert.equal(doc.getElementById("depth").hidden, false);
  assert.equal(doc.activeElement.textContent, "Consent rails", "the section's heading takes the focus");
  escape(doc.getElementById("custom-idle-minutes"));
  assert.equal(doc.getElementById("depth").hidden, false);
  doc.getElementById("close-notice").hidden = false;
  escape(doc.getElementById("theme-select").parentElement);
  assert.equal(doc.getElementById("depth").hidden, false);
  doc.getElementById("close-notice").hidden = true;
  const event = escape(doc.getElementById("surface-return"));
  assert.equal(doc.getElementById("depth").hidden, true);
  assert.equal(event.defaultPrevented, true);
  assert.equal(doc.activeElement.id, "gear-button");
  assert.equal(escape(doc.getElementById("gear-button")).defaultPrevented, false);
});

test("the theme menu starts on the stored choice and stores each change", async () => {
  const doc = parseDocument(MARKUP);
  const stored = new Map([["wendlefax.theme", "night"]]);
  const storage = {
    getItem: (key) => stored.get(key) ?? null,
    setItem: (key, value) => stored.set(key, value),
    removeItem: (key) => stored.delete(key),
  };
  const native = nativeSide({});
  startPage(doc, { call: native.call, canListen: () => false, clock: createFakeClock().env, storage });
  const select = doc.getElementById("theme-select");
  assert.equal(select.value, "night");
  assert.equal(doc.documentElement.getAttribute("data-theme"), "night");
  select.value = "system";
  select.dispatch("change");
  assert.equal(doc.documentElement.getAttribute("data-theme"), null);
  assert.equal(stored.has("wendlefax.theme"), false);
});

test("the viewing-permissions block ships hidden, and its module still reads the saved policy", async () => {
  const { started, doc, native } = start({ vistrel_policy_read: { status: "missing" } });
  await started.settled;
  assert.equal(doc.getElementById("vistrel-viewing-permissions").hidden, true);
  started.layers.showDepth(true);
  started.layers.showDepthSection("vistrel");
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(doc.getElementById("vistrel-viewing-permissions").hidden, true, "no script un-hides it");
  assert.equal(native.named("vistrel_policy_read").length >= 1, true);
});
