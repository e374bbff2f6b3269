// The Teach section of Depth: the teaching form with its consent card, and the collection rows
// with "Use in chat" and the two-tap Forget. Reads collections_list, then the pool view
// (control_consume_pool) for the machines whose Teach door is on, at start and every 15 s.

import {
  collectionLabel,
  collectionRow,
  collectionsEmptyWords,
  collectionsReading,
  embeddingModelName,
  FORGET_ARM_MILLISECONDS,
  forgetArmWords,
  forgetOutcome,
  knowledgeArgs,
  knowledgeChoices,
  knowledgeLine,
  knowledgeRow,
  knowledgeValue,
  knowledgeWords,
  machineLabel,
  teachCard,
  teachEstimate,
  teachingMachinesLine,
  teachOutcome,
  teachProblem,
} from "./teach.js";
import { errorWords } from "./social.js";
import { appendAll, button, fillSelect, make, replaceChildrenIfChanged, syncChildren } from "../common/view-dom.js";

export const TEACH_IDS = Object.freeze({
  file: "teach-file",
  name: "teach-document-name",
  collection: "teach-collection",
  newName: "teach-collection-name",
  replicas: "teach-replicas",
  machines: "teach-machines",
  start: "teach-start",
  outcome: "teach-outcome",
  card: "teach-card",
  cardHeading: "teach-card-heading",
  cardBody: "teach-card-body",
  accept: "teach-accept",
  decline: "teach-decline",
  cardOutcome: "teach-card-outcome",
  rows: "collections-rows",
  line: "collections-line",
  knowledgeLine: "knowledge-line",
  knowledgeRows: "knowledge-rows",
});

const ids = TEACH_IDS;

// deps: { invoke, element, setText, doc, clock: {setTimeout}, sealedFiles: () => [],
//         lastStatus: () => status, refreshStatus: () => Promise, platformWord: () => word,
//         ratePosted?: () => whether the pool posted a compute rate (the last credits reading),
//         models?: () => the pool's model list (for the embedding model's name),
//         afterCollections: (collections) => void,
//         useInChat: (name) => void }
export function createTeachView(deps) {
  const { invoke, element, setText, doc } = deps;
  let collections = [];
  let refusal = null;
  let teachers = [];
  let pending = null;
  let armed = null;

  function drawForm() {
    const files = deps.sealedFiles();
    fillSelect(doc, element(ids.file), [
      { value: "", label: files.length ? "choose a sealed file…" : "nothing sealed yet — seal a file first" },
      ...files.map((f) => ({
        value: f.fileId,
        label: `${String(f.fileId).slice(0, 8)} · ${(Number(f.sizeBytes ?? 0) / 1e9).toFixed(2)} GB · ${f.state ?? "?"}`,
      })),
    ]);
    fillSelect(doc, element(ids.collection), [
      { value: "", label: "a new collection…" },
      ...collections
        .filter((c) => c?.collectionId)
        .map((c) => ({ value: c.collectionId, label: `add to ${collectionLabel(c)}` })),
    ]);
    element(ids.newName).disabled = element(ids.collection).value !== "";
    const replicas = element(ids.replicas);
    const most = Math.max(1, teachers.length);
    for (const option of replicas.querySelectorAll("option")) option.disabled = Number(option.value) > most;
    if (Number(replicas.value) > most) replicas.value = "1";
    setText(ids.machines, teachingMachinesLine(teachers));
  }

  // A connected app's knowledge choice in the app connections card (by token id), from the
  // app's entry in the last status.
  function appKnowledge(tokenId) {
    const apps = deps.lastStatus()?.apps;
    const list = Array.isArray(apps) ? apps : Array.isArray(apps?.connected) ? apps.connected : [];
    const knowledge = list.find((a) => a?.tokenId === tokenId)?.knowledge;
    const wrap = make(doc, "span", "app-knowledge", " knowledge: ");
    const select = make(doc, "select", "");
    select.setAttribute("aria-label", "Knowledge this app may answer with");
    fillSelect(doc, select, knowledgeChoices(collections));
    select.value = knowledgeValue(knowledge);
    const words = make(doc, "span", "sub");
    words.setAttribute("role", "status");
    select.addEventListener("change", async () => {
      const args = knowledgeArgs(tokenId, select.value);
      try {
        words.textContent = knowledgeWords(await invoke("app_knowledge_set", args), args);
      } catch (error) {
        words.textContent = errorWords(error);
      }
      await deps.refreshStatus();
    });
    appendAll(wrap, select, words);
    return wrap;
  }

  // The models view's knowledge rows and the line above them.
  function drawKnowledge() {
    setText(ids.knowledgeLine, knowledgeLine(collections, refusal));
    replaceChildrenIfChanged(
      element(ids.knowledgeRows),
      ...collections.map((c) => {
        const row = knowledgeRow(c);
        const item = make(doc, "li", "node-row");
        item.appendChild(make(doc, "span", row.lit ? "node-light node-light-live" : "node-light", ""));
        item.appendChild(make(doc, "span", "node-name", row.name));
        item.appendChild(make(doc, "span", "sub", row.line));
        item.appendChild(make(doc, "span", "chip", row.chip));
        return item;
      }),
    );
  }

  function drawRows() {
    if (collections.length === 0) {
      setText(ids.line, collectionsEmptyWords(refusal));
      element(ids.rows).replaceChildren();
      return;
    }
    setText(ids.line, "");
    // A collection's row is known by the collection and whether its Forget is armed.
    const key = (c) => JSON.stringify([c, armed === c.collectionId]);
    syncChildren(element(ids.rows), collections, key, (c) => {
      const row = collectionRow(c);
      const item = make(doc, "li", "node-row");
      item.appendChild(make(doc, "span", row.lit ? "node-light node-light-live" : "node-light", ""));
      item.appendChild(make(doc, "span", "node-name", row.name));
      item.appendChild(make(doc, "span", "sub", row.line));
      if (row.useInChat) {
        item.appendChild(
          button(doc, "Use in chat", () => {
            deps.useInChat?.(row.name);
            setText(ids.outcome, `the front screen's next ask answers with ${row.name} — through this machine's daemon, which retrieves on the shards it holds`);
          }),
        );
      }
      if (row.forget) {
        const forget = button(doc, armed === c.collectionId ? "Forget — tap again" : "Forget…", () => tapForget(c));
        item.appendChild(forget);
      }
      return item;
    });
  }

  async function tapForget(c) {
    const name = collectionLabel(c);
    if (armed !== c.collectionId) {
      armed = c.collectionId;
      setText(ids.outcome, forgetArmWords(name));
      deps.clock.setTimeout(() => {
        if (armed === c.collectionId) armed = null;
        drawRows();
      }, FORGET_ARM_MILLISECONDS);
      drawRows();
      return;
    }
    armed = null;
    try {
      setText(ids.outcome, forgetOutcome(await invoke("collections_forget", { collectionId: c.collectionId }), name));
    } catch (error) {
      setText(ids.outcome, errorWords(error));
    }
    await refreshCollections();
  }

  async function refreshCollections() {
    try {
      ({ collections, refusal } = collectionsReading(await invoke("collections_list")));
    } catch (error) {
      collections = [];
      refusal = errorWords(error);
    }
    try {
      const pool = await invoke("control_consume_pool");
      const nodes = Array.isArray(pool?.nodes) ? pool.nodes : [];
      teachers = nodes
        .filter((n) => n?.teaches)
        .map((n) => machineLabel(n, deps.lastStatus()?.nodeId ?? null, deps.platformWord?.() ?? "machine"));
    } catch {
      teachers = [];
    }
    drawForm();
    drawRows();
    drawKnowledge();
    // The Ask form's collection chip follows every reading of the collections.
    deps.afterCollections?.(collections);
  }

  function form() {
    const fileId = element(ids.file).value;
    const file = deps.sealedFiles().find((f) => f.fileId === fileId);
    const collectionId = element(ids.collection).value;
    const existing = collections.find((c) => c.collectionId === collectionId);
    return {
      fileId,
      size: file?.sizeBytes ?? 0,
      documentName: element(ids.name).value,
      collectionId,
      collectionName: collectionId ? "" : element(ids.newName).value.trim(),
      existing,
      replicas: Number(element(ids.replicas).value) || 1,
      machines: teachers,
    };
  }

  function openCard() {
    const f = form();
    const problem = teachProblem(f);
    if (problem) {
      setText(ids.outcome, problem);
      return;
    }
    const estimate = teachEstimate(f.size, f.replicas, deps.ratePosted?.() === true);
    const label = f.existing ? f.existing.name || f.existing.collectionId : f.collectionName;
    const card = teachCard({
      documentName: f.documentName, machines: f.machines, estimate, collectionLabelText: label,
      embeddingModel: embeddingModelName(deps.models?.() ?? []),
    });
    pending = { ...f, estimate };
    setText(ids.cardHeading, card.heading);
    element(ids.cardBody).replaceChildren(...card.paragraphs.map((p) => make(doc, "p", "", p)));
    setText(ids.cardOutcome, "");
    element(ids.card).hidden = false;
    element(ids.accept).focus?.();
  }

  function closeCard() {
    element(ids.card).hidden = true;
    pending = null;
  }

  async function accept() {
    if (!pending) return;
    const f = pending;
    setText(ids.cardOutcome, "recording your consent, then asking the pool…");
    try {
      await invoke("teach_consent_accept", {
        sealedFileId: f.fileId,
        collection: f.collectionName || f.collectionId || "?",
        machines: f.machines,
        estimate: f.estimate,
      });
      const outcome = teachOutcome(
        await invoke("collections_teach", {
          sealedFileId: f.fileId,
          name: f.documentName.trim(),
          collectionId: f.collectionId || null,
          collectionName: f.collectionName || null,
          replicaCount: f.replicas,
        }),
      );
      if (!outcome.ok) {
        setText(ids.cardOutcome, outcome.words);
        return;
      }
      closeCard();
      element(ids.name).value = "";
      element(ids.newName).value = "";
      setText(ids.outcome, outcome.words);
      await refreshCollections();
    } catch (error) {
      setText(ids.cardOutcome, errorWords(error));
    }
  }

  function wire() {
    element(ids.start).addEventListener("click", openCard);
    element(ids.accept).addEventListener("click", accept);
    element(ids.decline).addEventListener("click", closeCard);
    element(ids.collection).addEventListener("change", drawForm);
    drawForm();
  }

  return {
    wire,
    refreshCollections,
    drawForm,
    appKnowledge,
    collectionsKey: () => JSON.stringify(collections.map((c) => [c?.collectionId, c?.name])),
    consentOpen: () => pending !== null,
  };
}
