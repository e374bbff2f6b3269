// The Site keys panel's words: its key rows, the bot choice, the key facts gathered from the
// form, and the outcomes. No DOM here; site-keys-view.js draws them.

import { answerWords, isOk } from "./consent-card.js";

export const SITE_KEYS_HELP =
  "A site key lets your website talk to your pool: one script tag on your page, and its visitors get a chat with a bot you name, answered through a gateway you run yourself — Wendlefax does not host one for your site. The key is PUBLIC — it sits in your page's source — so the card the daemon writes says what that means before anything is minted. Zero on either limit refuses every visitor; revoke refuses the next request.";
export const KEY_SHOWN_ONCE =
  "Copy it now. The hub keeps only a keyed digest and can never show it again; if it is lost, revoke it and mint another.";
export const GATEWAY_WORDS =
  "To show this chat on your page you need a gateway you run yourself, with its site chat switched on: Wendlefax does not host one for your site, and this app does not know your gateway's address, so it writes no script tag for you. Your page loads /site/widget.js from your gateway and carries this key in that script's data-site-key attribute.";
export const FACTS_FIRST = "a label, at least one origin and a bot first";
export const MINTED = "minted — the key is shown once; copy it now";
export const NO_KEY_SHOWN = "no key is shown; mint one first";
export const COPIED = "copied — your page carries it in the chat script's data-site-key attribute";
export const COPY_FAILED = "copy failed; select the key and copy it by hand";
export const REVOKED = "revoked — the next request from that page refuses; an answer already streaming finishes";

const shown = (value) => (value === undefined || value === null ? "?" : String(value));
const list = (value) => (Array.isArray(value) ? value : []);

// The rows of a list answer: its siteKeys when status is "ok" and they are an array.
export function siteKeyRowsOf(answer) {
  return isOk(answer) && Array.isArray(answer.siteKeys) ? answer.siteKeys : [];
}

export function botNameOf(botId, bots) {
  const bot = list(bots).find((b) => b?.botId === botId);
  return bot && typeof bot.name === "string" && bot.name ? bot.name : shown(botId);
}

// One row's text and whether it carries a Revoke button. Every value goes in as text.
export function siteKeyRow(row, bots) {
  const revoked = row?.revokedAt !== undefined && row?.revokedAt !== null;
  const parts = [];
  parts.push(`${revoked ? "revoked: " : ""}${shown(row?.label)}`);
  parts.push(`website visitors ask bot “${botNameOf(row?.botId, bots)}”`);
  parts.push(`allowed origins: ${Array.isArray(row?.allowedOrigins) ? row.allowedOrigins.join(", ") : "?"}`);
  parts.push(`${shown(row?.rateLimitPerMinute)} requests a minute`);
  parts.push(`${shown(row?.dailyCompletionTokenBudget)} completion tokens a day`);
  let answer = `max ${shown(row?.maxAnswerTokens)} tokens an answer`;
  if (row?.usage && typeof row.usage === "object") {
    answer += ` · today ${row.usage.completionTokensToday ?? 0} + ${row.usage.completionTokensInFlight ?? 0} in flight of ${shown(row?.dailyCompletionTokenBudget)}`;
  }
  parts.push(answer);
  parts.push(`minted ${shown(row?.createdAt)}`);
  if (row && "lastUsedAt" in row && row.lastUsedAt === null) parts.push("never used");
  else if (typeof row?.lastUsedAt === "string") parts.push(`last used ${row.lastUsedAt}`);
  else parts.push("last use unknown");
  if (revoked) parts.push(`revoked ${shown(row.revokedAt)}`);
  return { text: parts.join(" · "), keyId: row?.keyId, revocable: !revoked };
}

export function renderSiteKeyRows(rows, bots) {
  return list(rows).map((row) => siteKeyRow(row, bots));
}

export function botOptions(bots) {
  const live = list(bots).filter((b) => typeof b?.botId === "string" && !b.revokedAt);
  if (live.length === 0) return [{ value: "", label: "make a bot first — a site key answers as one" }];
  return live.map((b) => ({ value: b.botId, label: `bot "${botNameOf(b.botId, live)}"` }));
}

// The origins text split at line ends, each line trimmed, empty lines dropped.
export function originLines(text) {
  return String(text ?? "")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line.length > 0);
}

// A number field as the page sends it: read as a number, an empty field 0.
export function fieldNumber(text) {
  const trimmed = String(text ?? "").trim();
  return trimmed === "" ? 0 : Number(trimmed);
}

// The key facts of the form, or null when the label, an origin or the bot is missing.
export function gatherFacts({ label, origins, botId, perMinute, perDay, maxAnswerTokens }) {
  const facts = {
    label: String(label ?? "").trim(),
    allowedOrigins: originLines(origins),
    botId: String(botId ?? ""),
    perMinute: fieldNumber(perMinute),
    perDay: fieldNumber(perDay),
    maxAnswerTokens: fieldNumber(maxAnswerTokens),
  };
  if (!facts.label || facts.allowedOrigins.length === 0 || !facts.botId) return null;
  return facts;
}

export function mintedKeyOf(answer) {
  return isOk(answer) && typeof answer.key === "string" ? answer.key : null;
}

export function revokeOutcome(answer) {
  return isOk(answer) ? REVOKED : answerWords(answer);
}
