// The all-off recovery panel's logic and words: the strict decoders of the recovery preview
// and of the view read back after a recovery, the code of a refusal and the one sentence each
// code ends in. No DOM here; the panel itself is vistrel-policy-recovery-view.js.

export const VISTREL_POLICY_RECOVERY_PREVIEW_COMMAND = "vistrel_policy_recovery_preview";
export const VISTREL_POLICY_RECOVERY_COMMIT_COMMAND = "vistrel_policy_recovery_commit";

export const PANEL_ID = "vistrel-policy-recovery-panel";
export const MAX_RENDERED_BYTES = 131072;
export const MAX_RECORD_DIGEST_LENGTH = 71;
const UUID_V4 = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$/;
const SHA256 = /^sha256:[0-9a-f]{64}$/;
const BARE_SHA256 = /^[0-9a-f]{64}$/;

export const EFFECTIVE_CODES = Object.freeze({
  media: "vistrel_media_disabled",
  microphone: "vistrel_microphone_disabled",
  rooms: "vistrel_rooms_disabled",
  budget: "vistrel_budget_disabled",
  generators: "vistrel_generators_disabled",
  live: "vistrel_live_disabled",
});

export const RECOVERY_WORDS = Object.freeze({
  heading: "Recover Vistrel policy",
  description: "The saved policy could not be read. Review a fixed all-off recovery before replacing it.",
  review: "Review all-off recovery",
  acknowledge: "I have read the all-off recovery review.",
  recover: "Recover with all choices off",
  reading: "Reading the all-off recovery review…",
  reviewShown: "Review the fixed all-off choices before recovering.",
  recovering: "Recovering with all choices off…",
  cleared: "The recovery review was cleared. Reload the policy before trying again.",
});

const FAILURES = Object.freeze({
  vistrel_policy_recovery_not_required: "Recovery is no longer needed. Reload the policy.",
  vistrel_policy_recovery_unrecoverable: "This policy record cannot be safely recovered.",
  vistrel_policy_recovery_randomness_unavailable: "A recovery review could not be prepared. Try again later.",
  vistrel_policy_recovery_stale: "The recovery review is no longer current. Reload the policy.",
  vistrel_policy_card_stale: "The recovery review is no longer current. Reload the policy.",
  vistrel_policy_acknowledgement_required: "Acknowledge the all-off recovery review first.",
  vistrel_policy_busy: "The policy is busy. Reload the policy and try again.",
  vistrel_policy_unsafe_path: "The policy location is unsafe and cannot be recovered.",
  vistrel_policy_unwritable: "The policy could not be written. Reload the policy and try again.",
  vistrel_policy_commit_uncertain: "Recovery may have committed. Reload the policy before trying again.",
  vistrel_policy_invalid: "The recovery record could not be read safely.",
});

export function failureMessage(code) {
  return Object.hasOwn(FAILURES, code) ? FAILURES[code] : "The all-off recovery could not be completed.";
}

// --- Strict reading.

// The value of an own data property; inherited properties and accessors read as absent.
function own(value, key) {
  const d = Object.getOwnPropertyDescriptor(value, key);
  return d && "value" in d ? d.value : undefined;
}

function plainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value) &&
    Object.getPrototypeOf(value) === Object.prototype;
}

function keysWithin(value, names) {
  for (const key of Reflect.ownKeys(value)) {
    if (typeof key !== "string" || !names.includes(key)) return false;
    const d = Object.getOwnPropertyDescriptor(value, key);
    if (!d.enumerable || !("value" in d)) return false;
  }
  return true;
}

function record(value, names) {
  return plainObject(value) && keysWithin(value, names);
}

function boundedText(value, maxBytes) {
  return typeof value === "string" && value.length > 0 && new TextEncoder().encode(value).length <= maxBytes;
}

export function allOffPolicy(value) {
  if (!record(value, ["mediaDestinationGrants", "microphoneAllowed", "roomAudience", "dailyGenerationMicroCredits", "generatorAllowlist"])) {
    return false;
  }
  const grants = own(value, "mediaDestinationGrants");
  const audience = own(value, "roomAudience");
  const generators = own(value, "generatorAllowlist");
  return Array.isArray(grants) && grants.length === 0 &&
    own(value, "microphoneAllowed") === false &&
    record(audience, ["kind"]) && own(audience, "kind") === "nobody" &&
    own(value, "dailyGenerationMicroCredits") === 0 &&
    Array.isArray(generators) && generators.length === 0;
}

function allOffCopy() {
  return {
    mediaDestinationGrants: [],
    microphoneAllowed: false,
    roomAudience: { kind: "nobody" },
    dailyGenerationMicroCredits: 0,
    generatorAllowlist: [],
  };
}

export function decodePreview(value) {
  if (!record(value, ["schemaVersion", "status", "observation", "recoveryReviewId", "replacement", "card"])) return null;
  if (own(value, "schemaVersion") !== "zelph.vistrel-policy-recovery/1") return null;
  if (own(value, "status") !== "review-required") return null;
  const observation = own(value, "observation");
  if (!record(observation, ["damage", "fileSha256"])) return null;
  const damage = own(observation, "damage");
  const fileSha256 = own(observation, "fileSha256");
  if (damage === "initializedPolicyMissing") {
    if (fileSha256 !== "missing") return null;
  } else if (damage === "invalidPrivateRecord") {
    if (typeof fileSha256 !== "string" || fileSha256.length !== MAX_RECORD_DIGEST_LENGTH || !SHA256.test(fileSha256)) {
      return null;
    }
  } else {
    return null;
  }
  const reviewId = own(value, "recoveryReviewId");
  if (typeof reviewId !== "string" || !UUID_V4.test(reviewId)) return null;
  if (!allOffPolicy(own(value, "replacement"))) return null;
  const card = own(value, "card");
  if (!record(card, ["schemaVersion", "rendered", "sha256"])) return null;
  if (own(card, "schemaVersion") !== "zelph.vistrel-policy-recovery-card/1") return null;
  const rendered = own(card, "rendered");
  if (!boundedText(rendered, MAX_RENDERED_BYTES)) return null;
  const sha256 = own(card, "sha256");
  if (typeof sha256 !== "string" || !SHA256.test(sha256)) return null;
  return {
    schemaVersion: "zelph.vistrel-policy-recovery/1",
    status: "review-required",
    observation: { damage, fileSha256 },
    recoveryReviewId: reviewId,
    replacement: allOffCopy(),
    card: { schemaVersion: "zelph.vistrel-policy-recovery-card/1", rendered, sha256 },
  };
}

export function decodePolicyView(value) {
  if (!record(value, ["state", "version", "configured", "effective"])) return null;
  if (own(value, "state") !== "configured") return null;
  const version = own(value, "version");
  if (!record(version, ["revision", "fileSha256"])) return null;
  const revision = own(version, "revision");
  const fileSha256 = own(version, "fileSha256");
  if (!Number.isSafeInteger(revision) || revision < 1) return null;
  if (typeof fileSha256 !== "string" || !BARE_SHA256.test(fileSha256)) return null;
  if (!allOffPolicy(own(value, "configured"))) return null;
  const effective = own(value, "effective");
  const names = Object.keys(EFFECTIVE_CODES);
  if (!record(effective, names)) return null;
  const decodedEffective = {};
  for (const name of names) {
    const capability = own(effective, name);
    if (!record(capability, ["available", "code"])) return null;
    if (own(capability, "available") !== false || own(capability, "code") !== EFFECTIVE_CODES[name]) return null;
    decodedEffective[name] = { available: false, code: EFFECTIVE_CODES[name] };
  }
  return { state: "configured", version: { revision, fileSha256 }, configured: allOffCopy(), effective: decodedEffective };
}

export function errorCode(error) {
  if (plainObject(error) && typeof own(error, "code") === "string") return own(error, "code");
  const text = error instanceof Error ? error.message : String(error);
  try {
    const parsed = JSON.parse(text);
    if (plainObject(parsed) && typeof own(parsed, "code") === "string") return own(parsed, "code");
  } catch {
    // Not JSON: the code is looked for in the text.
  }
  const run = /vistrel_policy_[a-z_]+/.exec(text);
  return run ? run[0] : "vistrel_policy_recovery_unavailable";
}
