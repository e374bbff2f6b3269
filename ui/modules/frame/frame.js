// The frame's small helpers that every panel shares: the one wrapper through which the page
// calls the native side, the event listener, element lookup, text writing, outcome lines and
// meters. Nothing here runs at import, so the page tests load it without a document.

import { writeText } from "../common/view-dom.js";
import { meterWidth, settledOutcomeWords } from "../common/wording.js";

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

// Whether the shell's listen function exists; every listener's set-up returns quietly
// without it, and nothing is ever heard.
export function canListen(root = globalThis) {
  const bridge = shellBridge(root);
  return Boolean(bridge && typeof bridge.listen === "function");
}

// Listens to one event the native side emits. The handler receives the event's payload (the
// bridge hands over { event, payload }). Gives a promise of the function that stops listening.
export function listen(event, handler, root = globalThis) {
  if (!canListen(root)) return Promise.resolve(() => {});
  const bridge = shellBridge(root);
  return Promise.resolve(bridge.listen(event, (message) => handler(message?.payload)));
}

// The element with this id; a markup that lacks it fails loudly at its first use.
export function element(id, doc = globalThis.document) {
  const found = doc.getElementById(id);
  if (!found) throw new Error(`missing element ${id}`);
  return found;
}

// Writes text, never markup: every value from the native side reaches the page as text. The
// same words leave the element untouched (a rewrite would replace its text node and repaint).
export function setText(id, text, doc = globalThis.document) {
  const target = element(id, doc);
  writeText(target, text);
  if (target.hasAttribute?.("data-raw")) target.removeAttribute("data-raw");
}


// Shows a write's outcome in the element `id` once it settles: nothing answered is "saved to
// your policy", any other answer its JSON text cut to 400 characters, a refusal its words.
// Gives the words written, once they are.
// An answer shown as its JSON text marks its line `data-raw`, so a line that sits beside
// plain sentences (the status line's) can keep it under Details.
export function reportOutcome(id, outcome, doc = globalThis.document) {
  let answered = false;
  const settled = Promise.resolve(outcome).then((value) => {
    answered = value !== undefined && value !== null;
    return value;
  });
  return settledOutcomeWords(settled).then((words) => {
    setText(id, words, doc);
    if (answered) element(id, doc).setAttribute?.("data-raw", "");
    return words;
  });
}

// A meter's bar width from a fraction (clamped, one decimal); null gives an empty bar. The
// width is a style property set by script, which the page policy allows; it is the only
// style the script sets.
export function setMeter(id, fraction, doc = globalThis.document) {
  element(id, doc).style.width = meterWidth(fraction);
}
