// Depth › Intelligence on the page: the registered models with their fit chips (a chat model's
// row picks it for the Depth chat), the proposal line, and the catalog by tier with an install
// button that names the licence it accepts. Each read is handed on to the readiness card,
// which makes the first answer's offer from it. The words are intelligence.js's.

import {
  CATALOG_SUB_AT_FIRST,
  MODELS_SUB_AT_FIRST,
  NO_CATALOG,
  WATCHING_HEADING,
  catalogHaveLine,
  catalogRefusedLine,
  catalogSections,
  catalogSubLine,
  catalogVerdict,
  fitChip,
  installButton,
  installChip,
  installOutcomeLine,
  isChatModel,
  modelLight,
  modelLine,
  modelName,
  modelsOf,
  modelsRefusedLine,
  modelsSubLine,
  needsLine,
  noModelsPlaceholder,
  pickModel,
  proposalWords,
  watchedRow,
} from "./intelligence.js";
import { poolViewWords } from "./roster.js";
import { describeError } from "../common/wording.js";
import { syncChildren } from "../common/view-dom.js";

export const INTELLIGENCE_IDS = Object.freeze({
  modelsSub: "models-sub",
  proposal: "model-proposal",
  modelRows: "model-rows",
  catalogSub: "catalog-sub",
  catalogRows: "catalog-rows",
});

const ids = INTELLIGENCE_IDS;

// A read that failed, as the readiness card counts it: no HTTP 200.
const FAILED_READ = Object.freeze({ httpStatus: null, body: null });

export function createIntelligenceView({
  doc, invoke, element, setText, platformWord, nodeId, hubName, noteModels, noteCatalog,
  onModels,
}) {
  let models = [];
  let modelsReadOk = false;
  let selectedModelDigest = null;
  let catalogEntries = [];
  let catalogInstallsConfigured = false;
  let catalogPoolFacts = null;
  let catalogWatching = [];
  let catalogReadOk = false;
  let scannedMemory = null;
  const installBusy = new Set();

  function make(tag, className, text) {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function chip(view) {
    return make("span", view.tone === "ok" ? "chip ok" : view.tone === "warning" ? "chip warn" : "chip", view.text);
  }

  function light(on) {
    return make("span", on ? "node-light node-light-live" : "node-light node-light-idle");
  }

  function pick(digest) {
    selectedModelDigest = digest;
    renderModels();
  }

  // Each model row is known by the model and whether it is the chosen one, so a reading that
  // brings the same models keeps the rows (and a row's focus) as they are.
  function renderModels() {
    const rows = element(ids.modelRows);
    const items = models.length === 0
      ? [{ placeholder: noModelsPlaceholder({ catalogReadOk, installsConfigured: catalogInstallsConfigured }) }]
      : models.map((model) => ({ model, chosen: model.digest === selectedModelDigest }));
    syncChildren(rows, items, (item) => JSON.stringify(item), (item) => {
      if (item.model === undefined) return make("li", "node-row", item.placeholder);
      return modelRow(item.model);
    });
  }

  function modelRow(model) {
    const row = make("li", "node-row model-row");
    const who = make("span", "node-who");
    who.appendChild(make("strong", "", modelName(model)));
    who.appendChild(make("span", "sub", modelLine(model)));
    row.appendChild(light(modelLight(model) === "on"));
    row.appendChild(who);
    row.appendChild(chip(fitChip(model)));
    if (isChatModel(model)) {
      row.setAttribute("role", "button");
      row.tabIndex = 0;
      if (model.digest === selectedModelDigest) row.classList.add("selected");
      row.setAttribute("aria-pressed", model.digest === selectedModelDigest ? "true" : "false");
      row.addEventListener("click", () => pick(model.digest));
      row.addEventListener("keydown", (event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault?.();
          pick(model.digest);
        }
      });
    }
    return row;
  }

  async function refreshModels() {
    let answer;
    try {
      answer = await invoke("hub_models");
    } catch (error) {
      setText(ids.modelsSub, `${poolViewWords(error, hubName())} · models: ${describeError(error)}`);
      modelsReadOk = false;
      noteModels(FAILED_READ);
      return;
    }
    if (answer?.httpStatus !== 200) {
      setText(ids.modelsSub, modelsRefusedLine(answer));
      modelsReadOk = false;
      noteModels(answer);
      return;
    }
    models = modelsOf(answer);
    modelsReadOk = true;
    selectedModelDigest = pickModel(models, selectedModelDigest);
    setText(ids.modelsSub, modelsSubLine(answer));
    renderModels();
    onModels?.(models);
    setText(ids.proposal, proposalWords(models));
    noteModels(answer);
  }

  function renderEntry(entry) {
    const row = make("li", "node-row catalog-row");
    const who = make("span", "node-who");
    who.appendChild(make("strong", "", String(entry.displayName ?? entry.id ?? "?")));
    if (typeof entry.summary === "string") who.appendChild(make("span", "sub", entry.summary));
    const have = catalogHaveLine({
      platform: platformWord(), nodeId: nodeId(), poolFacts: catalogPoolFacts, scannedMemory,
    });
    who.appendChild(make("span", "sub", needsLine(entry, have)));
    row.appendChild(light(entry.installed === true));
    row.appendChild(who);
    row.appendChild(chip(catalogVerdict(entry, { platform: platformWord(), nodeId: nodeId(), poolFacts: catalogPoolFacts })));
    row.appendChild(chip(installChip(entry)));
    const button = installButton(entry, {
      installsConfigured: catalogInstallsConfigured,
      busy: installBusy.has(entry.id),
    });
    if (button !== null) {
      const press = make("button", "btn", button.text);
      press.setAttribute("type", "button");
      press.setAttribute("title", button.title);
      press.disabled = button.disabled;
      press.addEventListener("click", () => installCatalogEntry(entry));
      row.appendChild(press);
    }
    return row;
  }

  function renderCatalog() {
    const rows = element(ids.catalogRows);
    const { sections, watched } = catalogSections(catalogEntries, catalogWatching);
    // Each row is known by everything it is drawn from, so the same catalog keeps its rows.
    const items = [];
    if (sections.length === 0 && watched.length === 0) items.push({ heading: NO_CATALOG, empty: true });
    for (const section of sections) {
      if (section.heading !== null) items.push({ heading: section.heading });
      for (const entry of section.entries) {
        items.push({
          entry,
          platform: platformWord(),
          nodeId: nodeId(),
          poolFacts: catalogPoolFacts,
          scannedMemory,
          installsConfigured: catalogInstallsConfigured,
          busy: installBusy.has(entry.id),
        });
      }
    }
    if (watched.length > 0) {
      items.push({ heading: WATCHING_HEADING });
      for (const model of watched) items.push({ watched: watchedRow(model) });
    }
    syncChildren(rows, items, (item) => JSON.stringify(item), (item) => {
      if (item.empty) return make("li", "node-row", item.heading);
      if (item.heading !== undefined) return make("li", "catalog-tier t-card", item.heading);
      if (item.entry !== undefined) return renderEntry(item.entry);
      const view = item.watched;
      const row = make("li", "node-row watched-row");
      const who = make("span", "node-who");
      who.appendChild(make("strong", "", view.name));
      who.appendChild(make("span", "sub", view.reason));
      who.appendChild(make("span", "sub", view.line));
      row.appendChild(who);
      row.appendChild(make("span", "chip", view.chip));
      return row;
    });
  }

  async function refreshCatalog() {
    try {
      const answer = await invoke("hub_model_catalog");
      if (answer?.httpStatus !== 200) {
        catalogEntries = [];
        catalogInstallsConfigured = false;
        catalogReadOk = false;
        renderCatalog();
        setText(ids.catalogSub, catalogRefusedLine(answer));
        noteCatalog(answer);
      } else {
        const body = answer.body ?? {};
        catalogEntries = Array.isArray(body.entries) ? body.entries : [];
        catalogInstallsConfigured = body.installsConfigured === true;
        catalogPoolFacts = body.pool ?? null;
        catalogWatching = Array.isArray(body.watching) ? body.watching : [];
        catalogReadOk = true;
        renderCatalog();
        setText(ids.catalogSub, catalogSubLine(body));
        noteCatalog(answer);
      }
    } catch (error) {
      setText(ids.catalogSub, `${poolViewWords(error, hubName())} · catalog: ${describeError(error)}`);
      catalogReadOk = false;
      noteCatalog(FAILED_READ);
    }
    if (modelsReadOk && models.length === 0) renderModels();
  }

  async function installCatalogEntry(entry) {
    installBusy.add(entry.id);
    renderCatalog();
    let settlement;
    try {
      settlement = {
        status: "fulfilled",
        value: await invoke("hub_model_install", { catalogId: entry.id, acceptLicense: true }),
      };
    } catch (error) {
      settlement = { status: "rejected", words: describeError(error) };
    }
    setText(ids.catalogSub, installOutcomeLine(entry, settlement));
    installBusy.delete(entry.id);
    await refreshCatalog();
  }

  function wire() {
    setText(ids.modelsSub, MODELS_SUB_AT_FIRST);
    setText(ids.catalogSub, CATALOG_SUB_AT_FIRST);
  }

  return {
    wire,
    refreshModels,
    refreshCatalog,
    installCatalogEntry,
    installing: () => installBusy.size > 0,
    models: () => models,
    selectedModelDigest: () => selectedModelDigest,
    noteScan: (settlement) => {
      const memory = settlement?.value?.capabilities?.memoryBytes;
      scannedMemory = typeof memory === "number" && memory > 0 ? memory : null;
    },
  };
}
