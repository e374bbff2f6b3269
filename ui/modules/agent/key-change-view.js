// The card "Machines your questions skip" in Depth › Intelligence: it offers to forget the
// identity key this device remembered for a machine that sealed questions leave out because
// its key changed, behind a confirmation the person ticks. The decisions and words are in
// key-change.js; this module draws them and runs the one forget.
//
// The card keeps, for the page's lifetime only, the current offers, the pending machine, the
// busy flag and the key of its last drawing.

import { element } from "../frame/frame.js";
import {
  KEY_CHANGE_FORGET_COMMAND,
  KEY_CHANGE_WORDS,
  forgetOutcomeWords,
  forgetRefusalWords,
  keyChangeOffers,
} from "./key-change.js";

export const KEY_CHANGE_IDS = Object.freeze({
  card: "key-change-card",
  heading: "key-change-heading",
  rows: "key-change-rows",
  confirm: "key-change-confirm",
  machine: "key-change-machine",
  acknowledge: "key-change-acknowledge",
  cancel: "key-change-cancel-button",
  confirmButton: "key-change-confirm-button",
  outcome: "key-change-outcome",
});

const ids = KEY_CHANGE_IDS;

function within(node, container) {
  for (let at = node; at; at = at.parentElement) if (at === container) return true;
  return false;
}

// Makes and wires the card, once. `invoke` calls the native side; `name(nodeId)` gives a
// machine's name for display; `refresh()` reads the daemon's status again. Gives { render,
// forget, offered }: `render(receipts)` takes each status answer's receipts, `forget()` is the
// confirm button's act, and `offered()` lists the machines offered now.
export function createKeyChangeView({
  invoke,
  doc,
  name = (nodeId) => nodeId,
  refresh = () => {},
}) {
  const ownerDoc = doc ?? globalThis.document;
  const get = (id) => element(id, ownerDoc);
  let offers = [];
  let pending = null;
  let opener = null;
  let busy = false;
  let drawnKey = null;

  function nameOf(nodeId) {
    return String(name(nodeId));
  }

  function rowButton(nodeId) {
    return Array.from(get(ids.rows).querySelectorAll("button")).find(
      (button) => button.getAttribute("data-node-id") === nodeId,
    );
  }

  function updateCardShown() {
    const quiet = get(ids.outcome).textContent === "";
    get(ids.card).hidden = offers.length === 0 && pending === null && quiet;
  }

  // Rows are redrawn only when the busy flag or the (node, name) pairs changed, so a button is
  // never replaced under a press; the focused row button keeps the focus across a redraw.
  function drawRows() {
    const pairs = offers.map((nodeId) => [nodeId, nameOf(nodeId)]);
    const key = JSON.stringify([busy, pairs]);
    if (key === drawnKey) return;
    drawnKey = key;
    const list = get(ids.rows);
    const active = ownerDoc.activeElement;
    const focused = active && within(active, list) ? active.getAttribute("data-node-id") : null;
    const rows = pairs.map(([nodeId, machine]) => {
      const row = ownerDoc.createElement("li");
      row.className = "key-change-row";
      const label = ownerDoc.createElement("span");
      label.className = "key-change-name";
      label.textContent = machine;
      const why = ownerDoc.createElement("span");
      why.className = "sub";
      why.textContent = KEY_CHANGE_WORDS.why;
      const button = ownerDoc.createElement("button");
      button.className = "btn";
      button.setAttribute("type", "button");
      button.setAttribute("data-node-id", nodeId);
      button.setAttribute("aria-label", `${KEY_CHANGE_WORDS.trust} ${machine}`);
      button.textContent = KEY_CHANGE_WORDS.trust;
      button.disabled = busy;
      button.addEventListener("click", () => openConfirm(nodeId));
      row.appendChild(label);
      row.appendChild(why);
      row.appendChild(button);
      return row;
    });
    list.replaceChildren(...rows);
    if (focused !== null) rowButton(focused)?.focus();
  }

  function openConfirm(nodeId) {
    if (busy || !offers.includes(nodeId)) return;
    pending = nodeId;
    opener = nodeId;
    get(ids.machine).textContent = nameOf(nodeId);
    get(ids.acknowledge).checked = false;
    get(ids.confirmButton).disabled = true;
    get(ids.outcome).textContent = "";
    get(ids.confirm).hidden = false;
    updateCardShown();
    get(ids.acknowledge).focus();
  }

  function closeConfirm() {
    pending = null;
    get(ids.confirm).hidden = true;
    updateCardShown();
  }

  function cancel() {
    if (busy || pending === null) return;
    closeConfirm();
    const back = opener !== null ? rowButton(opener) : undefined;
    (back ?? get(ids.heading)).focus();
  }

  async function forget() {
    if (pending === null || busy || !get(ids.acknowledge).checked || !offers.includes(pending)) {
      return null;
    }
    const nodeId = pending;
    busy = true;
    get(ids.confirmButton).disabled = true;
    get(ids.cancel).disabled = true;
    drawRows();
    let words;
    try {
      words = forgetOutcomeWords(await invoke(KEY_CHANGE_FORGET_COMMAND, { nodeId }));
    } catch (error) {
      words = forgetRefusalWords(error);
    }
    get(ids.outcome).textContent = words;
    busy = false;
    get(ids.cancel).disabled = false;
    closeConfirm();
    drawRows();
    Promise.resolve()
      .then(() => refresh())
      .catch(() => {});
    get(ids.outcome).focus();
    return words;
  }

  function render(receipts) {
    offers = keyChangeOffers(receipts);
    if (pending !== null && !busy && !offers.includes(pending)) {
      const hadFocus = within(ownerDoc.activeElement, get(ids.confirm));
      closeConfirm();
      if (hadFocus) get(ids.heading).focus();
    }
    drawRows();
    updateCardShown();
  }

  get(ids.acknowledge).addEventListener("change", () => {
    get(ids.confirmButton).disabled = !(get(ids.acknowledge).checked && !busy);
  });
  get(ids.confirmButton).addEventListener("click", () => forget());
  get(ids.cancel).addEventListener("click", () => cancel());
  get(ids.confirm).addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || busy) return;
    event.preventDefault();
    cancel();
  });
  updateCardShown();

  return { render, forget, offered: () => [...offers] };
}

// The main page's one call: the card made and wired. options: { name?, refresh?, doc? }.
export function wireKeyChange(invoke, options = {}) {
  return createKeyChangeView({ invoke, ...options });
}
