// The ask surface's words: the routing line and the citations transcribed from the
// hub's routing block, custody, and the labels and status sentences of an answer. Pure; the
// view is ask-view.js, the frames are read by pool-ask-frames.js.

import { viewsElsewhere } from "../agent/probes.js";
import { describeError, firstCharacters } from "../common/wording.js";
import { isNumber, isObject, isText } from "../common/values.js";

export const ASK_STATUS_AT_FIRST =
  "every answer carries the hub's own routing line — which model and why, in the hub's words; " +
  "output text is owner-trusted, not recomputed (structural verification only)";
export const NO_EVENT_BRIDGE = "the shell's event bridge is not available in this window";
// The tooltip of the chip inside an answer, naming the pool that answers it.
export const POOL_CHIP_TITLE = "which pool answers — the app's own record";

export function custodySuffix(word, count) {
  if (word === undefined || word === null || word === "") return "";
  return isNumber(count) ? ` · custody: ${word} (${count})` : ` · custody: ${word}`;
}

function modelName(extension, models) {
  const digest = extension.modelDigest;
  const listed = (Array.isArray(models) ? models : []).find(
    (model) => isObject(model) && digest !== undefined && model.digest === digest,
  );
  if (listed && listed.name !== undefined && listed.name !== null) return String(listed.name);
  if (isText(extension.catalogId)) return extension.catalogId;
  if (isText(digest)) return firstCharacters(digest, 19);
  return "?";
}

function known(value) {
  return value === undefined || value === null ? "?" : String(value);
}

// The routing line of an answer, `{ text, title }`, from the frame's extension.
export function routingLine(extension, speaker, models = []) {
  const ext = isObject(extension) ? extension : {};
  if (ext.routing === undefined || ext.routing === null) {
    return {
      text: `routing: ${speaker} stated none for this answer` + custodySuffix(ext.promptCustody, ext.sealedTo),
      title: isText(ext.custodyNote) ? ext.custodyNote : "a routing block rides only pool/auto answers",
    };
  }
  const routing = isObject(ext.routing) ? ext.routing : {};
  const requested = routing.requested === undefined || routing.requested === null ? "pool/auto" : routing.requested;
  const reason = routing.reason === undefined || routing.reason === null ? "" : routing.reason;
  const custody = routing.promptCustody !== undefined ? routing.promptCustody : ext.promptCustody;
  const sealedTo = routing.sealedTo !== undefined ? routing.sealedTo : ext.sealedTo;
  const text =
    `${requested} → ${modelName(ext, models)} · ${known(routing.taskType)} ` +
    `(${known(routing.taskTypeBasis)}) · ${reason}${custodySuffix(custody, sealedTo)}`;
  let title =
    `basis: ${known(routing.basis)} — transcribed from ${speaker}'s routing block; the app ` +
    "composes none of it";
  if (isText(ext.custodyNote)) title += ` — ${ext.custodyNote}`;
  return { text, title };
}

export function waitingRoutingLine(speaker) {
  return `routing: waiting for ${speaker}'s first frame…`;
}

// The citations block of a routing block, or null when it names none:
// `{ summary, title, lines }`.
export function citationsView(routing, speaker) {
  const list = isObject(routing) && Array.isArray(routing.citations) ? routing.citations : [];
  if (list.length === 0) return null;
  const lines = list.map((c) => {
    const cite = isObject(c) ? c : {};
    const collection = cite.collectionName ?? cite.collectionId;
    const source = cite.sourceName ?? cite.sourceId;
    const score = isNumber(cite.scoreMilli) ? (cite.scoreMilli / 1000).toFixed(3) : "?";
    const sha = isText(cite.chunkSha256) ? firstCharacters(cite.chunkSha256, 19) : "";
    return (
      `${known(collection)} › ${known(source)} · shard ${known(cite.shardIndex)} · chunk ` +
      `${known(cite.chunkIndex)} · score ${score} · ${sha}`
    );
  });
  return {
    summary: isText(routing.citationsSummary) ? routing.citationsSummary : `${list.length} citations`,
    title: `transcribed from ${speaker}'s routing block — the hub's own record of which passages answered`,
    lines,
  };
}

export function askingStatus(label, speaker) {
  return `asking ${label} — the routing line arrives with ${speaker}'s first frame`;
}

// What a refused answer shows: `{ refusal, code, label, body, routing, status }`; `body` is
// null when text already came, `routing` null when a routing line was drawn.
export function refusedAnswerView(answer, { speaker, textCame, routingDrawn }) {
  const body = answer?.body;
  const refusal = isObject(answer?.refusal)
    ? answer.refusal
    : isObject(body?.error)
      ? body.error
      : isObject(body)
        ? body
        : {};
  const code = isText(refusal.code)
    ? refusal.code
    : isNumber(answer?.httpStatus)
      ? String(answer.httpStatus)
      : "?";
  return {
    refusal,
    code,
    label: `pool · refused · ${code}`,
    body: textCame
      ? null
      : isText(refusal.message)
        ? refusal.message
        : isText(refusal.cause)
          ? refusal.cause
          : `${speaker} refused without a message`,
    routing: routingDrawn ? null : `routing: none — ${speaker} refused before routing`,
    status: `${speaker} refused: ${code}`,
  };
}

// What an accepted answer shows: `{ label, body, status }`; `body` is null to keep the text
// the frames drew.
export function acceptedAnswerView(answer, speaker) {
  const tokens = answer?.tokensGenerated ?? "?";
  const truncated = answer?.truncated === true ? " · truncated" : "";
  const frames = isNumber(answer?.frames) ? answer.frames : 0;
  return {
    label:
      `pool · accepted · ${tokens} tokens${truncated} · structural verification only` +
      custodySuffix(answer?.promptCustody, answer?.sealedTo),
    body: isText(answer?.text) ? answer.text : null,
    status: `answered · ${frames} frames from ${speaker} · output text is owner-trusted, not recomputed`,
  };
}

// The words of a failed ask: where to ask instead for the operator-views refusal, else the
// failure's own words.
export function askFailureWords(error, hubName) {
  if (!viewsElsewhere(error)) return describeError(error);
  const place = isText(hubName)
    ? `${hubName}, the machine that started your pool`
    : "the machine that started your pool";
  return (
    "This device asks your pool through Wendlefax running here, which is not answering yet. " +
    `Ask again once it runs, or ask on ${place}.`
  );
}
