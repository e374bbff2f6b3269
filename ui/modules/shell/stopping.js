// Stopping from the page and the words of what the native side tells the page: the two-tap
// "Stop everything now", the sentence every stop reports, the close notice's words and
// Vistrel's refusal. The words are pure functions of the payloads; the two-tap stop keeps its
// state on the button and takes its clock and timers from the caller.

import {
  SURFACE_STOP_ARM_MILLISECONDS,
  SURFACE_STOP_RESTORE_MILLISECONDS,
} from "../common/polling.js";
import { describeError } from "../common/wording.js";
import { isObject } from "../common/values.js";

export const ARMED_STOP_LABEL = "Tap again to stop Wendlefax on this machine";
export const ARMED_CLASS = "armed";

// The words of a stop, followed by the hub's and the memberships' clauses.
export function stopSentence(receipt, autostartItem) {
  return (
    "Wendlefax is stopping on this machine — serving, sealing, every door, and the mesh end " +
    "with the daemon; start it again from Depth › This device (Activate) or your " +
    `${autostartItem}${hubStopWords(receipt)}${membershipsNotStopped(receipt)}`
  );
}

// The hub's clause: nothing where this machine created no pool.
export function hubStopWords(receipt) {
  const hub = receipt?.hub;
  if (!isObject(hub)) return "";
  if (hub.stopped === true) {
    return (
      " — this machine's hub and its database stopped too; once Wendlefax runs again, the " +
      "readiness card's Restart the hub starts them, as your next login does"
    );
  }
  const error = typeof hub.error === "string" && hub.error !== "" ? hub.error : "no reason was given";
  return (
    ` — this machine's hub and its database did not all stop (${error}); once Wendlefax ` +
    "runs again, the readiness card shows what still runs"
  );
}

// The memberships' clause: whether every membership's daemon was asked and answered.
export function membershipsNotStopped(receipt) {
  if (receipt?.everyMembership === false) {
    return " — the memberships list could not be read, so no membership's daemon was asked";
  }
  const asked = Array.isArray(receipt?.memberships) ? receipt.memberships : [];
  const missed = asked.filter((entry) => entry?.stopped !== true).length;
  if (missed === 0) return "";
  const daemons = asked.length === 1 ? "daemon" : "daemons";
  return ` — ${missed} of ${asked.length} membership ${daemons} did not answer and may still be running`;
}

// What the Surface says for the tray's "stopped-from-the-tray": the stop sentence when the
// stop finished, else "stop: " and the event's error.
export function trayStopWords(payload, autostartItem) {
  if (payload?.stopped === true) return stopSentence(payload.receipt, autostartItem);
  const error =
    typeof payload?.error === "string" && payload.error !== ""
      ? payload.error
      : "the daemon did not answer";
  return `stop: ${error}`;
}

// What the Surface says once the window's own stop settled.
export function windowStopWords(settlement, autostartItem) {
  if (settlement.status === "fulfilled") return stopSentence(settlement.value, autostartItem);
  return `stop: ${describeError(settlement.reason)}`;
}

// The close notice's words from the "close-notice" payload and the platform's vocabulary.
export function closeNoticeWords(payload, vocabulary) {
  if (payload?.busy === true) {
    return {
      heading: "The window stays open for now",
      text:
        "The app is finishing something it started, such as a stop, a join or an install, " +
        "and quitting now would cut it short. Close the window again once that is done: with " +
        "no system tray on this desktop, that quits the app.",
      button: "OK",
      recordSeen: false,
    };
  }
  if (payload?.trayShown === false) {
    return {
      heading: "Closing this window quits the app",
      text:
        "This desktop reports no system tray for the Wendlefax icon (as on GNOME without its " +
        "AppIndicator extension), so closing this window quits the Wendlefax app. Wendlefax " +
        "itself keeps running if it starts at login; open the app again from your " +
        "applications. While the app is finishing something it started, such as a stop, a " +
        "join or an install, the window stays open until it is done.",
      button: "OK — close the window",
      recordSeen: true,
    };
  }
  return {
    heading: "Wendlefax keeps running",
    text:
      `When this window is closed, Wendlefax keeps running in ${vocabulary.trayPlace}. ` +
      vocabulary.reopenWindow,
    button: "OK — close the window",
    recordSeen: true,
  };
}

// Vistrel's refusal in words, the same wherever opening Vistrel is refused.
export function vistrelOpenRefusal(reason) {
  const text = describeError(reason);
  if (text.includes("vistrel_bundle_unavailable")) return "This build does not include Vistrel yet.";
  if (text.includes("vistrel_bundle_invalid")) {
    return "Vistrel's bundled files did not pass their integrity check.";
  }
  return `Vistrel could not open: ${text}`;
}

// The two-tap stop's state per button: its idle label, the time until which it is armed and
// a count of armings, so that a restore timer of an older arming does nothing.
const stopStates = new WeakMap();

function stateOf(button) {
  let state = stopStates.get(button);
  if (!state) {
    state = { idleLabel: button.textContent, armedUntil: 0, armings: 0 };
    stopStates.set(button, state);
  }
  return state;
}

function disarm(button, state) {
  state.armedUntil = 0;
  button.classList.remove(ARMED_CLASS);
  button.textContent = state.idleLabel;
}

// One press of a "Stop everything now" button. The first press arms it for 6 s and sends
// nothing; a press while armed disarms it and stops. `env` gives `now()` and `setTimeout`;
// `stop()` runs the stop and is called at most once per armed press. Answers "armed" or
// "stopping".
export function armAndStop(button, env, stop) {
  const state = stateOf(button);
  const now = env.now();
  if (state.armedUntil > 0 && now <= state.armedUntil) {
    disarm(button, state);
    stop();
    return "stopping";
  }
  state.armings += 1;
  const arming = state.armings;
  state.armedUntil = now + SURFACE_STOP_ARM_MILLISECONDS;
  button.classList.add(ARMED_CLASS);
  button.textContent = ARMED_STOP_LABEL;
  env.setTimeout(() => {
    if (state.armings === arming && state.armedUntil !== 0) disarm(button, state);
  }, SURFACE_STOP_RESTORE_MILLISECONDS);
  return "armed";
}
