// The main page started on its real markup (ui/index.html) with a scripted native side and a
// manual clock, for the sealed storage panels' tests. The native side answers by command name
// with a value, an Error (refused with its message), a function of the payload giving either
// or a promise, or a list of those handed out one per call (the last one stays); a command it
// does not know is refused as the real dispatcher refuses one it does not have. Every call is
// recorded in order with the clock's time.

import { readFileSync } from "node:fs";

import { startPage } from "../../../ui/main.js";
import { parseDocument } from "./mini-dom.mjs";
import { createFakeClock } from "./fake-clock.mjs";

const MARKUP = readFileSync(new URL("../../../ui/index.html", import.meta.url), "utf8");

export const NODE_A = "0a1b2c3d-0000-4000-8000-00000000000a";
export const NODE_B = "0b1b2c3d-0000-4000-8000-00000000000b";

export const STATUS = Object.freeze({
  status: "ok",
  nodeId: "0c1b2c3d-0000-4000-8000-00000000000c",
  eligibility: "eligible",
  policyStatus: "loaded",
  policy: { enabled: true, revision: "r1" },
  policyTarget: { nodeId: "0c1b2c3d-0000-4000-8000-00000000000c" },
  identity: { nodeId: "0c1b2c3d-0000-4000-8000-00000000000c" },
  receipts: [],
});

// Lets every pending promise job and I/O callback run.
export function drain() {
  return new Promise((resolve) => setImmediate(resolve));
}

export function startSealedPage(answers = {}, env = {}) {
  const doc = parseDocument(MARKUP);
  const clock = createFakeClock(Date.parse("2025-01-01T00:00:00Z"));
  const table = {
    app_context: { build: { word: "build 7" } },
    app_identity: { platform: "Linux machine", identityPointerPresent: true },
    app_window_state: { mode: "with-tray" },
    control_hardware_scan: { status: "ok" },
    control_status: STATUS,
    hub_pool_record: { isHub: false },
    readiness_read: { status: "ok", readiness: { verdict: "ready", headline: "Ready." } },
    ...answers,
  };
  const calls = [];
  const call = (command, payload) => {
    calls.push({ command, payload, at: clock.now });
    let entry = table[command];
    if (Array.isArray(entry)) entry = entry.length > 1 ? entry.shift() : entry[0];
    const answer = typeof entry === "function" ? entry(payload) : entry;
    if (answer instanceof Error) return Promise.reject(answer.message);
    if (answer === undefined) return Promise.reject(`Command ${command} not found`);
    return Promise.resolve(answer).then((value) => {
      if (value instanceof Error) throw value.message;
      return structuredClone(value);
    });
  };
  const started = startPage(doc, {
    call,
    canListen: () => false,
    clock: clock.env,
    storage: null,
    ...env,
  });
  return {
    doc,
    clock,
    started,
    calls,
    table,
    named: (command) => calls.filter((entry) => entry.command === command),
    commands: () => calls.map((entry) => entry.command),
    el: (id) => doc.getElementById(id),
    text: (id) => doc.getElementById(id).textContent,
    // Shows Depth on one of its sections, as the navigation does.
    openSection: (name) => {
      started.page.showDepth(true);
      started.page.showDepthSection(name);
    },
  };
}
