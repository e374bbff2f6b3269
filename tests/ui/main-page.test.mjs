// The main page script's frame: the invoke wrapper, the element helpers and the start-up that
// reads the application context and the daemon's status, against a small stand-in document.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  BRIDGE_UNAVAILABLE,
  element,
  invoke,
  listen,
  setText,
  startPage,
} from "../../ui/main.js";

// The elements the frame writes to, as plain objects.
function fakeDocument(ids) {
  const elements = new Map();
  for (const id of ids) {
    const attributes = new Map();
    const handlers = new Map();
    elements.set(id, {
      id,
      textContent: "",
      hidden: id === "status-details",
      setAttribute: (name, value) => attributes.set(name, value),
      getAttribute: (name) => attributes.get(name),
      addEventListener: (type, handler) => handlers.set(type, handler),
      fire: (type) => handlers.get(type)?.({ type }),
    });
  }
  return {
    title: "Wendlefax",
    getElementById: (id) => elements.get(id) ?? null,
    text: (id) => elements.get(id).textContent,
  };
}

const FRAME_IDS = [
  "status-sentence",
  "status-details-toggle",
  "status-details",
  "status-connection",
  "eligibility",
  "status-working",
  "policy-status",
  "build-trust",
  "control-status-text",
  "app-context-text",
];

// A native side answering by command name; a function answer is called for its promise.
function nativeSide(answers) {
  const calls = [];
  const call = (command, payload) => {
    calls.push({ command, payload });
    const answer = answers[command];
    return typeof answer === "function" ? answer() : Promise.resolve(answer);
  };
  return { call, calls };
}

test("without the shell's bridge every call rejects at once with one fixed error", async () => {
  const first = invoke("control_status", undefined, {});
  const second = invoke("app_context", { any: 1 }, {});
  await assert.rejects(first, (error) => error === BRIDGE_UNAVAILABLE);
  await assert.rejects(second, (error) => error === BRIDGE_UNAVAILABLE);
  assert.equal(BRIDGE_UNAVAILABLE.message, "the shell bridge is unavailable");
  const unlisten = await listen("link-opened", () => {}, {});
  assert.equal(typeof unlisten, "function");
});

test("invoke hands back the bridge's own promise and sends no payload unless given", async () => {
  const seen = [];
  const answer = Promise.resolve({ status: "ok" });
  const root = {
    wendlefaxBridge: {
      invoke: (...args) => {
        seen.push(args);
        return answer;
      },
      listen: (event) => `unlisten ${event}`,
    },
  };
  assert.equal(invoke("control_status", undefined, root), answer);
  invoke("control_policy_write", { enabled: false }, root);
  assert.deepEqual(seen, [["control_status"], ["control_policy_write", { enabled: false }]]);
  assert.equal(await listen("pool-ask", () => {}, root), "unlisten pool-ask");
});

test("element and setText fail loudly on a missing element", () => {
  const doc = fakeDocument(["build-trust"]);
  setText("build-trust", "<b>not markup</b>", doc);
  assert.equal(doc.text("build-trust"), "<b>not markup</b>");
  assert.throws(() => element("gear-button", doc), { message: "missing element gear-button" });
});

test("the start-up reads the context and the status and writes them as text", async () => {
  const doc = fakeDocument(FRAME_IDS);
  const status = {
    status: "ok",
    eligibility: "eligible",
    policyStatus: "loaded",
    policy: { enabled: true },
    executingAssignmentId: "job-1",
  };
  const context = { build: { word: "build not identified" }, hubConfigured: false };
  const native = nativeSide({ control_status: status, app_context: context });
  const page = startPage(doc, native.call);
  assert.equal(doc.text("status-sentence"), "Checking Wendlefax on this machine…");
  assert.equal(doc.title, "Wendlefax (public beta)");
  await page.settled;
  assert.deepEqual(
    native.calls.map((c) => [c.command, c.payload]),
    [
      ["control_status", undefined],
      ["app_context", undefined],
    ],
  );
  assert.equal(doc.text("status-connection"), "connected");
  assert.equal(doc.text("eligibility"), "eligible");
  assert.equal(doc.text("status-working"), "on a job");
  assert.equal(doc.text("policy-status"), "loaded");
  assert.deepEqual(JSON.parse(doc.text("control-status-text")), status);
  assert.deepEqual(JSON.parse(doc.text("app-context-text")), context);
  assert.equal(
    doc.text("build-trust"),
    "owner-accepted personal preview · build not identified · every claim evidence-bound",
  );
  assert.equal(page.appContext, context);
  assert.match(doc.text("status-sentence"), /^Wendlefax is running on this machine/);
});

test("refusals are shown in their own words and the build stays unidentified", async () => {
  const doc = fakeDocument(FRAME_IDS);
  const native = nativeSide({
    control_status: () => Promise.reject("the daemon control socket is unreachable: refused"),
    app_context: () => Promise.reject(BRIDGE_UNAVAILABLE),
  });
  const page = startPage(doc, native.call);
  await page.settled;
  assert.equal(doc.text("status-connection"), "the daemon control socket is unreachable: refused");
  assert.equal(
    doc.text("control-status-text"),
    "status: the daemon control socket is unreachable: refused",
  );
  assert.equal(
    doc.text("app-context-text"),
    "application context: the shell bridge is unavailable",
  );
  assert.equal(
    doc.text("build-trust"),
    "owner-accepted personal preview · build not identified · every claim evidence-bound",
  );
  assert.equal(doc.text("status-sentence"), "Wendlefax is not answering on this machine.");
  assert.equal(page.appContext, null, "a rejected ask is not kept");
});

test("a status answer that is not ok is shown but counts as not connected", async () => {
  const doc = fakeDocument(FRAME_IDS);
  const native = nativeSide({
    control_status: { status: "error", code: "halted" },
    app_context: {},
  });
  const page = startPage(doc, native.call);
  await page.settled;
  assert.equal(doc.text("status-connection"), "status unavailable");
  assert.equal(page.statusReading.connected, false);
  assert.equal(doc.text("status-sentence"), "Wendlefax is not answering on this machine.");
  assert.equal(
    doc.text("build-trust"),
    "owner-accepted personal preview · build not identified · every claim evidence-bound",
  );
});

test("the Details toggle shows and hides the details", () => {
  const doc = fakeDocument(FRAME_IDS);
  startPage(doc, nativeSide({ control_status: {}, app_context: {} }).call);
  const toggle = element("status-details-toggle", doc);
  toggle.fire("click");
  assert.equal(element("status-details", doc).hidden, false);
  assert.equal(toggle.getAttribute("aria-expanded"), "true");
  toggle.fire("click");
  assert.equal(element("status-details", doc).hidden, true);
  assert.equal(toggle.getAttribute("aria-expanded"), "false");
});
