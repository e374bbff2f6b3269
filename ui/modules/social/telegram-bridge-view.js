// The Bridges card of Depth › Messages: the Telegram bridge's state from the daemon's status,
// the connect panel with its consent card, and the pairing panel. The token lives only in its
// password field and is cleared after every connect attempt.

import {
  bridgeAppsRow,
  bridgeBotChoices,
  bridgeState,
  CHANGED_UNDER_CARD,
  cardStillStands,
  cardText,
  connectWords,
  isTelegramToken,
  pairCodeWords,
  pairedRowWords,
  telegramCard,
  TOKEN_SENTENCE,
} from "./telegram-bridge.js";
import { errorWords, refusalWords } from "./social.js";
import { button, fillSelect, make, syncChildren } from "../common/view-dom.js";

export const BRIDGE_IDS = Object.freeze({
  state: "bridge-state",
  connectPanel: "bridge-connect-panel",
  pairPanel: "bridge-pair-panel",
  bot: "bridge-bot",
  token: "bridge-token",
  connect: "bridge-connect",
  outcome: "bridge-outcome",
  card: "bridge-card",
  cardHeading: "bridge-card-heading",
  cardBody: "bridge-card-body",
  accept: "bridge-accept",
  decline: "bridge-decline",
  mint: "bridge-mint",
  code: "bridge-code",
  paired: "bridge-paired",
  disconnect: "bridge-disconnect",
});

const ids = BRIDGE_IDS;

async function browserSha256Hex(text) {
  const digest = await globalThis.crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

// deps: { invoke, element, setText, doc, bots: () => [], lastStatus: () => status,
//         refreshStatus: () => Promise, sha256Hex?: (text) => Promise<string> }
export function createTelegramBridgeView(deps) {
  const { invoke, element, setText, doc } = deps;
  const sha256Hex = deps.sha256Hex ?? browserSha256Hex;

  function render() {
    const status = deps.lastStatus();
    const state = bridgeState(status);
    setText(ids.state, state.line);
    element(ids.connectPanel).hidden = state.mode !== "connect";
    element(ids.pairPanel).hidden = state.mode !== "pair";
    fillSelect(doc, element(ids.bot), bridgeBotChoices(deps.bots(), status?.nodeId ?? null));
    syncChildren(element(ids.paired), state.paired ?? [], (chat) => JSON.stringify(chat), (chat) => {
      const row = make(doc, "li", "node-row", pairedRowWords(chat));
      row.appendChild(button(doc, "Unpair", () => unpair(chat.chatDigest)));
      return row;
    });
  }

  // The consent card on screen and what it was drawn for (the bot's identifier and name, the
  // token's digest and the card's own digest); null while no card stands.
  let drawn = null;
  // Counts the cards opened, so that a digest finishing after a newer open is dropped.
  let openings = 0;

  // The bot the choice names, while this machine still offers it.
  function chosenBot() {
    const botId = element(ids.bot).value;
    if (!botId) return null;
    const offered = bridgeBotChoices(deps.bots(), deps.lastStatus()?.nodeId ?? null);
    if (!offered.some((choice) => choice.value === botId)) return null;
    return deps.bots().find((b) => b.botId === botId) ?? null;
  }

  function check() {
    if (!isTelegramToken(element(ids.token).value)) return TOKEN_SENTENCE;
    if (!chosenBot()) return "pick a bot this machine hosts";
    return null;
  }

  function closeCard() {
    drawn = null;
    element(ids.card).hidden = true;
  }

  async function openCard() {
    const problem = check();
    if (problem) {
      setText(ids.outcome, problem);
      return;
    }
    const bot = chosenBot();
    const card = telegramCard(bot.name);
    const token = element(ids.token).value.trim();
    openings += 1;
    const mine = openings;
    const [tokenSha256, cardSha256] = await Promise.all([sha256Hex(token), sha256Hex(cardText(card))]);
    if (mine !== openings) return;
    drawn = { botId: bot.botId, botName: bot.name ?? "", tokenSha256, cardSha256 };
    setText(ids.cardHeading, card.heading);
    element(ids.cardBody).replaceChildren(...card.paragraphs.map((p) => make(doc, "p", "", p)));
    element(ids.card).hidden = false;
  }

  async function accept() {
    if (drawn === null) return;
    // The card is taken: a second press while this one runs does nothing.
    const card = drawn;
    drawn = null;
    const token = element(ids.token).value.trim();
    const bot = isTelegramToken(token) ? chosenBot() : null;
    const now = bot === null
      ? null
      : { botId: bot.botId, botName: bot.name ?? "", tokenSha256: await sha256Hex(token) };
    if (!cardStillStands(card, now)) {
      closeCard();
      setText(ids.outcome, CHANGED_UNDER_CARD);
      return;
    }
    try {
      const { botId, botName, cardSha256 } = card;
      await invoke("telegram_consent_accept", { botId, botName, cardSha256 });
      setText(ids.outcome, connectWords(await invoke("bridge_telegram_connect", { token, botId, cardSha256 })));
    } catch (error) {
      setText(ids.outcome, errorWords(error));
    } finally {
      element(ids.token).value = "";
      closeCard();
    }
    await deps.refreshStatus();
  }

  async function mint() {
    try {
      setText(ids.code, pairCodeWords(await invoke("bridge_telegram_pair_code")));
    } catch (error) {
      setText(ids.code, errorWords(error));
    }
  }

  async function unpair(chatDigest) {
    try {
      const answer = await invoke("bridge_telegram_unpair", { chatDigest });
      setText(ids.outcome, answer?.status === "ok" ? `unpaired ${chatDigest}` : refusalWords(answer));
    } catch (error) {
      setText(ids.outcome, errorWords(error));
    }
    await deps.refreshStatus();
  }

  // `alsoSay` names a second outcome line (the Apps card's) that shows the same words.
  async function disconnect(alsoSay = null) {
    let words;
    try {
      const answer = await invoke("bridge_telegram_disconnect");
      words = answer?.status === "ok" ? answer.note || "disconnecting" : refusalWords(answer);
    } catch (error) {
      words = errorWords(error);
    }
    setText(ids.outcome, words);
    if (alsoSay) setText(alsoSay, words);
    setText(ids.code, "");
    await deps.refreshStatus();
  }

  // The Apps card's row of the connected bridge with its Revoke, or null while not connected.
  function appsRow(alsoSay) {
    const words = bridgeAppsRow(deps.lastStatus());
    if (words === null) return null;
    const item = make(doc, "li", "app-connection");
    item.appendChild(make(doc, "span", "", words));
    const revoke = button(doc, "Revoke", () => disconnect(alsoSay));
    revoke.setAttribute("aria-label", "Revoke the Telegram bridge");
    item.appendChild(revoke);
    return item;
  }

  function wire() {
    element(ids.connect).addEventListener("click", openCard);
    element(ids.accept).addEventListener("click", accept);
    element(ids.decline).addEventListener("click", closeCard);
    element(ids.mint).addEventListener("click", mint);
    element(ids.disconnect).addEventListener("click", () => disconnect());
    render();
  }

  return {
    wire,
    render,
    disconnect,
    appsRow,
    appsRowKey: () => bridgeAppsRow(deps.lastStatus()),
  };
}
