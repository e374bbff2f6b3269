// The Vistrel section's "Pool connection": the connection view the native side keeps for the
// Vistrel app (requested, pending, connected, denied or revoked), its status line, which
// buttons may be pressed, and the one connection action at a time (request, poll every
// 3 seconds, disconnect). No DOM here; vistrel-connection-view.js draws it.

import { describeError } from "../common/wording.js";

export const VISTREL_POLL_MS = 3_000;

export const VISTREL_CONNECTION_WORDS = Object.freeze({
  heading: "Pool connection",
  request: "Request connection",
  review: "Review app requests",
  disconnect: "Disconnect or cancel",
  initial: "Not connected.",
  scopes: "Vistrel asks for jobs and llm.",
  limits: "Approval does not enable sharing, microphone, rooms or generation.",
  memory:
    "The connection lasts only in the running app's memory: after a restart, revoke the old " +
    "grant under App connections before requesting another.",
});

export const VISTREL_LINES = Object.freeze({
  confirmed:
    "Approved for this app session. The daemon reports the app grant active. Review Vistrel " +
    "permissions below.",
  held: "The connection is held in native memory, but its current grant could not be confirmed.",
  waiting: "Waiting for the request named Vistrel. Review it under Consent › App connections.",
  off: "Not connected. Local viewing is available without a pool connection.",
  unknown: "Vistrel connection state is unavailable. Check again before relying on disconnection.",
});

const WAITING_PHASES = new Set(["pending", "polling", "requesting"]);

function refusalText(refusal) {
  if (typeof refusal === "string") return refusal;
  if (refusal && typeof refusal === "object") {
    return [refusal.code, refusal.cause].filter((part) => typeof part === "string").join(" · ");
  }
  return "";
}

// The status line for a view (null before any answer).
export function vistrelConnectionLine(view) {
  let line;
  const held = view?.custody?.held === true;
  if (held && view.custody.currentRegistry === true) line = VISTREL_LINES.confirmed;
  else if (held) line = VISTREL_LINES.held;
  else if (WAITING_PHASES.has(view?.phase)) line = VISTREL_LINES.waiting;
  else if (view?.custody?.held === false && view.refusal === undefined) line = VISTREL_LINES.off;
  else line = VISTREL_LINES.unknown;
  if (view?.refusal !== undefined && view?.refusal !== null) {
    line += ` (${refusalText(view.refusal)})`;
  }
  return line;
}

export function requestDisabled(busy, view) {
  return busy || view?.custody?.held === true || WAITING_PHASES.has(view?.phase);
}

export function disconnectDisabled(busy, view) {
  return busy || !(view?.custody?.held === true || ["pending", "polling"].includes(view?.phase));
}

// Whether a view says the grant is held and confirmed in the daemon's current registry.
export function vistrelConfirmed(view) {
  return view?.custody?.held === true && view?.custody?.currentRegistry === true;
}

// The one connection action at a time. `deps`: `invoke(command)`, `epoch` (the page's action
// epoch: capture/holds), `identity()` (the identity text the answer must still match),
// `confirmed(flag)` (tells the permission panel), `refreshStatus()`, `render()`.
export function createVistrelConnection(deps) {
  const state = { busy: false, view: null };

  async function action(command) {
    if (state.busy) return { outcome: "busy" };
    const ticket = deps.epoch.capture(deps.identity());
    const current = () => deps.epoch.holds(ticket, deps.identity());
    state.busy = true;
    deps.render();
    try {
      if (command === "vistrel_app_disconnect") deps.confirmed(false);
      const view = await deps.invoke(command);
      if (!current()) {
        state.view = null;
        deps.confirmed(false);
        return { outcome: "cancelled" };
      }
      state.view = view;
      deps.confirmed(vistrelConfirmed(view));
      if (command !== "vistrel_app_poll") deps.refreshStatus();
      return { outcome: "settled", view };
    } catch (error) {
      if (!current()) {
        state.view = null;
        deps.confirmed(false);
        return { outcome: "cancelled" };
      }
      const kept = state.view ?? { custody: { held: false } };
      state.view = {
        ...kept,
        custody: { ...kept.custody, currentRegistry: false },
        refusal: describeError(error),
      };
      deps.confirmed(false);
      return { outcome: "unavailable" };
    } finally {
      state.busy = false;
      deps.render();
    }
  }

  return {
    action,
    busy: () => state.busy,
    view: () => state.view,
  };
}
