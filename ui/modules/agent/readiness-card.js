// The readiness card, "Ready to answer?": can the pool answer now, and if not, the one fix.
// Every sentence on the card is the daemon's readiness record transcribed; the page composes
// only the label of the one act it offers. On the machine that created the pool, a pool
// without a chat model gets one offer instead: install the smallest suitable chat model from
// the hub's catalog. Everything here is pure: readings go in, the card's words come out.

import { agoWords, modelMegabytes } from "../common/wording.js";
import { READINESS_STALE_MILLISECONDS } from "../common/polling.js";
import { isNumber, isObject, isText } from "../common/values.js";

export const READY_VERDICTS = Object.freeze({
  ready: Object.freeze({ light: "ok", verdict: "Ready" }),
  attention: Object.freeze({ light: "busy", verdict: "Ready, with a note" }),
  "not-ready": Object.freeze({ light: "bad", verdict: "Not ready" }),
});

export const NO_VERDICT = "—";
export const NOT_ANSWERED_YET = "the daemon has not answered yet";
export const NOT_JOINED_SENTENCE =
  "This machine has not joined a pool: paste a join code under This device, or create a pool " +
  "under Network.";

// The sections an "open-panel" act may open, with the words of its label.
export const READY_ACT_PANELS = Object.freeze({
  consent: "Consent rails",
  intelligence: "Intelligence",
  network: "Network",
  device: "This device",
  updates: "Updates",
  storage: "Pooled storage",
});

export const OPEN_DEVICE_ACT = Object.freeze({ kind: "open-panel", panel: "device" });
export const UPDATE_ACT = Object.freeze({ kind: "update" });

function textOr(value, otherwise) {
  return isText(value) ? value : otherwise;
}

// The label of a readiness act, or null when it gets no button. `context` says whether this
// machine holds the pool's hub (`isHub`) and whether the page can restart it here
// (`canRestartHub`).
export function readinessActLabel(act, context = {}) {
  if (!isObject(act)) return null;
  switch (act.kind) {
    case "open-panel":
      return Object.hasOwn(READY_ACT_PANELS, act.panel)
        ? `Open ${READY_ACT_PANELS[act.panel]}`
        : null;
    case "kickstart-hub":
      return context.isHub === true && context.canRestartHub === true ? "Restart the hub" : null;
    case "update":
      return "Open Updates";
    case "retry":
      return "Check again";
    default:
      return null;
  }
}

function findingsOf(record) {
  return Array.isArray(record?.findings) ? record.findings.filter(isObject) : [];
}

// The finding the card stands on: the first blocking one, else the first.
export function readinessPrerequisite(findings) {
  const list = Array.isArray(findings) ? findings.filter(isObject) : [];
  return list.find((finding) => finding.severity === "blocking") ?? list[0] ?? null;
}

// Whether a reading taken at `at` is stale at `now`: older than two reading periods.
export function readinessStale(at, now) {
  return !isNumber(at) || now - at > READINESS_STALE_MILLISECONDS;
}

function answerHasRecord(answer) {
  return isObject(answer) && answer.status === "ok" && isObject(answer.readiness);
}

// Whether the daemon's readiness comes before the first answer's offer: no answer; a refused
// read (unless the daemon merely predates the verb); a stale reading; or any blocking finding
// other than the missing model the offer fixes.
export function readinessComesFirst({ answer, at, now }) {
  if (!isObject(answer)) return true;
  if (!answerHasRecord(answer) && answer.code !== "unknown_control_verb") return true;
  if (readinessStale(at, now)) return true;
  return findingsOf(answer.readiness).some(
    (finding) => finding.severity === "blocking" && finding.code !== "no_model_installed",
  );
}

function chatKind(kind) {
  return kind === undefined || kind === null || kind === "chat";
}

// The catalog entry the offer installs: the smallest chat entry whose licence asks no
// separate acceptance; null when there is none.
export function defaultCatalogEntry(catalogBody) {
  const entries = Array.isArray(catalogBody?.entries) ? catalogBody.entries.filter(isObject) : [];
  let best = null;
  for (const entry of entries) {
    if (!chatKind(entry.kind) || entry.license?.acceptanceRequired === true) continue;
    if (!isNumber(entry.sizeBytes)) continue;
    if (best === null || entry.sizeBytes < best.sizeBytes) best = entry;
  }
  return best;
}

function answered200(reading) {
  return isObject(reading) && reading.httpStatus === 200 && isObject(reading.body);
}

function hasChatModel(models) {
  const list = Array.isArray(models?.body?.models) ? models.body.models.filter(isObject) : [];
  return list.some((model) => chatKind(model.kind));
}

export const INSTALLING_STATES = Object.freeze(["queued", "downloading", "verifying"]);

export function entryInstalling(entry) {
  return INSTALLING_STATES.includes(entry?.install?.state);
}

// The first answer's offer: the default entry when it holds the card, else null. `inputs`
// holds the readiness reading (`answer`, `at`, `now`), `isHub`, and the last `models` and
// `catalog` reads (their pass-through answers, or null).
export function firstAnswerOffer(inputs) {
  if (readinessComesFirst(inputs)) return null;
  if (inputs.isHub !== true) return null;
  if (!answered200(inputs.models) || !answered200(inputs.catalog)) return null;
  if (inputs.catalog.body.installsConfigured !== true) return null;
  if (hasChatModel(inputs.models)) return null;
  const entry = defaultCatalogEntry(inputs.catalog.body);
  if (entry === null || entry.installed === true || entry.install?.state === "registered") {
    return null;
  }
  return entry;
}

function displayNameOf(entry) {
  return isText(entry?.displayName)
    ? entry.displayName
    : isText(entry?.id)
      ? entry.id
      : "the model";
}

function licenceNameOf(entry) {
  return isText(entry?.license?.name) ? entry.license.name : "its licence";
}

// How far an install has come, in words.
export function installProgress(entry) {
  const install = entry?.install;
  switch (install?.state) {
    case "queued":
      return "queued on the hub";
    case "downloading":
      return (
        `downloading ${modelMegabytes(install.bytesReceived)} of ` + modelMegabytes(entry.sizeBytes)
      );
    case "verifying":
      return "checking its digest";
    default:
      return isText(install?.state) ? install.state : "starting";
  }
}

export function installActLabel(entry) {
  return `Install ${displayNameOf(entry)} · accepts ${licenceNameOf(entry)}`;
}

// The card as the offer draws it (the daemon's findings rows are kept beside it).
export function offerView(entry) {
  const name = displayNameOf(entry);
  const licence = licenceNameOf(entry);
  const basis =
    `the hub's catalog · installs run on this machine · ${licence}: ` +
    `${isText(entry?.license?.url) ? entry.license.url : "—"}`;
  if (entryInstalling(entry)) {
    return {
      light: "busy",
      verdict: "Getting ready",
      sentence: `Installing ${name} — ${installProgress(entry)}.`,
      act: null,
      basis,
    };
  }
  const sentence =
    entry?.install?.state === "failed"
      ? `${name} did not install (${textOr(entry.install.errorCode, "no reason given")}).`
      : `No chat model is installed on this pool yet. ${name} installs to this pool's hub on ` +
        `this machine — ${modelMegabytes(entry?.sizeBytes)}, ${licence}.`;
  return {
    light: "bad",
    verdict: "Not ready",
    sentence,
    act: { kind: "install-model", label: installActLabel(entry), entry },
    basis,
  };
}

function statusVersion(status) {
  return isText(status?.software?.agentVersion) ? status.software.agentVersion : "unknown version";
}

function countWords(value) {
  return isNumber(value) ? String(value) : "—";
}

// The findings rows: "[{severity}] {code}" beside each finding's sentence.
export function findingRows(record) {
  return findingsOf(record).map((finding) => ({
    head: `[${textOr(finding.severity, "?")}] ${textOr(finding.code, "?")}`,
    sentence: isText(finding.sentence) ? finding.sentence : "",
  }));
}

// The card from the readings. `inputs`: `answer` (the last readiness answer or null), `at`
// (the page clock when it was taken), `error` (the last failure's words or null), `now`,
// `joined` (the identity reading says an identity was written), `autostartItem` (the
// platform's word), `status` (the daemon's last status, for its version), `isHub`,
// `canRestartHub`, and the `offer` entry when the first answer's offer holds the card.
// Gives `light` ("ok", "busy", "bad" or null), `verdict`, `sentence`, `act` (null, or the act
// with its `label`), `findings` rows and `basis`.
export function readyCardView(inputs) {
  const { answer, at, now } = inputs;
  const findings = answerHasRecord(answer) ? findingRows(answer.readiness) : [];
  if (inputs.offer) return { ...offerView(inputs.offer), findings };

  const view = {
    light: null,
    verdict: NO_VERDICT,
    sentence: "",
    act: null,
    findings: [],
    basis: NO_VERDICT,
  };
  const withLabel = (act) => {
    const label = readinessActLabel(act, inputs);
    return label === null ? null : { ...act, label };
  };

  if (!isObject(answer)) {
    if (inputs.error === null || inputs.error === undefined) {
      return { ...view, sentence: NOT_ANSWERED_YET };
    }
    const sentence = inputs.joined
      ? "Wendlefax is not running on this machine. Activate it under This device, or from your " +
        `${inputs.autostartItem}.`
      : NOT_JOINED_SENTENCE;
    return {
      ...view,
      sentence,
      act: withLabel(OPEN_DEVICE_ACT),
      basis: `read failed · ${inputs.error}`,
    };
  }

  const readBasis = `read ${agoWords(at, now)} · daemon ${statusVersion(inputs.status)}`;
  if (!answerHasRecord(answer)) {
    if (answer.code === "unknown_control_verb") {
      return {
        ...view,
        sentence:
          `This daemon (${statusVersion(inputs.status)}) predates the readiness verb; the next ` +
          "update carries it.",
        act: withLabel(UPDATE_ACT),
        basis: readBasis,
      };
    }
    const code = isText(answer.code) ? answer.code : "?";
    const cause = isText(answer.cause) ? ` — ${answer.cause}` : "";
    return {
      ...view,
      sentence: `the daemon refused the readiness read: ${code}${cause}`,
      basis: readBasis,
    };
  }

  if (readinessStale(at, now)) {
    return {
      ...view,
      sentence: `the daemon has not answered since ${agoWords(at, now)}`,
      basis: readBasis,
    };
  }

  const record = answer.readiness;
  const verdict = READY_VERDICTS[record.verdict] ?? { light: null, verdict: NO_VERDICT };
  const prerequisite = readinessPrerequisite(record.findings);
  const sentence = isText(record.headline)
    ? record.headline
    : isText(prerequisite?.sentence)
      ? prerequisite.sentence
      : "";
  const availability = record.pool?.availability;
  const version = isText(record.device?.agentVersion)
    ? record.device.agentVersion
    : statusVersion(inputs.status);
  return {
    light: verdict.light,
    verdict: verdict.verdict,
    sentence,
    act: isObject(prerequisite?.act) ? withLabel(prerequisite.act) : null,
    findings,
    basis:
      `read ${agoWords(at, now)} · daemon ${version} · ` +
      `pool ${countWords(availability?.nodes?.fresh)}/` +
      `${countWords(availability?.nodes?.total)} live · light ` +
      `${isText(availability?.light) ? availability.light : NO_VERDICT}`,
  };
}

// The record the Surface's main action stands on: that of an "ok" answer that is not stale,
// unless the first answer's offer holds the card.
export function currentReadinessRecord({ answer, at, now, offer }) {
  if (offer) return null;
  if (!answerHasRecord(answer) || readinessStale(at, now)) return null;
  return answer.readiness;
}

// The sentence a Home Ask is held with before the pool has a chat model, or null when nothing
// is held: not on a machine that is not the hub, not before the models are read, and not
// when a chat model exists.
export function firstAnswerAskHold(inputs) {
  if (inputs.isHub !== true || !answered200(inputs.models) || hasChatModel(inputs.models)) {
    return null;
  }
  const offer = firstAnswerOffer(inputs);
  if (offer !== null) {
    if (entryInstalling(offer)) {
      return (
        `${displayNameOf(offer)} is still installing (${installProgress(offer)}) — ask again ` +
        "when the card beside this says it is ready."
      );
    }
    return "No chat model is installed on this pool yet — the card beside this installs one.";
  }
  if (readinessComesFirst(inputs)) {
    return "This pool cannot answer yet — see the card beside this.";
  }
  if (!answered200(inputs.catalog)) {
    return (
      "No chat model is installed on this pool yet, and its catalog has not been read — ask " +
      "again in a moment."
    );
  }
  if (inputs.catalog.body.installsConfigured !== true) {
    return (
      "No chat model is installed on this pool yet, and this hub has no install lane, so one " +
      "cannot be installed from here."
    );
  }
  if (defaultCatalogEntry(inputs.catalog.body) === null) {
    return (
      "No chat model is installed on this pool yet, and nothing in this hub's catalog can be " +
      "offered here (a chat model whose licence asks no separate acceptance)."
    );
  }
  return "A chat model is registered on this pool's hub but has not appeared in its model list.";
}

export const HUB_RESTARTING = "Restarting the hub… the card reads again in a few seconds.";

// The note after a hub restart's answer: each unit restarted, as "{label} {action}".
export function hubRestartNote(receipt) {
  const units = Array.isArray(receipt?.units) ? receipt.units : [];
  const words = units
    .map(
      (unit) =>
        `${isText(unit?.label) ? unit.label : "?"} ${isText(unit?.action) ? unit.action : "?"}`,
    )
    .join(", ");
  return `restart requested: ${words} · reading again…`;
}

export function hubRestartRefusedNote(words) {
  return `restart refused: ${words}`;
}

const TAKEN_INSTALL_STATUSES = new Set(["queued", "active", "already-registered"]);

// The note after the offer's install request: `{ text, sticky }`. A taken request names the
// licence it accepted; anything else is a refusal, which stays until the user acts again.
export function installNote(entry, settlement) {
  if (settlement.status === "rejected") {
    return { text: `install: ${settlement.words}`, sticky: true };
  }
  const answer = settlement.value;
  const status = answer?.body?.status;
  if (
    (answer?.httpStatus === 200 || answer?.httpStatus === 202) &&
    TAKEN_INSTALL_STATUSES.has(status)
  ) {
    return {
      text:
        `${displayNameOf(entry)}: ${status} · licence ${licenceNameOf(entry)} accepted and ` +
        "recorded on the hub",
      sticky: false,
    };
  }
  const reason = isText(answer?.body?.code)
    ? answer.body.code
    : isText(status)
      ? status
      : isNumber(answer?.httpStatus)
        ? String(answer.httpStatus)
        : "?";
  return { text: `the hub did not take the install: ${reason}`, sticky: true };
}
