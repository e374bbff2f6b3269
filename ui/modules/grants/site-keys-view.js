// The Site keys panel in Depth › Agents: the mint form, the card and consent road, the key
// shown once, and the key rows (site-key-rows.js). The bots it offers are the page's one bots
// reading (bots.js), read elsewhere; botsChanged() redraws the choice and the rows after a read.

import { answerWords } from "./consent-card.js";
import { createConsentRoadView } from "./consent-road-view.js";
import {
  COPIED,
  COPY_FAILED,
  FACTS_FIRST,
  GATEWAY_WORDS,
  MINTED,
  NO_KEY_SHOWN,
  botOptions,
  gatherFacts,
  mintedKeyOf,
  renderSiteKeyRows,
  revokeOutcome,
  siteKeyRowsOf,
} from "./site-key-rows.js";
import { button, fillSelect, syncChildren } from "../common/view-dom.js";

// deps: { invoke, element, bots, clipboard?, digest? }
export function createSiteKeysView({ invoke, element, bots, clipboard, digest }) {
  const road = createConsentRoadView({
    element,
    outcome: "site-keys-outcome",
    box: "site-key-consent",
    cardText: "site-key-card-text",
    digest,
  });
  const { say, step } = road;
  let lastRows = [];
  let shownKey = null;
  let listCounter = 0;

  function drawBots() {
    const select = element("site-key-bot");
    fillSelect(select.ownerDocument, select, botOptions(bots()));
  }

  function drawRows(rows) {
    const list = element("site-key-rows");
    const doc = list.ownerDocument;
    syncChildren(list, renderSiteKeyRows(rows, bots()), (row) => JSON.stringify(row), (row) => {
      const p = doc.createElement("p");
      p.className = "site-key-row";
      p.textContent = row.text;
      if (row.revocable) p.append(" ", button(doc, "Revoke", () => revoke(row.keyId)));
      return p;
    });
  }

  async function refresh() {
    const mine = ++listCounter;
    let rows = [];
    try {
      rows = siteKeyRowsOf(await invoke("site_keys_list"));
    } catch {
      rows = [];
    }
    if (mine !== listCounter) return;
    lastRows = rows;
    drawBots();
    drawRows(rows);
  }

  function botsChanged() {
    drawBots();
    drawRows(lastRows);
  }

  const readCard = () =>
    step(async () => {
      const facts = gatherFacts({
        label: element("site-key-label").value,
        origins: element("site-key-origins").value,
        botId: element("site-key-bot").value,
        perMinute: element("site-key-per-minute").value,
        perDay: element("site-key-per-day").value,
        maxAnswerTokens: element("site-key-answer-tokens").value,
      });
      if (!facts) return say(FACTS_FIRST);
      road.offer(await invoke("site_keys_card", facts), facts);
    });

  const allow = () =>
    step(async () => {
      const result = await road.allow({
        record: (mint) =>
          invoke("site_key_consent_accept", {
            label: mint.label,
            botId: mint.botId,
            origins: mint.allowedOrigins.length,
            cardSha256: mint.cardSha256,
          }),
        send: (mint) => invoke("site_key_mint", mint),
      });
      if (result === null) return;
      if (result.answer === undefined) return say(result.words);
      const key = mintedKeyOf(result.answer);
      if (key === null) return say(answerWords(result.answer));
      shownKey = key;
      element("site-key-minted-key").textContent = key;
      element("site-key-gateway").textContent = GATEWAY_WORDS;
      element("site-key-minted").hidden = false;
      element("site-key-label").value = "";
      say(MINTED);
      refresh();
    });

  const copy = () =>
    step(async () => {
      if (shownKey === null) return say(NO_KEY_SHOWN);
      try {
        await (clipboard ?? globalThis.navigator?.clipboard).writeText(shownKey);
        say(COPIED);
      } catch {
        say(COPY_FAILED);
      }
    });

  function done() {
    shownKey = null;
    element("site-key-minted-key").textContent = "";
    element("site-key-gateway").textContent = "";
    element("site-key-minted").hidden = true;
  }

  const revoke = (keyId) =>
    step(async () => {
      say(revokeOutcome(await invoke("site_key_revoke", { keyId })));
      refresh();
    });

  function wire() {
    element("site-key-read-card").addEventListener("click", readCard);
    element("site-key-allow").addEventListener("click", allow);
    element("site-key-cancel").addEventListener("click", road.cancel);
    element("site-key-copy").addEventListener("click", copy);
    element("site-key-done").addEventListener("click", done);
  }

  return { refresh, wire, botsChanged };
}
