// The policy the page writes and the setup flows that write it: the whole policy rebuilt from
// the last reading so that no control erases another's consent, the reading a guarded write
// compares, the setup snapshot of Recommended Setup and Customize with the test of whether it
// is still current, the Customize form's seeding and values, and the start-at-login words.
// Everything here is pure: readings go in, values and words come out.

import { customizeHold } from "../common/decisions.js";
import { CUSTOMIZE_HOLD_SENTENCES } from "../common/strings.js";
import { sameJson } from "../common/polling.js";
import { identityInPool } from "./identity.js";
import { recommendedStorageBudget, RECOMMENDED_RAILS } from "./status.js";
import { isNumber, isObject } from "../common/values.js";

export const RECOMMENDED_IDLE_SECONDS = 300;
export const RECOMMENDED_BATTERY_FLOOR = 20;

export const POLICY_CHANGED =
  "This policy or pool changed. Reopen the form and review its current choices before applying.";
export const SETTINGS_UNREADABLE = "This machine's settings are still unreadable — nothing was written";
export const SETTINGS_CHANGED = "This machine's settings changed or are unreadable; refresh before applying";
export const AUTOSTART_NOT_READ =
  "4. start at login is ticked, but this machine's settings have not been read yet — left as " +
  "is; press Recommended Setup again in a moment";
export const CUSTOMIZE_NOT_READ = "Customize: Reading this machine's settings… — nothing was written";
export const CUSTOMIZE_NEGATIVE = "Customize: every number must be zero or more";
export const CUSTOMIZE_TOO_LARGE = "Customize: a number is too large to write into this machine's policy";
export const CUSTOMIZE_ACTIVATION_SKIPPED =
  "This machine's settings changed or became unreadable after the policy write; activation " +
  "was not run";
export const CUSTOMIZE_RESEED = "Settings changed — close and reopen Customize to read them again.";

const ENGINE_WORDS = Object.freeze([
  "engineDoor",
  "engineModels",
  "compatibilityPorts",
  "engineDoorLmStudio",
  "engineDoorOllama",
  "engineServe",
  "engineExternalInference",
]);

function isText(value) {
  return typeof value === "string";
}

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

function copyWhen(out, current, key, test) {
  if (test(current[key])) out[key] = structuredClone(current[key]);
}

// The whole policy to write: the four rails (current, else the defaults), every other knob the
// reading had, the revision and the target, then the patch over it. A value the reading did not
// have is left out, never written as a default.
export function consentPolicy(currentPolicy, patch, target) {
  const current = isObject(currentPolicy) ? currentPolicy : {};
  const out = {
    enabled: typeof current.enabled === "boolean" ? current.enabled : false,
    idleSeconds: isNumber(current.idleSeconds) ? current.idleSeconds : RECOMMENDED_IDLE_SECONDS,
    onlyOnAc: typeof current.onlyOnAc === "boolean" ? current.onlyOnAc : true,
    minBatteryPercent: isNumber(current.minBatteryPercent)
      ? current.minBatteryPercent
      : RECOMMENDED_BATTERY_FLOOR,
  };
  copyWhen(out, current, "storageBudgetBytes", isNumber);
  const hours = current.activeHours;
  if (isObject(hours) && isNonEmptyText(hours.start) && isNonEmptyText(hours.end)) {
    out.activeHours = { start: hours.start, end: hours.end };
  }
  copyWhen(out, current, "agentAccess", (v) => typeof v === "boolean");
  out.expectedRevision = isNonEmptyText(current.revision) ? current.revision : "missing";
  out.expectedTarget = structuredClone(target ?? null);
  copyWhen(out, current, "shareCeilings", (v) => v !== undefined && v !== null);
  copyWhen(out, current, "nativeJobs", (v) => typeof v === "boolean");
  copyWhen(out, current, "appConnections", (v) => typeof v === "boolean");
  copyWhen(out, current, "appGatewayPort", isNumber);
  copyWhen(out, current, "mesh", (v) => typeof v === "boolean");
  copyWhen(out, current, "updates", isText);
  copyWhen(out, current, "diagnostics", isText);
  copyWhen(out, current, "awayHubAccess", (v) => typeof v === "boolean");
  copyWhen(out, current, "guestHubAccess", (v) => typeof v === "boolean");
  copyWhen(out, current, "agentMessagingSend", (v) => typeof v === "boolean");
  copyWhen(out, current, "agentMessagingInbound", isText);
  for (const word of ENGINE_WORDS) copyWhen(out, current, word, (v) => typeof v === "boolean");
  copyWhen(out, current, "teach", (v) => typeof v === "boolean");
  return { ...out, ...(patch ?? {}) };
}

// The guard of every policy edit snapshot: an edit stands only while it names a policy target
// and `current(edit)` (the same action epoch, the same identity and the same revision as when
// it was taken) holds. Gives null when it stands, else the words that refuse the write.
export function requireCurrentPolicyEdit(edit, current) {
  if (!isObject(edit) || !isObject(edit.target)) return POLICY_CHANGED;
  return current(edit) === true ? null : POLICY_CHANGED;
}

// A policy edit snapshot with a copy of the policy it was taken on (none when the status held
// none), so that the write rebuilds the whole policy from exactly what the snapshot saw.
export function policyEditOf(edit, status) {
  return { ...edit, policy: structuredClone(isObject(status?.policy) ? status.policy : null) };
}

// The reading a guarded write compares with the daemon's: exactly nodeId, policyStatus and
// policy of the last status shown, null for what it lacks.
export function expectedReadingOf(status) {
  return {
    nodeId: status?.nodeId ?? null,
    policyStatus: status?.policyStatus ?? null,
    policy: status?.policy ?? null,
  };
}

// The setup snapshot: what a setup flow's writes are aimed at. Taken only when a valid status
// and a valid identity are in and name a node and both targets; else null.
// `readings` holds `status` and `statusValid`, `identity` and `identityValid`, and `epoch`
// (the action epoch's current value).
export function takeSetupSnapshot(readings) {
  const { status, identity } = readings;
  if (readings.statusValid !== true || readings.identityValid !== true) return null;
  if (!isNonEmptyText(status?.nodeId)) return null;
  if (!isObject(status?.policyTarget) || !isObject(identity?.setupTarget)) return null;
  return structuredClone({
    epoch: readings.epoch,
    policyTarget: status.policyTarget,
    setupTarget: identity.setupTarget,
    nodeId: status.nodeId,
    policy: status.policy ?? null,
    reading: expectedReadingOf(status),
    lanEnabled: identity.config?.lanEnabled === true,
  });
}

// Whether a snapshot still stands for the readings now: the same action epoch, policy target,
// node and setup target, and, for a policy write, the same policy status and policy.
export function snapshotCurrent(snapshot, readings, { forWrite = false } = {}) {
  if (!snapshot) return false;
  const now = takeSetupSnapshot(readings);
  if (!now) return false;
  if (snapshot.epoch !== now.epoch) return false;
  if (!sameJson(snapshot.policyTarget, now.policyTarget)) return false;
  if (snapshot.nodeId !== now.nodeId) return false;
  if (!sameJson(snapshot.setupTarget, now.setupTarget)) return false;
  if (forWrite) {
    if (snapshot.reading.policyStatus !== now.reading.policyStatus) return false;
    if (!sameJson(snapshot.reading.policy, now.reading.policy)) return false;
  }
  return true;
}

// Recommended Setup's policy: the recommended rails and a budget from the scanned free space,
// every other consent carried.
export function recommendedPolicy(snapshot, freeBytes) {
  return consentPolicy(
    snapshot.policy,
    { ...RECOMMENDED_RAILS, storageBudgetBytes: recommendedStorageBudget(freeBytes) },
    snapshot.policyTarget,
  );
}

// Whether the Customize form may be seeded: a valid status naming this machine's node with a
// policy target and a settled policy, a valid identity, and the same setup target in both.
export function customizeReadingsArrived(readings) {
  const { status, identity } = readings;
  if (readings.statusValid !== true || readings.identityValid !== true) return false;
  if (!isNonEmptyText(status?.nodeId) || !isObject(status?.policyTarget)) return false;
  const settled =
    (status.policyStatus === "loaded" && isObject(status.policy)) ||
    (status.policyStatus === "missing" && (status.policy === null || status.policy === undefined));
  if (!settled) return false;
  return isObject(identity?.setupTarget) && sameJson(status.setupTarget, identity.setupTarget);
}

// The Customize form's values as seeded from the readings.
export function customizeSeed(status, identity) {
  const policy = isObject(status?.policy) ? status.policy : {};
  return {
    enabled: policy.enabled === true,
    idleMinutes: Math.round((isNumber(policy.idleSeconds) ? policy.idleSeconds : 300) / 60),
    batteryFloor: isNumber(policy.minBatteryPercent) ? policy.minBatteryPercent : 20,
    storageGigabytes: Math.round(
      (isNumber(policy.storageBudgetBytes) ? policy.storageBudgetBytes : 0) / 1_000_000_000,
    ),
    onlyOnAc: typeof policy.onlyOnAc === "boolean" ? policy.onlyOnAc : true,
    lanEnabled: identity?.config?.lanEnabled === true,
    autostart: identity?.config?.autostart === true,
  };
}

// The binding a seeded form keeps: the setup target and the reading it was seeded from.
export function customizeBinding(status, identity) {
  return structuredClone({
    setupTarget: identity?.setupTarget ?? null,
    reading: expectedReadingOf(status),
  });
}

// The readings customizeHold decides from.
export function customizeHoldReadings(readings) {
  const { status, identity } = readings;
  const identityRead = identity !== null && identity !== undefined;
  const nodeNamed = isNonEmptyText(status?.identity?.nodeId) || isNonEmptyText(status?.nodeId);
  let inPool = null;
  if (readings.statusSettled === true && (nodeNamed || identityRead)) {
    inPool = identityInPool(status, identity) || isNonEmptyText(status?.nodeId);
  }
  const answered = readings.statusValid === true;
  const setupNode = identity?.setupTarget?.nodeId;
  const namesThisMachine =
    answered &&
    isNonEmptyText(status?.nodeId) &&
    (!isNonEmptyText(setupNode) || setupNode === status.nodeId);
  return {
    statusSettled: readings.statusSettled === true,
    inPool,
    answered,
    namesThisMachine,
    serviceInstalled: identity?.daemonLaunchAgentInstalled === false ? false : true,
    policyStatus: status?.policyStatus ?? null,
    policy: status?.policy,
  };
}

// Why the Customize form is held, as a sentence, or null when it is open for writing. It is
// held while its readings are not in, while it is bound to another target, or when the reading
// changed since it was seeded.
export function customizeHoldSentence(binding, readings) {
  if (binding && customizeReadingsArrived(readings)) {
    const sameTarget = sameJson(binding.setupTarget, readings.identity?.setupTarget ?? null);
    const sameReading = sameJson(binding.reading, expectedReadingOf(readings.status));
    if (sameTarget && sameReading) return null;
    if (!sameReading) return CUSTOMIZE_RESEED;
  }
  return CUSTOMIZE_HOLD_SENTENCES[customizeHold(customizeHoldReadings(readings))];
}

// Customize's numbers checked and turned into the policy's fields, with the waivers they make.
// Answers { error } or { patch, waivers }.
export function customizeValues(form) {
  const numbers = [form.idleMinutes, form.batteryFloor, form.storageGigabytes];
  if (!numbers.every((value) => isNumber(value) && value >= 0)) {
    return { error: CUSTOMIZE_NEGATIVE };
  }
  // The policy takes whole seconds and bytes: a figure whose conversion is no longer an exact
  // whole number would reach the daemon as a number it cannot take.
  const idleSeconds = Math.round(form.idleMinutes * 60);
  const storageBudgetBytes = Math.round(form.storageGigabytes * 1_000_000_000);
  if (!Number.isSafeInteger(idleSeconds) || !Number.isSafeInteger(storageBudgetBytes)) {
    return { error: CUSTOMIZE_TOO_LARGE };
  }
  const waivers = [];
  if (form.idleMinutes === 0) waivers.push("idle waived");
  if (form.onlyOnAc !== true) waivers.push("battery power allowed");
  if (form.batteryFloor === 0) waivers.push("battery floor waived");
  return {
    waivers,
    patch: {
      enabled: form.enabled === true,
      idleSeconds,
      onlyOnAc: form.onlyOnAc === true,
      minBatteryPercent: Math.min(Math.round(form.batteryFloor), 100),
      storageBudgetBytes,
    },
  };
}

export function waiverWords(waivers) {
  return waivers.length === 0
    ? "Customize — all rails kept:"
    : `Customize — your explicit waivers: ${waivers.join(", ")}`;
}

// What a start-at-login write says from its answer; `enabled` is what was asked.
export function autostartWords(answer, enabled, vocabulary) {
  const receipt = answer?.receipt;
  const place = vocabulary.servicesPlace;
  const item = vocabulary.autostartItem;
  if (receipt?.status === "dry-run") {
    return `autostart: activation rendered in dry-run mode (nothing written into ${place})`;
  }
  if (enabled) {
    const tray =
      receipt?.trayAutostart === true
        ? "is written, so it will start at your next login"
        : "was not written";
    return `autostart on: the daemon service is in ${place} and the app ${item} ${tray}`;
  }
  const tray =
    receipt?.trayAutostartRemoved === true
      ? ` and the app's ${item} turned off, so it will not start the app at your next login`
      : "";
  return `autostart off: the service was removed from ${place}${tray} (state retained)`;
}
