// The Teach section's words: the collection rows, the teaching form's checks and estimate, the
// consent card's text, and the outcomes of teaching and forgetting. Pure: no document, no calls.

import { counted } from "./social.js";

export const FORGET_ARM_MILLISECONDS = 6_000;

// A reading of collections_list: the collections, or the refusal kept as words.
export function collectionsReading(answer) {
  if (answer?.status !== "ok") {
    const code = typeof answer?.code === "string" && answer.code !== "" ? answer.code : "refused";
    const cause = typeof answer?.cause === "string" && answer.cause !== "" ? `: ${answer.cause}` : "";
    return { collections: [], refusal: code + cause };
  }
  return { collections: Array.isArray(answer.collections) ? answer.collections : [], refusal: null };
}

export function collectionLabel(c) {
  return c?.name || c?.collectionId || "collection";
}

function sources(c) {
  return Array.isArray(c?.sources) ? c.sources : [];
}

export function chunkCount(c) {
  return sources(c).reduce((sum, s) => sum + Number(s?.chunkCount ?? 0), 0);
}

export function holderCount(c) {
  const nodes = new Set();
  for (const s of sources(c)) {
    for (const shard of Array.isArray(s?.shards) ? s.shards : []) {
      for (const h of Array.isArray(shard?.holders) ? shard.holders : []) {
        if (h?.nodeId) nodes.add(h.nodeId);
      }
    }
  }
  return nodes.size;
}

export function collectionRow(c) {
  const failed = sources(c).filter((s) => s?.state === "failed");
  let line = `${c?.state ?? "?"} · ${counted(sources(c).length, "document")} · ${counted(chunkCount(c), "chunk")} · held on ${counted(holderCount(c), "machine")}`;
  if (failed.length > 0) {
    line += ` · ${failed.length} failed (${failed.map((s) => s?.failureCause ?? "?").join(", ")})`;
  }
  return {
    name: collectionLabel(c),
    lit: c?.state === "ready",
    line,
    useInChat: c?.state === "ready" && Boolean(c?.name),
    forget: c?.state !== "forgetting",
  };
}

// The models view's knowledge rows: one per collection, listed beside the models.
export function knowledgeRow(c) {
  const n = sources(c).length;
  return {
    name: collectionLabel(c),
    line: `${counted(n, "document")} · ${chunkCount(c)} chunks · ${c?.dimensions ?? "?"} wide · ${c?.state ?? "?"}`,
    chip: `knowledge · ${counted(n, "source")} · answers with it in chat`,
    lit: c?.state === "ready",
  };
}

// The line above the knowledge rows.
export function knowledgeLine(collections, refusal) {
  if (refusal !== null) return `knowledge · the daemon could not list collections: ${refusal}`;
  if (collections.length === 0) {
    return "knowledge · none yet — teach your pool with a sealed document under Depth › Teach";
  }
  return `knowledge · ${counted(collections.length, "collection")} · listed beside the models, never among them — a chat answers WITH one and cites its passages`;
}

export function collectionsEmptyWords(refusal) {
  return refusal !== null
    ? `the daemon could not list collections: ${refusal}`
    : "no collections yet — teach your pool with a sealed document above";
}

export function machineLabel(node, thisNodeId, machineWord = "machine") {
  const id = String(node?.nodeId ?? "");
  return id === thisNodeId ? `this ${machineWord}` : `machine ${id.slice(0, 8)}`;
}

export function teachingMachinesLine(labels) {
  return labels.length > 0
    ? `machines with Teach on: ${labels.join(", ")} — the ones that will read this document in the clear; replicas are bounded by them`
    : "no machine teaches right now — turn Teach on under Consent rails › Doors (it needs the pool keyring, sharing models and files with your other computers here and a home pool); the consent card names the machines that will read";
}

export function machinesPhrase(labels) {
  if (labels.length === 1) return labels[0];
  const others = labels.slice(1);
  return `${labels[0]} and ${counted(others.length, "other machine")} with Teach on (${others.join(", ")})`;
}

// The form's checks, in order; gives the words of the first that fails, else null.
export function teachProblem({ fileId, documentName, collectionId, collectionName, machines }) {
  if (!fileId) return "choose a sealed document first";
  if (String(documentName ?? "").trim() === "") {
    return "name the document — that name is what the citations will show";
  }
  if (!collectionId && String(collectionName ?? "").trim() === "") {
    return "name the new collection, or pick an existing one to add to";
  }
  if (machines.length === 0) {
    return "no machine teaches right now — turn Teach on under Consent rails › Doors first";
  }
  return null;
}

export function teachEstimate(sizeBytes, replicas, ratePosted) {
  const seconds = Math.max(5, Math.round((Number(sizeBytes ?? 0) / 336_000) * 100 * replicas));
  const credits = ratePosted
    ? "credits at the pool's posted compute rate — the figure settles per run and shows under Credits"
    : "no credit estimate yet: no compute rate is posted";
  return `Estimated: about ${seconds} s here (scaled from one measurement on a Mac — a 336 KB document taught in about 100 s on 2026-09-05; no other machine's figure exists) and ${credits}.`;
}

// The embedding model the pool lists: the first listed model of a kind other than chat (the
// models answer lists embedders beside the chat models), by its name or, without one, the
// first twelve digits of its digest; null when the pool lists none.
export function embeddingModelName(models = []) {
  const model = (Array.isArray(models) ? models : []).find(
    (m) => typeof m?.kind === "string" && m.kind !== "" && m.kind !== "chat",
  );
  if (!model) return null;
  if (typeof model.name === "string" && model.name !== "") return model.name;
  return typeof model.digest === "string" && model.digest !== "" ? model.digest.slice(7, 19) : null;
}

// The consent card's line naming the embedding model that builds the index.
export function embeddingLine(name) {
  return name
    ? `Embedding model: ${name} — it builds the index on those machines.`
    : "Embedding model: none listed on this pool yet.";
}

export function teachCard({ documentName, machines, estimate, collectionLabelText, embeddingModel }) {
  const doc = String(documentName).trim();
  return {
    heading: `Teach your pool with ${doc}?`,
    paragraphs: [
      `Teaching reads ${doc} in the clear on ${machinesPhrase(machines)}. The index it builds stays on those machines. The pool keeps the sealed copy, the index, and a record of which passages answered (ids and digests, never their text).`,
      "Answering with it sends the matching passages, in the clear, to whichever of your machines answers and — as with every question you ask — keeps the question with its passages on this pool's hub; never to a friend's pool.",
      `${estimate} Collection: ${collectionLabelText}.`,
      embeddingLine(embeddingModel),
    ],
    accept: "I understand — teach it",
    decline: "Not now",
  };
}

export function teachOutcome(answer) {
  if (answer?.status !== "ok") {
    const cause = typeof answer?.cause === "string" && answer.cause !== "" ? ` — ${answer.cause}` : "";
    return { ok: false, words: `the pool refused: ${answer?.code ?? "refused"}${cause}` };
  }
  return {
    ok: true,
    words: `teaching · ${counted(Number(answer.shardCount ?? 0), "shard")} × ${counted(Number(answer.replicaCount ?? 0), "replica")} · ${answer.state || "building"} — the machines with Teach on claim the work on their next tick; the collection turns ready below when every shard has a holder`,
  };
}

export function forgetArmWords(name) {
  return `tap Forget again within six seconds to delete ${name}'s index on every machine and release its sealed copies — the documents you sealed stay`;
}

export function forgetOutcome(answer, name) {
  if (answer?.status === "ok") {
    return `forgetting ${name} — each holder deletes its shard on its next beat; the rows go when the last has`;
  }
  const cause = typeof answer?.cause === "string" && answer.cause !== "" ? ` — ${answer.cause}` : "";
  return `the pool refused: ${answer?.code ?? "refused"}${cause}`;
}

// ------------------------------------------------------------------------------------------
// A connected app's knowledge choice.

// The choices: none, every collection, and one per collection with an identifier.
export function knowledgeChoices(collections = []) {
  return [
    { value: "none", label: "none" },
    { value: "all", label: "every collection" },
    ...collections
      .filter((c) => c?.collectionId)
      .map((c) => ({ value: `named:${c.collectionId}`, label: `only ${collectionLabel(c)}` })),
  ];
}

// The choice an app's `knowledge` stands for: its mode and the first of its collections.
export function knowledgeValue(knowledge) {
  if (!knowledge || typeof knowledge !== "object") return "none";
  if (knowledge.mode === "all") return "all";
  if (knowledge.mode === "named" && Array.isArray(knowledge.collectionIds) && knowledge.collectionIds[0]) {
    return `named:${knowledge.collectionIds[0]}`;
  }
  return "none";
}

// The arguments of app_knowledge_set for a choice.
export function knowledgeArgs(tokenId, value) {
  if (value === "all") return { tokenId, mode: "all", collectionIds: [] };
  if (value.startsWith("named:")) return { tokenId, mode: "named", collectionIds: [value.slice(6)] };
  return { tokenId, mode: "none", collectionIds: [] };
}

export function knowledgeWords(answer, args) {
  if (answer?.status !== "ok") {
    const cause = typeof answer?.cause === "string" && answer.cause !== "" ? ` — ${answer.cause}` : "";
    return `the daemon refused: ${answer?.code ?? "refused"}${cause}`;
  }
  const what =
    args.mode === "all" ? "every collection" : args.mode === "named" ? "the one named" : "no collection";
  return `knowledge set — this app may now answer with ${what}; live on its next request`;
}
