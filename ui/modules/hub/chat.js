// The Depth chat's words and its run: one question on the picked model as a hub run, started
// with hub_llm_start and followed with hub_llm_poll every 2 s until the hub accepts it,
// cancels or exhausts it, 30 polls in a row fail, or 15 minutes pass. Pure: answers go in,
// labels and bodies come out. The view is chat-view.js.

import { custodySuffix } from "../memberships/ask.js";
import { CHAT_POLL_FAILURES_BEFORE_GIVING_UP, UNDER_WAY } from "../common/polling.js";
import { isNumber, isObject, isText } from "../common/values.js";

export const CHAT_MAX_TOKENS = 256;
export const PICK_A_MODEL = "pick a registered model first — none is selected";
export const SUBMITTING = "Pool · submitting…";
export const CHAT_ERROR_LABEL = "Pool · error";
export const VIA_DAEMON_STREAMING = "Pool · via this machine's daemon · streaming (unverified)";

// The run's receipt judged: `{ refused: words }` unless the hub took it, else
// `{ jobId, label }`.
export function runReceipt(answer) {
  const body = isObject(answer?.body) ? answer.body : {};
  if (answer?.httpStatus !== 202 || !isText(body.jobId)) {
    const status = isNumber(answer?.httpStatus) ? answer.httpStatus : "?";
    const code = isText(body.code) ? body.code : "unknown";
    const cause = body.cause !== undefined && body.cause !== null ? ` — ${body.cause}` : "";
    return { refused: `the hub refused the run (${status}): ${code}${cause}` };
  }
  const members = Array.isArray(body.members) ? body.members.length : "?";
  const label =
    body.queued === true
      ? "Pool · queued until capacity"
      : `Pool · ${isText(body.kind) ? body.kind : "serving"} · ${members} member(s)`;
  return { jobId: body.jobId, label };
}

// One run followed by polling. `poll(settlement)` takes a poll's answer ({ value }) or its
// failure ({ error }) and the time now, and gives `{ label, body, stop }`; `cursor()` is the
// `after` of the next poll.
export function createChatRun({ label, acceptedAt, limit = UNDER_WAY.chatPollLimit }) {
  let current = label;
  let cursor = 0;
  let attempt = null;
  let partial = "";
  let streamedTokens = null;
  let failures = 0;
  const deadline = acceptedAt + limit;

  function timedOut(now) {
    return now > deadline ? { label: `${current} · timed out waiting`, body: partial, stop: true } : null;
  }

  function poll(settlement, now) {
    const answer = settlement.value;
    const degraded = settlement.error !== undefined || answer?.degraded === true;
    if (degraded) {
      failures += 1;
      const reason =
        settlement.error !== undefined
          ? String(settlement.error)
          : isText(answer?.degradedReason)
            ? answer.degradedReason
            : "the hub did not answer";
      if (failures >= CHAT_POLL_FAILURES_BEFORE_GIVING_UP) {
        return {
          label: `${current} · lost contact with the hub`,
          body: `${partial}${partial === "" ? "" : "\n\n"}the run may still be finishing on the pool — ${reason}`,
          stop: true,
        };
      }
      return timedOut(now) ?? {
        label: `${current} · reconnecting (${failures}/${CHAT_POLL_FAILURES_BEFORE_GIVING_UP})`,
        body: partial,
        stop: false,
      };
    }
    failures = 0;
    if (answer?.done === true) {
      const tokens = isNumber(answer.tokensGenerated) ? answer.tokensGenerated : streamedTokens;
      const tokenWords = tokens === null || tokens === undefined ? "" : ` · ${tokens}+ tokens`;
      const truncated = answer.truncated === true ? " · truncated" : "";
      const custody = custodySuffix(answer.promptCustody ?? "hub-readable");
      return {
        label: `${current} · accepted${tokenWords}${truncated} · structural verification only${custody}`,
        body: isText(answer.text) ? answer.text : "",
        stop: true,
      };
    }
    const status = isObject(answer?.status) ? answer.status : null;
    if (status?.jobState === "cancelled" || status?.jobState === "failed_exhausted") {
      return {
        label: `Pool · ${status.jobState}`,
        body: partial === "" ? "(no text was produced)" : partial,
        stop: true,
      };
    }
    if (isObject(status?.group)) {
      const states = status.group.memberAssignmentStates;
      current =
        `Pool · ${isText(status.group.state) ? status.group.state : "serving"} · ` +
        `${Array.isArray(states) ? states.length : "?"} member(s)`;
    } else if (status?.queued === true) {
      current = "Pool · queued until capacity";
    }
    const stream = isObject(answer?.stream) ? answer.stream : null;
    if (stream) {
      const incoming = stream.fenceEpoch ?? null;
      if (incoming !== null && attempt !== null && incoming !== attempt) {
        partial = "";
        cursor = 0;
        attempt = incoming;
      } else if (incoming !== null) {
        attempt = incoming;
      }
      if (isText(stream.appended) && incoming !== null) {
        partial += stream.appended;
        cursor = isNumber(stream.totalLength) ? stream.totalLength : cursor + stream.appended.length;
        if (isNumber(stream.tokensGenerated)) streamedTokens = stream.tokensGenerated;
      }
    }
    return timedOut(now) ?? { label: `${current} · streaming (unverified)`, body: partial, stop: false };
  }

  return { poll, cursor: () => cursor, failures: () => failures, partial: () => partial };
}

// A daemon ask's answer in the chat: `{ label, body }`.
export function daemonChatAnswer(answer, gathered) {
  if (answer?.refused === true) {
    const refusal = isObject(answer.refusal) ? answer.refusal : {};
    const code = isText(refusal.code) ? refusal.code : "refused";
    const detail = isText(refusal.message)
      ? ` — ${refusal.message}`
      : isText(refusal.cause)
        ? ` — ${refusal.cause}`
        : "";
    return { label: "Pool · refused", body: `${code}${detail}` };
  }
  const tokens = isNumber(answer?.tokensGenerated) ? ` · ${answer.tokensGenerated}+ tokens` : "";
  const truncated = answer?.truncated === true ? " · truncated" : "";
  return {
    label:
      `Pool · via this machine's daemon · accepted${tokens}${truncated} · structural ` +
      `verification only${custodySuffix(answer?.promptCustody, answer?.sealedTo)}`,
    // The answer's own text whenever it has one, the empty text included.
    body: typeof answer?.text === "string" ? answer.text : gathered,
  };
}
