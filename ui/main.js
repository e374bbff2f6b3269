// The main page script: the frame every panel sits in. It holds the one wrapper through which
// the page calls the native side, the element helpers, and the start-up that reads the
// application context and the daemon's status.
//
// The page is one long-lived document: the window is hidden and shown by the native side,
// never reloaded, so everything learnt here lives in memory for the whole run.
//
// Everything above the start-up is importable without a document (the page tests load it in
// Node); the start-up runs only when a document exists.

import { createReading } from "./modules/polling.js";
import {
  buildTrustLine,
  connectionWords,
  eligibilityWords,
  policyStatusWords,
  statusSentenceFor,
  workingWords,
} from "./modules/status-words.js";
import { PUBLIC_BETA_NAME } from "./modules/strings.js";
import { describeError } from "./modules/wording.js";

// The one error every call rejects with when the page runs outside the application's shell.
export const BRIDGE_UNAVAILABLE = Object.freeze(new Error("the shell bridge is unavailable"));

// The shell's script bridge, when the page runs inside the application.
export function shellBridge(root = globalThis) {
  const bridge = root.wendlefaxBridge;
  return bridge && typeof bridge.invoke === "function" ? bridge : null;
}

// The only way the page calls the native side: the bridge's promise for (command, payload),
// unchanged: no time-out, no retry, no wrapping. A refusal rejects with the command's error
// string itself. Commands without arguments are called with no payload.
export function invoke(command, payload, root = globalThis) {
  const bridge = shellBridge(root);
  if (!bridge) return Promise.reject(BRIDGE_UNAVAILABLE);
  return payload === undefined ? bridge.invoke(command) : bridge.invoke(command, payload);
}

// Listens to one event the native side emits; gives a promise of the function that stops
// listening. Without the bridge it returns quietly and nothing is ever heard.
export function listen(event, handler, root = globalThis) {
  const bridge = shellBridge(root);
  if (!bridge || typeof bridge.listen !== "function") return Promise.resolve(() => {});
  return Promise.resolve(bridge.listen(event, handler));
}

// The element with this id; a markup that lacks it fails loudly at its first use.
export function element(id, doc = globalThis.document) {
  const found = doc.getElementById(id);
  if (!found) throw new Error(`missing element ${id}`);
  return found;
}

// Writes text, never markup: every value from the native side reaches the page as text.
export function setText(id, text, doc = globalThis.document) {
  element(id, doc).textContent = text;
}

// A native answer as the page shows it in a reading: pretty JSON text.
export function answerText(answer) {
  return JSON.stringify(answer, null, 2) ?? String(answer);
}

// The page's readings and the start-up, bound to one document and one invoke function.
export function startPage(doc, call = invoke) {
  let appContext = null;
  let platformWord = null;

  const statusReading = createReading({
    read: () => call("control_status"),
    isValid: (answer) => answer?.status === "ok",
    onTaken: (answer) => {
      setText("control-status-text", answerText(answer), doc);
      setText("status-connection", connectionWords({ status: "fulfilled", value: answer }), doc);
      setText("eligibility", eligibilityWords(answer), doc);
      setText("status-working", workingWords(answer), doc);
      setText("policy-status", policyStatusWords(answer), doc);
    },
    onRefused: (error) => {
      setText("control-status-text", `status: ${describeError(error)}`, doc);
      setText("status-connection", connectionWords({ status: "rejected", reason: error }), doc);
    },
    onSettled: () => sayStatus(),
  });

  function sayStatus() {
    const readings = {
      statusRead: statusReading.settled,
      daemonConnected: statusReading.connected,
      lastStatus: statusReading.last,
    };
    setText("status-sentence", statusSentenceFor(readings, platformWord), doc);
  }

  // The build's trust word and the context shown as text; asked once per load and kept.
  function renderBuildTrust() {
    const known = appContext ? Promise.resolve(appContext) : call("app_context");
    return known.then(
      (answer) => {
        appContext = answer;
        setText("app-context-text", answerText(answer), doc);
        setText("build-trust", buildTrustLine(answer), doc);
      },
      (error) => {
        setText("app-context-text", `application context: ${describeError(error)}`, doc);
        setText("build-trust", buildTrustLine(null), doc);
      },
    );
  }

  function wireStatusDetails() {
    const toggle = element("status-details-toggle", doc);
    const details = element("status-details", doc);
    toggle.addEventListener("click", () => {
      details.hidden = !details.hidden;
      toggle.setAttribute("aria-expanded", String(!details.hidden));
    });
  }

  wireStatusDetails();
  sayStatus();
  const reads = [statusReading.refresh(), renderBuildTrust()];
  doc.title = PUBLIC_BETA_NAME;
  return {
    statusReading,
    settled: Promise.allSettled(reads),
    get appContext() {
      return appContext;
    },
    setPlatformWord(word) {
      platformWord = word;
      sayStatus();
    },
  };
}

if (typeof document !== "undefined") startPage(document);
