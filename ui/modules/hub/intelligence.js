// Depth › Intelligence: the pool's registered models with the hub's fit verdicts, the one-line
// proposal, and the hub's catalog of installable models by tier, each row saying what the model
// needs beside what this machine and the pool have. Every chip transcribes the hub's `fit`;
// the page composes no verdict of its own. Pure; the view is intelligence-view.js.

import { gigabytes } from "../common/wording.js";
import { isNumber, isObject, isText } from "../common/values.js";

export const MODELS_SUB_AT_FIRST = "models registered on your pool · fit from the live roster";
export const CATALOG_SUB_AT_FIRST =
  "catalog · digest-pinned · one click installs on the hub machine; the button names the licence it accepts";
export const INSTALL_ACTIVE_STATES = Object.freeze(["queued", "downloading", "verifying"]);
export const CATALOG_TIERS = Object.freeze([
  ["starter", "Starter — installed first, so a new pool answers in seconds"],
  ["tiny", "Tiny — for machines with 8 GB"],
  ["small", "Small — for machines with 16 GB"],
  ["mid", "Mid — for machines with 24 to 48 GB"],
  ["large", "Large — more than one ordinary machine holds"],
  ["embedding", "Embedding — reads your documents for knowledge collections"],
]);
export const WATCHING_HEADING =
  "Watching — named here, offered when an engine Wendlefax ships runs them";
export const NO_CATALOG =
  "the hub serves no catalog yet — start the hub with ZELPH_MODEL_CATALOG_PATH (zelph hub up sets it)";

const plural = (n) => (n === 1 ? "" : "s");
const known = (value) => (value === undefined || value === null ? "?" : String(value));

export function isChatModel(model) {
  return isObject(model) && (model.kind === undefined || model.kind === "chat");
}

// The model list of a models answer (empty when absent).
export function modelsOf(answer) {
  return Array.isArray(answer?.body?.models) ? answer.body.models.filter(isObject) : [];
}

// The digest to keep picked: the one picked when it is still a chat model, else the first
// chat model the hub says fits, else the first chat model, else null.
export function pickModel(models, selected) {
  const chat = models.filter(isChatModel);
  if (selected !== null && chat.some((m) => m.digest === selected)) return selected;
  const fitting = chat.find((m) => isText(m.fit?.verdict) && m.fit.verdict !== "needs-more-nodes");
  return (fitting ?? chat[0])?.digest ?? null;
}

export function modelsRefusedLine(answer) {
  const code = isText(answer?.body?.code) ? answer.body.code : "no list";
  return `models: hub answered ${known(answer?.httpStatus)} (${code})`;
}

export function modelsSubLine(answer) {
  const n = modelsOf(answer).length;
  const m = isNumber(answer?.body?.candidateCount) ? answer.body.candidateCount : 0;
  return (
    `${n} model${plural(n)} registered · ${m} live LAN node${plural(m)} · fit is the planner's ` +
    "heuristic, advisory · never a speed figure"
  );
}

export function capacitySuffix(model) {
  const capacity = model?.capacity;
  if (!isObject(capacity)) return "";
  const parts = [];
  if (capacity.rung === "offloaded" && isNumber(capacity.cpuMoeLayers)) {
    parts.push(
      capacity.cpuMoeLayers > 0
        ? `experts on CPU ${capacity.cpuMoeLayers}/${known(model.moe?.expertLayerCount)} (est.)`
        : `${known(capacity.gpuLayers)} layers on GPU (est.)`,
    );
  }
  if (capacity.basis?.acceleratorBandwidth === "unified-host") parts.push("unified memory");
  return parts.length === 0 ? "" : ` · ${parts.join(" · ")}`;
}

// The fit chip of a model: `{ text, tone }`, the tone "ok", "warning" or "".
export function fitChip(model) {
  if (!isChatModel(model)) {
    return { text: `${isText(model?.kind) ? model.kind : "non-chat"} · not something to talk to`, tone: "" };
  }
  const fit = isObject(model.fit) ? model.fit : {};
  switch (fit.verdict) {
    case "any-node":
      return { text: `any node${capacitySuffix(model)}`, tone: "ok" };
    case "single-node":
      return { text: `single node${capacitySuffix(model)}`, tone: "ok" };
    case "sharded":
      return { text: `sharded ×${known(fit.memberCount)}`, tone: "ok" };
    case "needs-more-nodes":
      return {
        text:
          fit.cause === "no_candidates"
            ? "needs a live node"
            : fit.cause === "not_lan_neighbors"
              ? "not on the same LAN"
              : "needs more nodes",
        tone: "warning",
      };
    default:
      return { text: "fit unknown", tone: "" };
  }
}

export function modelName(model) {
  return isText(model?.name) ? model.name : isText(model?.digest) ? model.digest : "model";
}

export function modelLine(model) {
  const moe = isObject(model?.moe)
    ? ` · MoE ${known(model.moe.expertUsedCount)}/${known(model.moe.expertCount)} experts`
    : "";
  return (
    `${gigabytes(model?.sizeBytes)} GB · ${known(model?.architecture)}${moe} · ctx ` +
    `${known(model?.contextLength)} · needs ~${gigabytes(model?.estimatedFootprintBytes)} GB`
  );
}

// A model's light: idle when the hub says it needs more nodes or says nothing, else on.
export function modelLight(model) {
  const verdict = model?.fit?.verdict;
  return verdict === undefined || verdict === null || verdict === "needs-more-nodes" ? "idle" : "on";
}

export function noModelsPlaceholder({ catalogReadOk, installsConfigured }) {
  if (!catalogReadOk) return "no models on this pool yet";
  if (installsConfigured) return "no models on this pool yet — install one from the catalog below";
  return (
    "no models on this pool yet — this hub has no install lane, so the catalog below cannot " +
    "install one; Depth › Advanced › From a terminal shows how a model file is added by hand"
  );
}

export function proposedModel(models) {
  let best = null;
  for (const model of models) {
    if (!isChatModel(model)) continue;
    if (model.fit?.verdict !== "any-node" && model.fit?.verdict !== "single-node") continue;
    const size = isNumber(model.sizeBytes) ? model.sizeBytes : -Infinity;
    const bestSize = best === null ? null : isNumber(best.sizeBytes) ? best.sizeBytes : -Infinity;
    if (best === null || size > bestSize) best = model;
  }
  return best;
}

export function proposalWords(models) {
  const model = proposedModel(models);
  if (model === null) {
    return models.length === 0
      ? "No models registered on this pool yet — the catalogue below installs one on the hub machine."
      : "Nothing registered fits a single machine in this pool right now; the chips beside each model say why.";
  }
  const name = isText(model.name)
    ? model.name
    : isText(model.digest)
      ? model.digest.slice(7, 19)
      : "?";
  return `For this machine: ${name} — ${fitChip(model).text}. Nothing downloads until you ask.`;
}

export function modelListWords(list) {
  if (!isObject(list)) return "";
  let words =
    list.served === "lane"
      ? ` · the list from Wendlefax's lane (${known(list.curatedOn)})`
      : ` · the list this version shipped (${known(list.curatedOn)})`;
  const lane = isObject(list.lane) ? list.lane : {};
  if (lane.state === "refused") {
    const why = lane.message ?? lane.code ?? "refused";
    words += ` · a list from the lane was refused (${why}), so this one stays`;
  } else if (lane.state === "unreadable") {
    words += ` · the lane's list could not be read (${lane.message ?? "unreadable"}), so this one stays`;
  }
  return words;
}

export function catalogRefusedLine(answer) {
  const code = isText(answer?.body?.code) ? answer.body.code : "no catalog";
  return `catalog: hub answered ${known(answer?.httpStatus)} (${code})`;
}

export function catalogSubLine(body) {
  const entries = Array.isArray(body?.entries) ? body.entries.filter(isObject) : [];
  const installed = entries.filter((e) => e.installed === true).length;
  const lane = body?.installsConfigured === true ? "" : " (install lane not configured on this hub)";
  return (
    `${entries.length} models by tier · ${installed} installed · each says what it needs beside ` +
    `what you have · digest-pinned · installs run on the hub machine${lane}${modelListWords(body?.list)}`
  );
}

// The catalog's sections in order: `[{ heading, entries }]`, the heading null for entries of
// no known tier; then `watching` rows under their heading.
export function catalogSections(entries, watching) {
  const list = Array.isArray(entries) ? entries.filter(isObject) : [];
  const sections = [];
  for (const [tier, heading] of CATALOG_TIERS) {
    const inTier = list.filter((e) => e.tier === tier);
    if (inTier.length > 0) sections.push({ heading, entries: inTier });
  }
  const tiers = new Set(CATALOG_TIERS.map(([tier]) => tier));
  const others = list.filter((e) => !tiers.has(e.tier));
  if (others.length > 0) sections.push({ heading: null, entries: others });
  const watched = Array.isArray(watching) ? watching.filter(isObject) : [];
  return { sections, watched };
}

function storageWords(short, nodeId) {
  const ids = Array.isArray(short) ? short : [];
  if (ids.length === 0) {
    return "the storage your machines allow does not place it — raise Storage under Consent rails";
  }
  const mine = nodeId !== null && nodeId !== undefined && ids.includes(nodeId);
  const others = ids.length - (mine ? 1 : 0);
  if (mine && others === 0) {
    return "this machine allows less storage than its download — raise Storage under Consent rails";
  }
  if (mine) {
    return (
      `this machine and ${others} other${plural(others)} allow less storage than its download — ` +
      "raise Storage under Consent rails on each"
    );
  }
  if (others === 1) {
    return (
      "a machine it needs allows less storage than its download — raise Storage under Consent " +
      "rails on that machine"
    );
  }
  return (
    `${others} machines it needs allow less storage than its download — raise Storage under ` +
    "Consent rails on those machines"
  );
}

// The verdict chip of a catalog entry: `{ text, tone }`. `context` holds `platform`,
// `nodeId` and `poolFacts`.
export function catalogVerdict(entry, { platform, nodeId, poolFacts }) {
  const newer = "needs a newer engine than this version ships";
  if (entry?.installBlock?.code === "catalog_entry_needs_newer_engine") return { text: newer, tone: "" };
  const fit = entry?.fit;
  if (!isObject(fit)) return { text: "fit unknown — no pool read", tone: "" };
  switch (fit.verdict) {
    case "runs-on-one": {
      const mine = Array.isArray(fit.holders) && nodeId !== null && fit.holders.includes(nodeId);
      return { text: mine ? `runs on this ${platform}` : "runs on another machine in your pool", tone: "ok" };
    }
    case "runs-split":
      return { text: `runs split across ${known(fit.machines)} machines · not yet measured`, tone: "warning" };
    case "beyond-pool": {
      const shortfall =
        isNumber(fit.shortBytes) && fit.shortBytes < 10_000_000 ? "under 0.01 GB" : `~${gigabytes(fit.shortBytes)} GB`;
      const machines = Array.isArray(poolFacts?.machines) ? poolFacts.machines.length : 0;
      const most = poolFacts?.maxServingGroupMembers;
      let reach = "";
      if (machines >= 2 && isNumber(most)) {
        reach =
          machines > most
            ? ` — even with its machines on one local network, and one model is shared by at most ${most} of them`
            : " — even with its machines on one local network";
      }
      return { text: `beyond your pool by ${shortfall}${reach}`, tone: "warning" };
    }
    case "no-storage":
      return { text: `your pool holds it in memory, but ${storageWords(fit.storageShort, nodeId)}`, tone: "warning" };
    case "no-lan-group":
      return {
        text: "your machines would hold it together, once they have all seen each other on one local network",
        tone: "warning",
      };
    case "no-machines":
      return {
        text:
          platform === "PC"
            ? "no machine here runs Wendlefax's own engine yet — this PC can serve models through an engine it hosts (Ollama, LM Studio) when that engine and its door are on"
            : "no machine in your pool serves models yet",
        tone: "warning",
      };
    case "needs-newer-engine":
      return { text: newer, tone: "" };
    default:
      return { text: "fit unknown", tone: "" };
  }
}

export function installChip(entry) {
  if (entry?.installed === true) return { text: "installed", tone: "ok" };
  const install = isObject(entry?.install) ? entry.install : {};
  switch (install.state) {
    case "queued":
      return { text: "queued on the hub", tone: "" };
    case "downloading": {
      const size = entry.sizeBytes;
      const received = isNumber(install.bytesReceived) ? install.bytesReceived : 0;
      const percent = isNumber(size) && size > 0 ? Math.floor((received * 100) / size) : 0;
      return { text: `downloading ${percent}%`, tone: "" };
    }
    case "verifying":
      return { text: "verifying digest", tone: "" };
    case "failed":
      return { text: `failed · ${known(install.errorCode)}`, tone: "warning" };
    default:
      return { text: "not installed", tone: "" };
  }
}

// The install button of an entry, or null when it gets none: `{ text, title, disabled }`.
export function installButton(entry, { installsConfigured, busy }) {
  if (entry?.installed === true || INSTALL_ACTIVE_STATES.includes(entry?.install?.state)) return null;
  if (installsConfigured !== true || entry?.installBlock !== undefined) return null;
  const license = isObject(entry.license) ? entry.license : {};
  return {
    text: `install · accepts ${known(license.name)}`,
    title: `${known(license.summary)} ${known(license.url)}`,
    disabled: busy === true,
  };
}

// What this machine and the pool have, after what an entry needs.
export function catalogHaveLine({ platform, nodeId, poolFacts, scannedMemory }) {
  const machines = Array.isArray(poolFacts?.machines) ? poolFacts.machines.filter(isObject) : [];
  const own = machines.find((m) => nodeId !== null && m.nodeId === nodeId);
  const mine = isNumber(own?.memoryBytes)
    ? gigabytes(own.memoryBytes)
    : isNumber(scannedMemory) && scannedMemory > 0
      ? gigabytes(scannedMemory)
      : "?";
  let line = `this ${platform} has ${mine} GB`;
  if (isObject(poolFacts)) {
    const n = machines.length;
    line +=
      ` · your pool has ${gigabytes(poolFacts.memoryBytes)} GB on ${n} machine${plural(n)} that ` +
      `serve${n === 1 ? "s" : ""} models, busy or not`;
  }
  return line;
}

export function needsLine(entry, haveLine) {
  const kind = isChatModel(entry) ? "" : ` · ${entry.kind} model, not for chat`;
  const memory = isObject(entry?.fit) ? `needs ~${gigabytes(entry.fit.needsMemoryBytes)} GB memory · ` : "";
  const terms = entry?.license?.acceptanceRequired === true ? " (terms apply)" : "";
  const blocked =
    entry?.installed !== true && isObject(entry?.installBlock) ? ` · ${known(entry.installBlock.message)}` : "";
  return (
    `${known(entry?.parameters)} · ${known(entry?.quantization)}${kind} · ${gigabytes(entry?.sizeBytes)} GB ` +
    `download · ${memory}${haveLine} · ${known(entry?.license?.name)}${terms}${blocked}`
  );
}

export function watchedRow(model) {
  const commercial = model?.license?.commercialUse === true ? "" : " (non-commercial)";
  return {
    name: known(model?.name),
    reason: isText(model?.reason) ? model.reason : "",
    chip: model?.tier === "image" ? "image · not offered yet" : "not offered yet",
    line: `${known(model?.parameters)} · ${known(model?.license?.name)}${commercial}`,
  };
}

// The catalog line after an install from a row.
export function installOutcomeLine(entry, settlement) {
  if (settlement.status === "rejected") return `install: ${settlement.words}`;
  const answer = settlement.value;
  const status = answer?.body?.status ?? answer?.body?.code ?? answer?.httpStatus ?? "?";
  return (
    `${known(entry?.displayName)}: ${status} · licence ${known(entry?.license?.name)} accepted and ` +
    "recorded on the hub"
  );
}
