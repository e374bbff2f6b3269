// The Vistrel viewing-permissions block's logic and words: the ceiling's text in credits and
// micro-credits, the code of a refused command, the strict check of the daemon's capability
// observation, and the lines the block draws from a view and a draft. No DOM here; the block
// itself is vistrel-policy-view.js.

export const MAX_MICRO_CREDITS = 9007199254740991;
const MICRO_PER_CREDIT = 1000000n;

export const POLICY_IDS = Object.freeze({
  block: "vistrel-viewing-permissions",
  savedRows: "vistrel-policy-saved-rows",
  editor: "vistrel-policy-editor",
  microphone: "vistrel-policy-microphone",
  ceiling: "vistrel-policy-ceiling",
  ceilingError: "vistrel-policy-ceiling-error",
  audience: "vistrel-policy-audience",
  mediaRows: "vistrel-policy-media-rows",
  poolRows: "vistrel-policy-pool-rows",
  generatorRows: "vistrel-policy-generator-rows",
  preview: "vistrel-policy-preview",
  outcome: "vistrel-policy-outcome",
  reload: "vistrel-policy-reload",
  card: "vistrel-policy-card",
  cardText: "vistrel-policy-card-text",
  acknowledge: "vistrel-policy-acknowledge",
  save: "vistrel-policy-save",
  capabilitiesStatus: "vistrel-policy-capabilities-status",
  capabilities: "vistrel-policy-capabilities",
});

export const WORDS = Object.freeze({
  reading: "Reading the saved Vistrel policy…",
  missing: "No saved Vistrel policy exists yet. Review choices before saving.",
  loaded:
    "Saved Vistrel choices loaded. Media requires a separate reviewed handoff; other operations remain unavailable.",
  untrusted: (code) => `No trustworthy Vistrel policy record: ${code}. Saving is disabled; Reload to try again.`,
  reviewCeiling: "Review the daily ceiling value before previewing.",
  selectPool: "Select an existing friend pool or choose Nobody / Owner devices before previewing.",
  preparing: "Preparing the reviewed Vistrel permission card…",
  reviewCard: "Review the entire card, acknowledge it separately, then save.",
  previewRefused: (code) => `Preview refused: ${code}. Reload and review again.`,
  saving: "Saving the reviewed Vistrel choices…",
  saved: "Saved choices stored. They do not authorize a media operation; use the reviewed handoff above.",
  saveRefused: (code, words) => `Save refused: ${code}. ${words}`,
  ceilingError: "Enter 0 to 9007199254.740991 credits, with at most 6 decimal places.",
  checking: "Checking current daemon consent…",
  noObservation: "No authenticated Vistrel capability observation.",
  untilConnected: "Current consent unavailable until Vistrel is connected.",
  untilReadable: "Current consent unavailable until the Vistrel policy can be read.",
  untilReloaded: "Current consent unavailable until the policy is reloaded.",
  hidden: "Current consent cleared while Vistrel is hidden.",
  invalidObservation: "Current consent unavailable · invalid native response.",
  observedMissing: "Daemon observation: no saved Vistrel policy; all four consents are off.",
  observedConfigured: "Daemon observation: saved consent is shown separately from runtime availability.",
  noneSavedMissing: "No choices have been saved. The draft below starts with every permission off.",
  noneTrusted: "No trustworthy saved choices are loaded.",
  noAuthenticated: "No authenticated observation",
  mediaLeaving: "Media leaving this machine",
  mediaLeavingValue: "Requires a reviewed handoff above; saved choices alone do not share media.",
  noDestinations: "No destinations selected.",
  noFriends: "No friends selected.",
  noGenerators: "No generators selected.",
});

export const CAPABILITY_NAMES = Object.freeze(["microphone", "rooms", "budget", "generators"]);
export const CAPABILITY_LABELS = Object.freeze({
  microphone: "Microphone",
  rooms: "Who may join rooms",
  budget: "Generation budget",
  generators: "Allowed generators",
});

export const ROUTE_WORDS = Object.freeze({
  directSealed: "Requires a sealed direct path",
  relaySealed: "Requires a relay carrying sealed media",
  gatewayPlaintextSegments: "Allows a gateway path where the gateway sees media segments",
});

export const AUDIENCE_CHOICES = Object.freeze([
  { kind: "nobody", text: "Nobody" },
  { kind: "ownerDevices", text: "Owner devices" },
  { kind: "friendPools", text: "Existing selected friend pools" },
]);

const CEILING_FORM = /^(0|[1-9][0-9]*)(\.([0-9]{0,6}))?$/;

// Credits text to micro-credits, or null when refused.
export function parseCredits(text) {
  const trimmed = String(text).trim();
  if (trimmed.length > 32) return null;
  const match = CEILING_FORM.exec(trimmed);
  if (!match) return null;
  const fraction = (match[3] ?? "").padEnd(6, "0");
  const value = BigInt(match[1]) * MICRO_PER_CREDIT + BigInt(fraction);
  if (value > BigInt(MAX_MICRO_CREDITS)) return null;
  return Number(value);
}

export function formatCredits(micro) {
  if (!Number.isSafeInteger(micro) || micro < 0) return "?";
  const big = BigInt(micro);
  const whole = big / MICRO_PER_CREDIT;
  const rest = (big % MICRO_PER_CREDIT).toString().padStart(6, "0");
  return `${whole}.${rest}`;
}

function reasonText(reason) {
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function objectCode(value) {
  return value !== null && typeof value === "object" && typeof value.code === "string" && value.code !== ""
    ? value.code
    : null;
}

// The code of a refused policy command.
export function errorCode(reason) {
  const direct = objectCode(reason);
  if (direct) return direct;
  const text = reasonText(reason);
  try {
    const parsed = objectCode(JSON.parse(text));
    if (parsed) return parsed;
  } catch {
    // Not JSON: the code is looked for in the text.
  }
  const run = /vistrel_policy_[a-z_]+/.exec(text);
  return run ? run[0] : "vistrel_policy_unavailable";
}

const CAPABILITY_CODE = /^(vistrel_|app_)[a-z0-9_]{1,63}$/;

// The code of a refused capabilities read.
export function capabilityErrorCode(reason) {
  let candidate = null;
  if (reason !== null && typeof reason === "object" && typeof reason.code === "string") {
    candidate = reason.code;
  } else {
    const text = reasonText(reason);
    let parsed;
    let isJson = true;
    try {
      parsed = JSON.parse(text);
    } catch {
      isJson = false;
    }
    if (!isJson) candidate = text;
    else if (parsed !== null && typeof parsed === "object" && typeof parsed.code === "string") {
      candidate = parsed.code;
    }
  }
  return candidate !== null && CAPABILITY_CODE.test(candidate) ? candidate : "vistrel_capabilities_unavailable";
}

export function capabilityFailureMessage(code) {
  if (code === "app_connections_disabled") {
    return "Capability observation is unavailable while app connections are disabled.";
  }
  if (code === "app_token_revoked" || code === "app_token_unknown") {
    return "Capability observation is unavailable because the Vistrel connection is no longer valid.";
  }
  if (code === "vistrel_app_not_connected" || code === "vistrel_app_credential_changed") {
    return "Capability observation is unavailable until Vistrel reconnects.";
  }
  return `Capability observation unavailable (${code}). Reconnect Vistrel or reload to try again.`;
}

function plainObject(value) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function exactKeys(value, names) {
  const own = Object.keys(value);
  return own.length === names.length && names.every((name) => Object.hasOwn(value, name));
}

export function expectedCapabilityCode(name, configured) {
  return configured ? `vistrel_${name}_runtime_unavailable` : `vistrel_${name}_disabled`;
}

// The daemon's observation of the four consents, or null when it is not exactly the record.
export function decodeVistrelCapabilities(value) {
  if (!plainObject(value) || !exactKeys(value, ["schemaVersion", "policyState", "decisions"])) return null;
  if (value.schemaVersion !== "zelph.vistrel-capabilities/1") return null;
  if (value.policyState !== "missing" && value.policyState !== "configured") return null;
  const decisions = value.decisions;
  if (!plainObject(decisions) || !exactKeys(decisions, CAPABILITY_NAMES)) return null;
  const out = {};
  for (const name of CAPABILITY_NAMES) {
    const d = decisions[name];
    if (!plainObject(d) || !exactKeys(d, ["configured", "available", "code"])) return null;
    if (typeof d.configured !== "boolean" || d.available !== false) return null;
    if (d.code !== expectedCapabilityCode(name, d.configured)) return null;
    if (d.configured && value.policyState === "missing") return null;
    out[name] = { configured: d.configured, available: false, code: d.code };
  }
  return { schemaVersion: value.schemaVersion, policyState: value.policyState, decisions: out };
}

// A fresh copy of the choices with exactly the five keys; an audience other than friend pools
// carries only its kind.
export function copyChoices(choices) {
  const audience = choices?.roomAudience ?? { kind: "nobody" };
  return {
    mediaDestinationGrants: (choices?.mediaDestinationGrants ?? []).map((g) => ({
      kind: g.kind,
      id: g.id,
      label: g.label,
      route: g.route,
    })),
    microphoneAllowed: choices?.microphoneAllowed === true,
    roomAudience:
      audience.kind === "friendPools"
        ? { kind: "friendPools", pools: (audience.pools ?? []).map((p) => ({ poolId: p.poolId, label: p.label })) }
        : { kind: audience.kind },
    dailyGenerationMicroCredits: choices?.dailyGenerationMicroCredits,
    generatorAllowlist: (choices?.generatorAllowlist ?? []).map((g) =>
      g.kind === "nativeDigest"
        ? { kind: "nativeDigest", toolSha256: g.toolSha256 }
        : { kind: "engineManaged", engine: g.engine, modelKey: g.modelKey },
    ),
  };
}

function poolText(pool) {
  return `${pool.label} [${pool.poolId}]`;
}

// The saved rows: [label, value] pairs, or one [null, text] row.
export function savedRows(view) {
  if (view?.state === "configured") {
    const c = view.configured;
    const audience = c.roomAudience;
    const audienceText =
      audience.kind === "nobody"
        ? "Nobody"
        : audience.kind === "ownerDevices"
          ? "Owner devices"
          : (audience.pools ?? []).map(poolText).join(", ");
    const count = (list) => (list.length === 0 ? "None" : `${list.length} saved`);
    return [
      ["Microphone", c.microphoneAllowed ? "Saved as allowed" : "Saved off"],
      ["Daily generation ceiling", `${formatCredits(c.dailyGenerationMicroCredits)} credits per day`],
      ["Room audience", audienceText],
      ["Media destinations", count(c.mediaDestinationGrants)],
      ["Generators", count(c.generatorAllowlist)],
    ];
  }
  return [[null, view?.state === "missing" ? WORDS.noneSavedMissing : WORDS.noneTrusted]];
}

export function mediaRowText(grant) {
  return `${grant.kind} \u201c${grant.label}\u201d [${grant.id}] · ${ROUTE_WORDS[grant.route] ?? grant.route}`;
}

export function poolRowText(pool) {
  return poolText(pool);
}

export function generatorRowText(grant) {
  if (grant.kind === "nativeDigest") return `Native tool [${grant.toolSha256}]`;
  return `Engine-managed ${grant.engine} model [${grant.modelKey}]`;
}

// The capability rows: [label, value] pairs after the media row.
export function capabilityRows(snapshot) {
  const rows = [[WORDS.mediaLeaving, WORDS.mediaLeavingValue]];
  for (const name of CAPABILITY_NAMES) {
    const d = snapshot?.decisions?.[name];
    let value = WORDS.noAuthenticated;
    if (d) value = d.configured ? `Saved on, runtime unavailable · ${d.code}` : `Saved off · ${d.code}`;
    rows.push([CAPABILITY_LABELS[name], value]);
  }
  return rows;
}

const RELOAD_AGAIN = new Set([
  "vistrel_policy_stale",
  "vistrel_policy_card_stale",
  "vistrel_policy_invalid",
  "vistrel_policy_busy",
  "vistrel_policy_unwritable",
]);

// What to do after a refused save.
export function commitFollowUp(code) {
  if (code === "vistrel_policy_commit_uncertain") {
    return "The save may already have happened; Reload and review again before saving. Do not retry blindly.";
  }
  if (RELOAD_AGAIN.has(code)) return "Reload and review the choices again.";
  return "The save outcome may be uncertain; Reload before attempting anything else.";
}

// The enabled state of every control from the panel's state.
export function controlStates(state) {
  const hasDraft = state.draft !== null;
  return {
    editorHidden: !hasDraft,
    editingDisabled: state.committing,
    friendPoolsDisabled: state.committing || !hasDraft || state.draft.roomAudience.kind !== "friendPools",
    previewDisabled: state.busy || !hasDraft || !state.ceilingValid || state.committing,
    saveDisabled: state.busy || state.preview === null || !state.acknowledged || state.committing,
    reloadDisabled: state.busy,
    acknowledgeDisabled: state.committing,
  };
}
