// The consent rails of this machine: one control per consent in the door panel it belongs
// to, the update and diagnostics modes, and the share ceilings. This module decides, for each
// control, which field a change patches, what the outcome line says for the daemon's answer,
// and how a failure is worded; the panel (consent-rails-view.js) only reads and writes the
// page. Pure: readings and answers go in, patches and words come out.
//
// Every write carries the whole policy (consentPolicy): a rail changes its own field and
// leaves every other consent as the daemon last reported it.

import { describeError } from "../common/wording.js";
import { isNumber, isObject } from "../common/values.js";

export const INBOUND_REFUSAL = "the inbound rail must be off or from your own devices";
export const UPDATES_REFUSAL = "the update consent must be off, notify, or auto";
export const DIAGNOSTICS_REFUSAL = "the diagnostics consent must be off or ask";

// The words of an answer whose status is "refused".
export function policyRefusedWords(answer) {
  const code = typeof answer?.code === "string" && answer.code !== "" ? answer.code : "refused";
  const cause =
    typeof answer?.cause === "string" && answer.cause !== "" ? answer.cause : "no cause given";
  return `the daemon refused the policy (${code}: ${cause})`;
}

function isOn(policy, field) {
  return isObject(policy) && policy[field] === true;
}

function onOff(on) {
  return on ? "on" : "off";
}

// The engine door's personalities that are on, named for the outcome line.
function personalities(policy) {
  const names = [];
  if (isOn(policy, "engineDoorLmStudio")) names.push("LM Studio");
  if (isOn(policy, "engineDoorOllama")) names.push("Ollama");
  return names.join(" and ");
}

function engineDoorWords(policy) {
  if (!isOn(policy, "engineDoor")) {
    return "off — the next call through the engine door is refused by name";
  }
  const names = personalities(policy);
  if (names === "") {
    return (
      "on, but listening nowhere — both personalities are off; nothing is served until " +
      "one is on"
    );
  }
  return (
    `on — the pool answers on loopback as an engine (${names}); ` +
    "any program on this machine may use it"
  );
}

function engineModelsWords(policy) {
  if (!isOn(policy, "engineModels")) return "off — the next beat withdraws the offer";
  const offered = "on — your pool is told which models this machine's engines offer";
  return isOn(policy, "engineServe")
    ? `${offered}, and may ask them to answer under the separate location grant`
    : `${offered}, but it may not ask them to answer`;
}

function sendingSentence(policy) {
  const send = isObject(policy) ? policy.agentMessagingSend : undefined;
  if (send === true) {
    return "Sending on — agents on this machine can send sealed messages to your pool's agents";
  }
  if (send === false) return "Sending off — agents on this machine send no messages";
  return (
    "Sending is not set in your policy — agents on this machine send no messages until " +
    "you turn it on"
  );
}

function inboundSentence(policy) {
  const inbound = isObject(policy) ? policy.agentMessagingInbound : undefined;
  if (inbound === "my-devices") {
    return (
      "Inbound mail from your own devices only — mail from anyone else is refused at " +
      "this machine"
    );
  }
  if (inbound === "off") return "Inbound mail off — this machine accepts no mail";
  return "Inbound mail is not set in your policy — this machine accepts no mail until you choose";
}

function agentMessagesWords(policy) {
  return `${sendingSentence(policy)}. ${inboundSentence(policy)}`;
}

// Updates by mode and by what updates on this machine: on a Mac the app installs its own
// updates; on a PC and a Linux machine a new package is installed through this machine's
// daemon, and always only when the person presses Install update.
function updatesWords(policy, platform) {
  const machine = platform ?? "machine";
  switch (isObject(policy) ? policy.updates : undefined) {
    case "off":
      return (
        `Off — nothing is fetched or installed; this ${machine} stays on the version it runs ` +
        "until you update it yourself"
      );
    case "notify":
      return (
        "Notify — new versions are fetched and checked, then wait for you to press Install " +
        "update; nothing installs by itself"
      );
    case "auto":
      return platform === "Mac"
        ? "Automatic — the daemon fetches, checks and applies its own new versions; a new " +
          "version of the app waits for you to press Install update"
        : `Automatic — the daemon fetches, checks and applies its own new versions; a new ` +
          `Wendlefax package for this ${machine} waits for you to press Install update`;
    default:
      return "Updates are not set in your policy";
  }
}

function diagnosticsWords(policy) {
  switch (isObject(policy) ? policy.diagnostics : undefined) {
    case "ask":
      return (
        "Keep a local record; send only when I click — the daemon keeps a record of what went " +
        "wrong here, and a report leaves this machine only when you press Send under Advanced, " +
        "with exactly the bytes you viewed"
      );
    case "off":
      return (
        "Off — the daemon records nothing and retains nothing of the record; what already " +
        "left stays in your sent record"
      );
    default:
      return "Diagnostics are not set in your policy";
  }
}

// Words of a boolean rail: one sentence for on, one for off.
function switchWords(field, on, off) {
  return (policy) => (isOn(policy, field) ? on : off);
}

// Every rail control. `group` is the door panel (or mode) whose controls share one outcome
// line and one write at a time; `kind` is "switch" (a boolean field) or "word" (a text field
// from `words`); `words(policy, platform)` says what the written policy now means; a
// control with `parent` is a further switch of its parent's door, worded by its parent;
// `offAlso` names fields that are turned off together with the rail, so that turning it off
// leaves its door reading off; `target` "snapshot" aims the write at the policy edit
// snapshot's target instead of the status's; `notice` is the one-time notice that turning it
// on offers.
function rail(fields) {
  return Object.freeze({ kind: "switch", target: "status", offAlso: [], ...fields });
}

export const RAILS = Object.freeze([
  rail({
    key: "agentAccess",
    group: "agent-access",
    field: "agentAccess",
    label: "Agent access",
    prefix: "agent access",
    words: (policy, platform) =>
      isOn(policy, "agentAccess")
        ? `Agent access on — agents on this ${platform ?? "machine"} can use the pool through ` +
          `the daemon's socket; the daemon re-checks this consent on every call`
        : "Agent access off — the very next agent call is refused (agent_access_disabled); " +
          "running jobs finish on the pool",
  }),
  rail({
    key: "nativeJobs",
    group: "native-jobs",
    field: "nativeJobs",
    label: "Native jobs",
    prefix: "native jobs",
    words: switchWords(
      "nativeJobs",
      "Native jobs on — this machine advertises the native runner on its next heartbeat; " +
      "owner-installed, digest-pinned tools only, and the GPU badge follows",
      "Native jobs off — the native runner leaves this machine's next heartbeat, and any " +
      "native grant arriving meanwhile is refused at the machine",
    ),
  }),
  rail({
    key: "teach",
    group: "teach",
    field: "teach",
    label: "Teach",
    prefix: "teach",
    words: switchWords(
      "teach",
      "on — this machine may read documents you teach, in the clear, " +
      "and keeps the indexes it builds",
      "off — the next beat withdraws the offer; indexes already here stay until you forget " +
      "their collections",
    ),
  }),
  rail({
    key: "appConnections",
    group: "app-connections",
    field: "appConnections",
    label: "App connections",
    prefix: "app connections",
    notice: "connected-apps",
    words: switchWords(
      "appConnections",
      "App connections on — the daemon binds its loopback listener and writes the discovery " +
      "file; every call still re-checks this consent",
      "App connections off — the very next app call is refused (app_connections_disabled) and " +
      "the listener comes down",
    ),
  }),
  rail({
    key: "engineDoor",
    group: "engine-door",
    field: "engineDoor",
    label: "Engine door",
    prefix: "engine door",
    words: engineDoorWords,
  }),
  rail({
    key: "engineDoorLmStudio",
    group: "engine-door",
    parent: "engineDoor",
    field: "engineDoorLmStudio",
    label: "LM Studio personality",
    prefix: "engine door",
    words: engineDoorWords,
  }),
  rail({
    key: "engineDoorOllama",
    group: "engine-door",
    parent: "engineDoor",
    field: "engineDoorOllama",
    label: "Ollama personality",
    prefix: "engine door",
    words: engineDoorWords,
  }),
  rail({
    key: "engineModels",
    group: "engine-models",
    field: "engineModels",
    label: "This machine's models",
    prefix: "this machine's models",
    // The door reads off only when the offer and both of its further consents are off.
    offAlso: ["engineServe", "engineExternalInference"],
    words: engineModelsWords,
  }),
  rail({
    key: "engineServe",
    group: "engine-models",
    parent: "engineModels",
    field: "engineServe",
    label: "Let the pool ask them to answer",
    prefix: "this machine's models",
    words: engineModelsWords,
  }),
  rail({
    key: "engineExternalInference",
    group: "engine-models",
    parent: "engineModels",
    field: "engineExternalInference",
    label: "External inference",
    prefix: "this machine's models",
    words: engineModelsWords,
  }),
  rail({
    key: "compatibilityPorts",
    group: "compatibility-ports",
    field: "compatibilityPorts",
    label: "Compatibility ports",
    prefix: "compatibility ports",
    words: switchWords(
      "compatibilityPorts",
      "on — the standard ports are served only if nothing else holds them; a receipt says which",
      "off — only the pool's own two engine ports are served",
    ),
  }),
  rail({
    key: "mesh",
    group: "mesh",
    field: "mesh",
    label: "Pool mesh",
    prefix: "pool mesh",
    target: "snapshot",
    notice: "pool-mesh",
    words: switchWords(
      "mesh",
      "Pool mesh on — this machine joins your pool's private mesh at its next beat; only your " +
      "pool's devices reach it there",
      "Pool mesh off — this machine leaves your pool's private mesh at its next beat",
    ),
  }),
  rail({
    key: "awayHubAccess",
    group: "away-hub-access",
    field: "awayHubAccess",
    label: "Away access",
    prefix: "away access",
    target: "snapshot",
    words: switchWords(
      "awayHubAccess",
      "Away access on — your own devices can reach your hub through this machine while " +
      "they are away",
      "Away access off — your devices that are away can no longer reach your hub through " +
      "this machine",
    ),
  }),
  rail({
    key: "guestHubAccess",
    group: "guest-hub-access",
    field: "guestHubAccess",
    label: "Guest transit",
    prefix: "guest transit",
    target: "snapshot",
    words: switchWords(
      "guestHubAccess",
      "Guest transit on — admitted guest devices can reach your hub through this machine",
      "Guest transit off — guest devices can no longer reach your hub through this machine",
    ),
  }),
  rail({
    key: "agentMessagingSend",
    group: "agent-messaging",
    field: "agentMessagingSend",
    label: "Agents may send messages",
    prefix: "agent messages",
    words: agentMessagesWords,
  }),
  rail({
    key: "agentMessagingInbound",
    group: "agent-messaging",
    kind: "word",
    field: "agentMessagingInbound",
    words: agentMessagesWords,
    choices: ["off", "my-devices"],
    refusal: INBOUND_REFUSAL,
    label: "Inbound mail",
    prefix: "agent messages",
  }),
  rail({
    key: "updates",
    group: "updates",
    kind: "word",
    field: "updates",
    choices: ["off", "notify", "auto"],
    refusal: UPDATES_REFUSAL,
    label: "Updates",
    prefix: "updates",
    words: updatesWords,
  }),
  rail({
    key: "diagnostics",
    group: "diagnostics",
    kind: "word",
    field: "diagnostics",
    choices: ["ask", "off"],
    refusal: DIAGNOSTICS_REFUSAL,
    label: "Diagnostics",
    prefix: "diagnostics",
    words: diagnosticsWords,
  }),
]);

export function railByKey(key) {
  return RAILS.find((control) => control.key === key) ?? null;
}

// The patch a change of one control makes: { patch } or, for a word outside the control's
// choices, { error } (nothing may be sent then).
export function railPatch(control, value) {
  if (control.kind === "word") {
    if (!control.choices.includes(value)) return { error: control.refusal };
    return { patch: { [control.field]: value } };
  }
  if (typeof value !== "boolean") {
    return { error: `${control.prefix}: the switch is neither on nor off` };
  }
  const patch = { [control.field]: value };
  if (!value) for (const field of control.offAlso) patch[field] = false;
  return { patch };
}

// What the written policy now means for this control. A further switch of a door that is off
// changes nothing yet, and says so.
export function railWords(control, policy, platform) {
  const parent = control.parent === undefined ? null : railByKey(control.parent);
  if (parent !== null && !isOn(policy, parent.field)) {
    return (
      `${control.label} ${onOff(isOn(policy, control.field))} — ${parent.label} is off, so ` +
      "this takes effect once it is on"
    );
  }
  return control.words(policy, platform);
}

// The outcome line once the write answered: the daemon's refusal, else the control's words for
// the policy that was written.
export function railOutcomeWords(control, writtenPolicy, answer, platform) {
  if (answer?.status === "refused") return policyRefusedWords(answer);
  return railWords(control, writtenPolicy, platform);
}

// The outcome line when the write itself failed: the rail's prefix and the failure's words.
export function railFailureWords(control, error) {
  return `${control.prefix}: ${describeError(error)}`;
}

// Whether a change of this control offers its one-time notice: only a turn to on does.
export function railNotice(control, value) {
  return control.notice !== undefined && value === true ? control.notice : null;
}

// The control as the status shows it: a switch is on only for true; a word control shows its
// word, or "" (not set) when the reading holds none of its choices.
export function railShown(control, policy) {
  const value = isObject(policy) ? policy[control.field] : undefined;
  if (control.kind === "word") return control.choices.includes(value) ? value : "";
  return value === true;
}

// Whether the rails may be written from this status: the daemon answered, has settled on its
// policy ("loaded" or "missing") and named the policy target the write is aimed at.
export function railsWritable(status) {
  return (
    status?.status === "ok" &&
    (status.policyStatus === "loaded" || status.policyStatus === "missing") &&
    isObject(status.policyTarget)
  );
}

// The share ceilings, in the order they are shown and worded.
export const CEILINGS = Object.freeze([
  Object.freeze({ field: "gpuPercent", name: "GPU" }),
  Object.freeze({ field: "cpuPercent", name: "CPU" }),
  Object.freeze({ field: "ramPercent", name: "RAM" }),
  Object.freeze({ field: "diskPercent", name: "disk" }),
]);

export const CEILINGS_PREFIX = "share ceilings";
export const CEILINGS_RANGE = "share ceilings: every ceiling must be a whole number from 0 to 100";
const NO_CEILING = 100;

function readCeilings(policy) {
  return isObject(policy) && isObject(policy.shareCeilings) ? policy.shareCeilings : {};
}

// The ceilings as the form shows them: a ceiling the policy does not give is shown as 100.
export function ceilingsShown(policy) {
  const read = readCeilings(policy);
  const shown = {};
  for (const { field } of CEILINGS) shown[field] = isNumber(read[field]) ? read[field] : NO_CEILING;
  return shown;
}

// The next ceilings from the typed fields (texts by field): { next } or { error }. An empty
// field gives no ceiling; a ceiling the reading did not give and that still reads 100 stays
// left out, so applying the form never writes a default the daemon did not report.
export function ceilingsNext(typed, policy) {
  const read = readCeilings(policy);
  const next = {};
  for (const { field } of CEILINGS) {
    const text = String(typed[field] ?? "").trim();
    if (text === "") continue;
    const value = Number(text);
    if (!Number.isInteger(value) || value < 0 || value > 100) return { error: CEILINGS_RANGE };
    if (!isNumber(read[field]) && value === NO_CEILING) continue;
    next[field] = value;
  }
  return { next };
}

// What written ceilings say.
export function ceilingsWords(next) {
  const parts = CEILINGS.map(({ field, name }) => {
    const value = isNumber(next[field]) ? next[field] : NO_CEILING;
    return `${name} ${value}%`;
  });
  return `share ceilings saved — the pool may take at most ${parts.join(" · ")} of this machine`;
}

export function ceilingsOutcomeWords(next, answer) {
  if (answer?.status === "refused") return policyRefusedWords(answer);
  return ceilingsWords(next);
}

export function ceilingsFailureWords(error) {
  return `${CEILINGS_PREFIX}: ${describeError(error)}`;
}
