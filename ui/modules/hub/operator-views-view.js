// Network's "Add a device" and its join code panel: mint a code on the machine that started
// the pool, select it for copying, and say where minting is done on a device that only joined.
// The code lives only in its text area: nothing here stores it, logs it or writes it anywhere
// else, and minting again empties the area first. The words come from operator-views.js.

import {
  ADD_DEVICE_LINE,
  MINTING,
  MINT_LIFETIME_SECONDS,
  copyWords,
  hubMachineName,
  mintRefusedWords,
  mintedCode,
  mintedWords,
} from "./operator-views.js";

export const OPERATOR_VIEWS_IDS = Object.freeze({
  addDevice: "add-device",
  networkOutcome: "network-outcome",
  panel: "mint-panel",
  code: "mint-code",
  mint: "mint-button",
  copy: "mint-copy-button",
  outcome: "mint-outcome",
});

const ids = OPERATOR_VIEWS_IDS;

export function createOperatorViewsView({ invoke, element, setText, lastIdentity, platformWord }) {
  let minting = false;

  // The machine that started the pool, named from the hub address in the identity answer.
  function hubMachine() {
    return hubMachineName(lastIdentity()?.config?.hubUrl);
  }

  function showPanel(visible) {
    element(ids.panel).hidden = !visible;
    element(ids.addDevice).setAttribute("aria-expanded", String(visible));
    setText(ids.networkOutcome, visible ? ADD_DEVICE_LINE : "");
  }

  function toggle() {
    showPanel(element(ids.panel).hidden === true);
  }

  async function mint() {
    if (minting) return;
    minting = true;
    const button = element(ids.mint);
    button.disabled = true;
    element(ids.code).value = "";
    setText(ids.outcome, MINTING);
    try {
      const answer = await invoke("hub_join_code_new", { expiresInSeconds: MINT_LIFETIME_SECONDS });
      element(ids.code).value = mintedCode(answer);
      setText(ids.outcome, mintedWords(answer));
    } catch (error) {
      setText(ids.outcome, mintRefusedWords(error, hubMachine()));
    } finally {
      minting = false;
      button.disabled = false;
    }
  }

  // Selects the whole code for the person to copy; the page does not write the clipboard.
  function copy() {
    const area = element(ids.code);
    area.focus?.();
    area.select?.();
    setText(ids.outcome, copyWords(platformWord()));
  }

  function wire() {
    element(ids.addDevice).addEventListener("click", () => toggle());
    element(ids.mint).addEventListener("click", () => mint());
    element(ids.copy).addEventListener("click", () => copy());
  }

  return { wire, mint, copy, showPanel, hubMachine };
}
