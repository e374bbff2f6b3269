// The Site keys panel in Depth › Agents: the mint form, the card and consent road, the key
// shown once, and the key rows (site-key-rows.js). The bots it offers are the page's one bots
// reading (bots.js), read elsewhere; botsChanged() redraws the choice and the rows after a read.

import { allowUnderCard, answerWords, cardOf, errorWords, sha256Hex } from "./consent-card.js";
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
import { fillSelect } from "./view-dom.js";

// deps: { invoke, element, bots, clipboard?, digest? }
export function createSiteKeysView({ invoke, element, bots, clipboard, digest = sha256Hex }) {
  let pending = null;
  let lastRows = [];
  let shownKey = null;
  let listCounter = 0;
  const say = (words) => {
    element("site-keys-outcome").textContent = words;
  };

  function drawBots() {
    const select = element("site-key-bot");
    fillSelect(select.ownerDocument, select, botOptions(bots()));
  }

  function drawRows(rows) {
    const list = element("site-key-rows");
    const doc = list.ownerDocument;
    list.replaceChildren(
      ...renderSiteKeyRows(rows, bots()).map((row) => {
        const p = doc.createElement("p");
        p.className = "site-key-row";
        p.textContent = row.text;
        if (row.revocable) {
          const b = doc.createElement("button");
          b.type = "button";
          b.className = "btn quiet";
          b.textContent = "Revoke";
          b.addEventListener("click", () => revoke(row.keyId));
          p.append(" ", b);
        }
        return p;
      }),
    );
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

  async function step(run) {
    try {
      await run();
    } catch (error) {
      say(errorWords(error));
    }
  }

  const hideBox = () => {
    element("site-key-consent").hidden = true;
  };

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
      const answer = await invoke("site_keys_card", facts);
      const card = cardOf(answer);
      if (!card) return say(answerWords(answer));
      element("site-key-card-text").textContent = card.text;
      pending = { ...facts, cardSha256: card.sha256 };
      element("site-key-consent").hidden = false;
      say("");
    });

  const allow = () =>
    step(async () => {
      const mint = pending;
      pending = null;
      hideBox();
      if (!mint) return;
      const result = await allowUnderCard({
        shownText: element("site-key-card-text").textContent,
        expectedSha256: mint.cardSha256,
        record: () =>
          invoke("site_key_consent_accept", {
            label: mint.label,
            botId: mint.botId,
            origins: mint.allowedOrigins.length,
            cardSha256: mint.cardSha256,
          }),
        send: () => invoke("site_key_mint", mint),
        digest,
      });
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
    element("site-key-cancel").addEventListener("click", () => {
      pending = null;
      hideBox();
    });
    element("site-key-copy").addEventListener("click", copy);
    element("site-key-done").addEventListener("click", done);
  }

  return { refresh, wire, botsChanged };
}
