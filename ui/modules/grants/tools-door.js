// The Tools panel's words and choices, drawn from the daemon's tool view (the status answer's
// `tools`) and the page's bots. No DOM here; tools-door-view.js draws them.

import { answerWords, isOk } from "./consent-card.js";

export const TOOLS_HELP =
  "A tool is an action this machine offers the pool's agents — a program you declared in tools.json beside the contribution policy, run with the arguments a caller sends and nothing else, no shell. Nothing is offered until you grant it, one tool to one caller at a time, from a card the daemon writes. Revoke kills a running call.";

const shown = (value) => (value === undefined || value === null ? "?" : String(value));
const list = (value) => (Array.isArray(value) ? value : []);

export function doorLine(view) {
  if (!view || typeof view !== "object") return "reading…";
  if (typeof view.paused === "string") return `paused (${view.paused})`;
  if (view.config && view.config.valid === false) {
    const why = view.config.cause || view.config.code || "invalid";
    return `tools.json is not usable — ${why}; no tool is offered or run until it is fixed`;
  }
  const granted = list(view.grants).filter((g) => !g?.revokedAt).length;
  const offers = Array.isArray(view.offers) ? view.offers.length : "?";
  const running = Array.isArray(view.inFlight) ? view.inFlight.length : "?";
  return `open · ${offers} offered · ${Array.isArray(view.grants) ? granted : "?"} granted · ${running} running`;
}

export function machineLine(view) {
  if (!view || typeof view.deviceLabel !== "string" || !view.deviceLabel) return "—";
  return view.labelDeclared === true
    ? view.deviceLabel
    : `${view.deviceLabel} (this device's id — set a label below)`;
}

export function offerLine(offer) {
  let line = `${shown(offer?.routerName)} · ${shown(offer?.kind)} · ${shown(offer?.digest)}`;
  if (offer?.destructive === true) {
    line += offer.preview === true ? " · destructive, preview available" : " · destructive, no preview possible";
  }
  return `${line} · ${shown(offer?.timeoutSeconds)} s`;
}

export function toolOptions(view) {
  const offers = list(view?.offers).filter((o) => typeof o?.name === "string");
  if (offers.length === 0) return [{ value: "", label: "no tool declared in tools.json yet" }];
  return offers.map((o) => ({ value: o.name, label: o.destructive === true ? `${o.name} (destructive)` : o.name }));
}

const liveBots = (bots) => list(bots).filter((b) => typeof b?.botId === "string" && !b.revokedAt);
const botName = (bot) => (typeof bot.name === "string" && bot.name ? bot.name : bot.botId);

export function callerOptions(nodeId, bots) {
  const out = [];
  if (typeof nodeId === "string" && nodeId) {
    out.push({ value: `device:${nodeId}`, label: "this device's agent door (any program running as you here)" });
  }
  for (const bot of liveBots(bots)) out.push({ value: `bot:${bot.botId}`, label: `bot "${botName(bot)}"` });
  return out;
}

// "kind:id" split at its first colon; nothing when a part is empty.
export function splitCaller(value) {
  const at = typeof value === "string" ? value.indexOf(":") : -1;
  if (at <= 0 || at === value.length - 1) return null;
  return { kind: value.slice(0, at), id: value.slice(at + 1) };
}

export function grantLine(grant, bots) {
  const caller = grant?.caller ?? {};
  let who;
  if (caller.kind === "bot") {
    const bot = list(bots).find((b) => b?.botId === caller.id);
    who = `bot ${bot ? botName(bot) : shown(caller.id)}`;
  } else {
    who = `the agent door of device ${String(caller.id ?? "?").slice(0, 8)}`;
  }
  const origins = Array.isArray(grant?.origins) ? grant.origins.join(" + ") : "?";
  return `granted: ${shown(grant?.tool?.name)} → ${who} · ${shown(grant?.perMinute)} a minute, ${shown(grant?.perDay)} a day · ${origins} · since ${shown(grant?.grantedAt)}`;
}

export function runningLine(call) {
  return `running: ${shown(call?.tool)}${call?.preview === true ? " (preview)" : ""} for ${shown(call?.caller)} · since ${shown(call?.startedAt)}`;
}

export const activeGrants = (view) => list(view?.grants).filter((g) => g && !g.revokedAt);
export const runningCalls = (view) => list(view?.inFlight);

export function labelOutcome(answer, label) {
  return isOk(answer) ? `label set — tools here are named ${label}__…` : answerWords(answer);
}

export function grantOutcome(answer) {
  return isOk(answer) ? "granted — the caller may run this tool here until you revoke it" : answerWords(answer);
}

export function revokeOutcome(answer) {
  if (!isOk(answer)) return answerWords(answer);
  const killed = Number(answer.inFlightKilled);
  return killed > 0 ? `revoked — the next call is refused; ${killed} running call killed` : "revoked — the next call is refused";
}

export function killOutcome(answer) {
  return isOk(answer) ? "killing — the grant stands" : answerWords(answer);
}

export const CHOOSE_FIRST = "choose a tool and a caller first";
