// The Bridges card's words: the Telegram token's shape, the state line from the daemon's
// status, the consent card's text and the text its digest is taken over. Pure: no document,
// no calls (the digest itself is computed by the view with the browser's SHA-256).

import { isLive } from "./bots.js";
import { refusalWords } from "./social.js";

export const TOKEN_SENTENCE =
  "a bot token is the bot's number, a colon, and thirty-five characters — as BotFather issues it";
export const NO_HOSTED_BOT = "no bot on this machine yet — make one under Bots";

export function isTelegramToken(text) {
  return /^[0-9]{8,10}:[A-Za-z0-9_-]{35}$/.test(String(text ?? "").trim());
}

// The bots this machine hosts, live ones only, as choices.
export function bridgeBotChoices(bots = [], nodeId = null) {
  const here = bots.filter(
    (b) => isLive(b) && (b.hostedHere === true || (nodeId && b.hostNodeId === nodeId)),
  );
  if (here.length === 0) return [{ value: "", label: NO_HOSTED_BOT }];
  return here.map((b) => ({ value: b.botId, label: b.name || b.botId.slice(0, 8) }));
}

// A name the status gives, or "?" when it gives none (absent, not text, or empty).
function shownName(name) {
  return typeof name === "string" && name !== "" ? name : "?";
}

// A value of the state line, "?" when the status leaves it out.
function shownValue(value) {
  return value === undefined || value === null || value === "" ? "?" : String(value);
}

export function bridgeState(status) {
  const view = status?.bridges?.telegram;
  if (!view || typeof view !== "object") return { line: "not connected", mode: "connect" };
  if (view.disconnecting) {
    return { line: "disconnecting — the token is being removed from this device", mode: "none" };
  }
  if (!view.connected) return { line: "not connected", mode: "connect" };
  const live = view.live ?? {};
  let line = live.paused
    ? `paused (${live.paused})`
    : live.polling
      ? "connected · polling"
      : "connected · starting";
  line += ` · ${shownName(view.botName)}`;
  if (view.botUsername) line += ` · @${view.botUsername}`;
  const paired = Array.isArray(view.paired) ? view.paired : [];
  line += ` · ${paired.length} paired`;
  line += ` · token ${shownValue(view.tokenDigest)} in ${shownValue(view.custody)}`;
  if (view.botCustody) line += ` · bot asks ${view.botCustody}`;
  const grants = (status?.tools?.botsWithGrants ?? []).find((row) => row?.botId === view.botId);
  if (grants) {
    line += grants.telegramOriginGranted
      ? ` · tools: ${grants.granted ?? 0} granted (Telegram origin granted)`
      : ` · tools: ${grants.granted ?? 0} granted (Telegram origin not granted — a paired account's words never reach them)`;
  } else {
    line += " · tools: none granted";
  }
  if (live.lastError) line += ` · last error: ${live.lastError}`;
  return { line, mode: "pair", paired };
}

export function telegramCard(botName) {
  return {
    heading: `Bridge ${botName || "this bot"} to Telegram?`,
    paragraphs: [
      "Messages through Telegram pass through Telegram. Your native Wendlefax threads stay end-to-end on your own devices.",
      "This bot thinks on your pool as every bot does: its prompt — your persona, the last 20 turns and the Telegram message — is sealed to the machine that serves it, and your hub routes it without reading it. When no machine in your pool can take a sealed ask, the bot says so in the thread rather than sending in the clear.",
      "Telegram can read every message in this chat, and so can anyone holding this bot's token.",
      "Only the Telegram accounts you pair can talk to it; messages sent before you connect are ignored.",
      "Stop everything stops the bot; Disconnect deletes the token from this device — it does not revoke it at Telegram (use BotFather's /revoke if it may have leaked).",
      "No other network is promised: X's DM API is restricted, iMessage is closed, Matrix comes later.",
    ],
    accept: "I understand — connect it",
    decline: "Not now",
  };
}

// The text a card's digest is taken over: everything shown, white space runs as one space.
export function cardText(card) {
  return [card.heading, ...card.paragraphs, card.accept, card.decline]
    .join(" ")
    .replace(/\s+/g, " ")
    .trim();
}

export const CHANGED_UNDER_CARD = "the token or the bot changed under the card; start again";

// What a consent card was drawn for: the bot (its identifier and its name as the card names
// it) and the token's digest. Accepting is for exactly that, or for nothing.
export function cardStillStands(drawn, now) {
  return (
    drawn !== null &&
    now !== null &&
    drawn.botId === now.botId &&
    drawn.botName === now.botName &&
    drawn.tokenSha256 === now.tokenSha256
  );
}

export function connectWords(answer) {
  return answer?.status === "ok"
    ? "connected — mint a pairing code and open it on your phone"
    : refusalWords(answer);
}

export function pairCodeWords(answer) {
  if (answer?.status !== "ok") return refusalWords(answer);
  const link = answer.link ? answer.link : "(the bot has no username; use the code)";
  return `${link} · or send ${answer.code} · until ${answer.expiresAt}`;
}

export function pairedRowWords(chat) {
  return `paired chat ${chat?.chatDigest} · since ${chat?.pairedAt} · ${chat?.todayCount ?? 0} today `;
}

// The Apps card's row of a connected bridge, or null while it is not connected.
export function bridgeAppsRow(status) {
  const view = status?.bridges?.telegram;
  if (!view || typeof view !== "object" || !view.connected || view.disconnecting) return null;
  return `bridge: Telegram → ${shownName(view.botName)} (door telegram, unverified) · since ${shownValue(view.connectedAt)} `;
}
