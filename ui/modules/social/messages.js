// The Messages card's words: the thread rows, a read thread's messages with their speakers,
// the composer's recipients and thread choice, and the courier's state and form. Pure: no
// document, no calls.

import { isLive } from "./bots.js";
import { counted, refusalWords } from "./social.js";

export const MESSAGE_MAX = 8192;
export const NO_THREADS = "No conversations on this device yet.";
export const SEALED_HERE = "Sealed on this machine before they leave it.";
export const PICK_AND_WRITE = "pick who this is for and write something";
export const SENT = "sealed on this machine and queued";
export const UNOPENABLE = "this message did not open on this device";

export function threadsOf(answer) {
  return Array.isArray(answer?.threads) ? answer.threads : [];
}

export function threadsLine(threads) {
  return threads.length === 0 ? NO_THREADS : SEALED_HERE;
}

// One row per thread: its name, badges, count and button word.
export function threadRow(thread, bots = [], openThreadId = null) {
  const participants = Array.isArray(thread?.participants) ? thread.participants : [];
  const bot = participants
    .map((id) => bots.find((b) => b?.botId === id && typeof b.name === "string" && b.name !== ""))
    .find(Boolean);
  const id = String(thread?.threadId ?? "");
  const badges = [];
  if (thread?.bridge === "telegram") badges.push("via Telegram");
  const handles = Array.isArray(thread?.handles) ? thread.handles : [];
  if (handles.length > 0) badges.push(`agent · ${handles.join(", ")}`);
  return {
    threadId: id,
    name: bot ? bot.name : id.slice(0, 8),
    mono: !bot,
    badges,
    count: counted(Number(thread?.messages ?? 0), "message"),
    button: id === openThreadId ? "Open" : "Read",
  };
}

export function speakerOf(message) {
  if (message?.deliveredVia === "telegram-bridge") return "via Telegram";
  return message?.direction === "out" ? "you" : "pool";
}

export function messageText(message) {
  return message?.unopenable ? UNOPENABLE : String(message?.text ?? "");
}

// The routing line below a message that carries a routing block: a refusal's cause (its code
// as the tooltip when only the code is there), else the routing words.
export function routingLine(routing) {
  if (!routing || typeof routing !== "object") return null;
  const refusal = routing.refusal;
  if (refusal && typeof refusal === "object") {
    if (typeof refusal.cause === "string" && refusal.cause !== "") {
      return { text: refusal.cause, title: "" };
    }
    return { text: String(refusal.code ?? "refused"), title: String(refusal.code ?? "") };
  }
  const parts = [];
  if (routing.model) parts.push(String(routing.model));
  if (routing.node) parts.push(`answered by ${routing.node}`);
  if (routing.reason) parts.push(String(routing.reason));
  return { text: parts.length > 0 ? parts.join(" · ") : "routed by your pool", title: "" };
}

// A read thread: its messages to show, or the words of a refusal.
export function readView(answer) {
  if (answer?.status !== "ok") {
    return { error: refusalWords(answer, "this thread could not be read"), messages: null };
  }
  const list = Array.isArray(answer.messages) ? answer.messages : [];
  return {
    error: null,
    messages: list.map((m) => ({
      speaker: speakerOf(m),
      text: messageText(m),
      routing: m?.routing ? routingLine(m.routing) : null,
    })),
    outcome: `${counted(list.length, "message")} in the clear`,
  };
}

export function recipientChoices(bots = []) {
  const live = bots.filter(isLive);
  if (live.length === 0) return [{ value: "", label: "no bots yet" }];
  return live.map((b) => ({
    value: b.botId,
    label: typeof b.name === "string" && b.name !== "" ? b.name : b.botId.slice(0, 8),
  }));
}

// The thread a message to this recipient goes into: the first one it takes part in that no
// Telegram pairing writes into, else a new one.
export function threadFor(threads, recipient, newId) {
  const found = threads.find(
    (t) =>
      t?.bridge !== "telegram" &&
      Array.isArray(t?.participants) &&
      t.participants.includes(recipient),
  );
  return found ? String(found.threadId) : newId();
}

// The arguments of a send, or the words saying what is missing.
export function sendPlan({ recipient, text, threads, newId }) {
  const trimmed = String(text ?? "").trim();
  if (!recipient || trimmed === "") return { error: PICK_AND_WRITE };
  return {
    error: null,
    args: { threadId: threadFor(threads, recipient, newId), recipientDeviceId: recipient, text: trimmed },
  };
}

export function sendWords(answer) {
  return answer?.status === "ok" ? SENT : refusalWords(answer);
}

// ------------------------------------------------------------------------------------------
// The courier.

const MIB = 1_048_576;
const COURIER_BUDGET_MAX_BYTES = 1_099_511_627_776;

export function mib(bytes) {
  return Math.round(Number(bytes ?? 0) / MIB);
}

export function courierView(answer) {
  if (answer?.httpStatus !== 200) return { state: "the hub did not answer for this pool", fields: null };
  const body = answer.body ?? {};
  const hours = Math.round(Number(body.retentionSeconds ?? 0) / 3600);
  return {
    state: body.courierDisabled ? "off (budget 0)" : `on · ${mib(body.budgetBytes)} MiB`,
    held: `${mib(body.usedBytes)} MiB`,
    retention: counted(hours, "hour"),
    fields: {
      budget: String(mib(body.budgetBytes)),
      hours: String(body.retentionSeconds ? hours : 1),
    },
  };
}

export function isElsewhere(error) {
  return String(error?.message ?? error).startsWith("operator_views_elsewhere");
}

export const COURIER_ELSEWHERE_READ =
  "the courier lives on the machine that started the pool; read it there";
export const COURIER_ELSEWHERE_WRITE =
  "the courier is set on the machine that started the pool; change it there";

export function courierWritePlan(budgetText, hoursText) {
  const budget = Number(String(budgetText ?? "").trim() === "" ? NaN : budgetText);
  if (!Number.isFinite(budget) || budget < 0) {
    return { error: "the courier budget is a whole number of MiB, 0 or more" };
  }
  const hours = Number(String(hoursText ?? "").trim() === "" ? NaN : hoursText);
  if (!Number.isFinite(hours) || hours < 1 || hours > 720) {
    return { error: "the retention is 1 through 720 hours" };
  }
  // The budget goes out as a whole number of bytes within the command's bound; a figure
  // beyond it would reach the command as a number it cannot take.
  const budgetBytes = Math.round(budget) * MIB;
  if (!Number.isSafeInteger(budgetBytes) || budgetBytes > COURIER_BUDGET_MAX_BYTES) {
    return { error: "the courier budget is 0 through 1 TiB" };
  }
  return {
    error: null,
    args: { budgetBytes, retentionSeconds: Math.round(hours) * 3600 },
  };
}

export function courierWriteWords(answer) {
  if (answer?.httpStatus === 200) {
    return answer.body?.courierDisabled
      ? "the courier is off: a message to an unreachable device is refused by name"
      : "posted";
  }
  return `the hub answered ${answer?.httpStatus ?? "nothing"}`;
}
