// The main page started on its real markup (ui/index.html) in the stand-in document, with a
// scripted native side and a manual clock: what every page-level test starts from.
//
// The native side answers by command name with a value, an Error (refused with its message),
// a function of the payload giving either or a promise of either, or a list of those handed
// out one per call (the last one stays). A command it has no answer for is refused the way
// the real dispatcher refuses one it does not have. Every call is recorded in order with the
// clock's time. The answer table stays live: a test may change an entry between reads.

import { readFileSync } from "node:fs";

import { startPage } from "../../../ui/main.js";
import { parseDocument } from "./mini-dom.mjs";
import { createFakeClock } from "./fake-clock.mjs";

export const MARKUP = readFileSync(new URL("../../../ui/index.html", import.meta.url), "utf8");

// The clock every page test starts at.
export const START_TIME = Date.parse("2025-01-01T00:00:00Z");

// What the native side answers when a test says nothing else: a joined Linux machine whose
// application runs with a tray.
export const QUIET_ANSWERS = Object.freeze({
  app_context: { build: { word: "build 7" } },
  app_identity: { platform: "Linux machine", identityPointerPresent: true },
  app_window_state: { mode: "with-tray" },
  control_hardware_scan: { status: "ok" },
  hub_pool_record: { isHub: false },
  pool_availability_subscribe: null,
  pool_availability_unsubscribe: null,
  readiness_read: { status: "ok", readiness: { verdict: "ready", headline: "Ready." } },
});

// Lets every pending promise job and I/O callback run.
export function drain() {
  return new Promise((resolve) => setImmediate(resolve));
}

export function scriptedNative(table, clock) {
  const calls = [];
  const call = (command, payload) => {
    calls.push({ command, payload, at: clock.now });
    let entry = table[command];
    if (Array.isArray(entry)) entry = entry.length > 1 ? entry.shift() : entry[0];
    let answer;
    try {
      answer = typeof entry === "function" ? entry(payload) : entry;
    } catch (error) {
      return Promise.reject(error);
    }
    if (answer instanceof Error) return Promise.reject(answer.message);
    if (answer === undefined) return Promise.reject(`Command ${command} not found`);
    return Promise.resolve(answer).then((value) => {
      if (value instanceof Error) throw value.message;
      return structuredClone(value);
    });
  };
  return {
    call,
    calls,
    named: (command) => calls.filter((entry) => entry.command === command),
    commands: () => calls.map((entry) => entry.command),
  };
}

// Starts the page with the quiet answers overlaid by the test's own; `env` reaches startPage
// as it is (a test may pass listeners, a clipboard, a random source, a file reader…).
export function startOnMarkup(answers = {}, env = {}) {
  const doc = parseDocument(MARKUP);
  const clock = createFakeClock(START_TIME);
  const table = { ...QUIET_ANSWERS, ...answers };
  const native = scriptedNative(table, clock);
  const started = startPage(doc, {
    call: native.call,
    canListen: () => false,
    clock: clock.env,
    storage: null,
    ...env,
  });
  const byId = (id) => doc.getElementById(id);
  return {
    doc,
    clock,
    started,
    table,
    ...native,
    byId,
    text: (id) => byId(id).textContent,
    rows: (id) => byId(id).children.map((row) => row.textContent),
    // Presses a button and lets what it started settle.
    press: async (id) => {
      byId(id).click();
      await clock.flush();
    },
    // Shows Depth on one of its sections, as the navigation does; the promise settles once
    // the section's panels are made (at once for a section made at start).
    openSection: (name) => {
      started.layers.showDepth(true);
      started.layers.showDepthSection(name);
      return started.sectionReady(name);
    },
  };
}
