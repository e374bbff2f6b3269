// The page's bots: the one reading of bots_list that the Bots section, the composer, the
// Telegram bridge, the tool door's caller choice and the site keys' bot choice all share, and
// the Bots section's words: the list line, each bot's state line, the brain's name, and the
// arguments of the forms. No document is touched here.

import { counted, errorWords, refusalWords } from "./social.js";

export const BOT_NAME_MAX = 60;
export const PERSONA_MAX = 2000;
export const BUDGET_MAX = 100_000_000;
export const NO_BOTS = "No bots yet. A bot lives on the machine that makes it.";
export const POOL_CHOOSES = "Let the pool choose";

// The bots of an answer and the line above them.
export function botsReading(answer) {
  if (answer?.status !== "ok") {
    return { bots: [], line: refusalWords(answer, "the bots could not be read") };
  }
  const bots = Array.isArray(answer.bots) ? answer.bots : [];
  return {
    bots,
    line: bots.length === 0 ? NO_BOTS : `${counted(bots.length, "bot")} in this pool.`,
  };
}

// Gives { list, line, refresh, onChange }. `list()` is the last bots read and `line()` the
// words above them; a refused or malformed answer, or a read that throws, leaves no bots, so no
// choice offers a bot the daemon no longer vouches for. Only the newest of overlapping reads is
// kept; each kept read tells every `onChange` listener.
export function createBotsReading(invoke) {
  let bots = [];
  let line = "";
  let generation = 0;
  const listeners = [];
  return {
    list: () => bots,
    line: () => line,
    onChange(listener) {
      listeners.push(listener);
    },
    async refresh() {
      const mine = ++generation;
      let read;
      try {
        read = botsReading(await invoke("bots_list"));
      } catch (error) {
        read = { bots: [], line: errorWords(error) };
      }
      if (mine !== generation) return bots;
      ({ bots, line } = read);
      for (const listener of listeners) listener(bots);
      return bots;
    },
  };
}

// Characters 7 through 18 of a digest: its first twelve hexadecimal digits.
export function shortDigest(digest) {
  return String(digest).slice(7, 19);
}

// The brain's name: the pool's choice, the model's name, or the digest's first digits.
export function brainName(digest, models = []) {
  if (typeof digest !== "string" || digest === "") return "the pool chooses";
  const model = models.find((m) => m?.digest === digest);
  return typeof model?.name === "string" && model.name !== "" ? model.name : shortDigest(digest);
}

export function isLive(bot) {
  return !bot?.revokedAt && typeof bot?.botId === "string" && bot.botId !== "";
}

export function botStateLine(bot, models = [], locale = undefined) {
  if (bot?.revokedAt) return "retired";
  const brain = brainName(bot?.brainModelDigest, models);
  const budget = Number(bot?.dailyCompletionTokenBudget ?? 0);
  if (budget === 0) return `${brain} · no budget posted — every ask refused`;
  const usage = bot?.usage ?? {};
  const used =
    Number(usage.completionTokensToday ?? 0) + Number(usage.completionTokensInFlight ?? 0);
  const group = (n) => n.toLocaleString(locale);
  return `${brain} · ${group(used)} of ${group(budget)} tokens today`;
}

export function hostedWords(bot) {
  return bot?.hostedHere ? "hosted here" : "hosted on another device";
}

// A budget field's value: truncated, at least 0, empty as 0.
export function budgetValue(text) {
  const n = Math.trunc(Number(String(text ?? "").trim() || 0));
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// The longest answer: truncated and clamped to 1 through 4096; empty is 512.
export function answerTokensValue(text) {
  const raw = String(text ?? "").trim();
  if (raw === "") return 512;
  const n = Math.trunc(Number(raw));
  if (!Number.isFinite(n)) return 512;
  return Math.min(4096, Math.max(1, n));
}

export function createBotArgs({ name, persona, brain, budget, longest }) {
  return {
    name: String(name ?? "").trim(),
    persona: String(persona ?? ""),
    brainModelDigest: brain ? brain : null,
    dailyCompletionTokenBudget: budgetValue(budget),
    maxAnswerTokens: answerTokensValue(longest),
  };
}

// An action's outcome: the success words for "ok", else the refusal's words.
export function botActionWords(answer, success) {
  return answer?.status === "ok" ? success : refusalWords(answer);
}

// The chat models of the pool's model list (never an embedding model), as brain choices.
export function brainChoices(models = []) {
  return models
    .filter((m) => typeof m?.digest === "string" && (m.kind === undefined || m.kind === "chat"))
    .map((m) => ({ value: m.digest, label: m.name || shortDigest(m.digest) }));
}
