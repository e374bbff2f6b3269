// The connected apps of Consent rails › App connections: the list of local apps the daemon's
// status names, each with Revoke and Forget, and the address line for local apps with a
// placeholder API key made once per page load. The door summary of this panel is placed
// above this block by Depth's navigation. The words live in app-connections.js.

import {
  addressWords,
  appActionWords,
  appConnectionsFailure,
  appConnectionsSetting,
  connectedApps,
  PLACEHOLDER_RANDOM_BYTES,
  placeholderApiKey,
} from "./app-connections.js";
import { emptyListRow } from "../common/empty-rows.js";

export const APP_CONNECTIONS_PANEL_IDS = Object.freeze({
  panel: "app-connections-panel",
  address: "app-connections-address",
  list: "app-connections-list",
  outcome: "app-connections-outcome",
});

const ids = APP_CONNECTIONS_PANEL_IDS;

export const APP_REVOKE_CLASS = "app-revoke";
export const APP_FORGET_CLASS = "app-forget";

function browserRandomBytes(count) {
  return globalThis.crypto.getRandomValues(new Uint8Array(count));
}

// `randomBytes(count)` replaces the browser's random source (tests). `appKnowledge(tokenId)`,
// when given, makes a live app's knowledge choice, and `appKnowledgeKey()` names what that
// choice is drawn from, so the list is redrawn when it changes. `bridgeRow(outcomeId)` makes
// the connected Telegram bridge's row (or null) and `bridgeRowKey()` names what it shows.
export function createAppConnectionsView({
  doc, invoke, element, setText, lastStatus, refreshStatus, randomBytes: givenRandomBytes,
  appKnowledge, appKnowledgeKey, bridgeRow, bridgeRowKey,
}) {
  const randomBytes = givenRandomBytes ?? browserRandomBytes;
  let placeholderKey = null;
  // The App connections consent of the last status answer; undefined before the first. The
  // address is read at start and again only when this value changes, not on every status.
  let seenSetting;
  let addressReads = 0;
  // What the list shows now, so that an unchanged list is not rebuilt every 3 s (which would
  // take the focus away from a button the person is on).
  let drawn = null;
  // Token ids with a Revoke or Forget under way; their buttons stay disabled across redraws.
  const busy = new Set();

  function keyOnce() {
    if (placeholderKey === null) {
      placeholderKey = placeholderApiKey(randomBytes(PLACEHOLDER_RANDOM_BYTES));
    }
    return placeholderKey;
  }

  async function readAddress() {
    addressReads += 1;
    const mine = addressReads;
    let settlement;
    try {
      settlement = { status: "fulfilled", value: await invoke("control_app_url") };
    } catch (reason) {
      settlement = { status: "rejected", reason };
    }
    if (mine !== addressReads) return;
    const key = settlement.status === "fulfilled" ? keyOnce() : null;
    setText(ids.address, addressWords(settlement, key));
  }

  async function act(action, tokenId) {
    busy.add(tokenId);
    markBusy(tokenId);
    let words;
    try {
      const answer =
        action === "revoke"
          ? await invoke("control_app_revoke", { tokenId })
          : await invoke("control_app_forget", { tokenId });
      words = appActionWords(action, answer);
    } catch (error) {
      words = appConnectionsFailure(error);
    }
    busy.delete(tokenId);
    setText(ids.outcome, words);
    markBusy(tokenId);
    refreshStatus();
  }

  // Disables or enables the buttons of one token in place, so the focus stays where it is.
  function markBusy(tokenId) {
    for (const button of element(ids.list).querySelectorAll("button")) {
      if (button.getAttribute("data-token-id") === tokenId) button.disabled = busy.has(tokenId);
    }
  }

  function actionButton(row, action, label, className) {
    const button = doc.createElement("button");
    button.setAttribute("type", "button");
    button.className = `btn quiet ${className}`;
    button.setAttribute("data-token-id", row.tokenId);
    button.setAttribute("aria-label", `${label} ${row.name}`);
    button.textContent = label;
    button.disabled = busy.has(row.tokenId);
    button.addEventListener("click", () => act(action, row.tokenId));
    return button;
  }

  function rowItem(row) {
    const item = doc.createElement("li");
    item.className = "app-connection";
    const line = doc.createElement("span");
    line.textContent = row.line;
    item.appendChild(line);
    if (row.tokenId !== null) {
      if (!row.revoked) {
        const knowledge = appKnowledge?.(row.tokenId);
        if (knowledge) item.appendChild(knowledge);
        item.appendChild(actionButton(row, "revoke", "Revoke", APP_REVOKE_CLASS));
      }
      item.appendChild(actionButton(row, "forget", "Forget", APP_FORGET_CLASS));
    }
    return item;
  }

  // Draws the list from the last status; an unchanged list is left alone.
  function redraw() {
    const apps = connectedApps(lastStatus());
    const key = JSON.stringify([apps, appKnowledgeKey?.() ?? null, bridgeRowKey?.() ?? null]);
    if (key === drawn) return;
    drawn = key;
    const items = apps.rows.map(rowItem);
    if (apps.empty !== null) items.push(emptyListRow(apps.empty, doc));
    const bridge = bridgeRow?.(ids.outcome);
    if (bridge) items.push(bridge);
    element(ids.list).replaceChildren(...items);
  }

  // After every taken status answer: the list, and the address when the consent changed.
  function renderStatus(status) {
    redraw();
    const setting = appConnectionsSetting(status);
    if (seenSetting === undefined) {
      seenSetting = setting;
      return;
    }
    if (setting === seenSetting) return;
    seenSetting = setting;
    readAddress();
  }

  return { renderStatus, readAddress, redraw };
}
