// The owner's guest panels under Depth › Pools: the invitation panel, the serving settings
// and the pending and admitted guests. The words come from guests.js; this module only calls,
// reads its fields and writes text. The join code lives only in its element on the screen.

import {
  ADMITTING,
  CEILING_NOT_WHOLE,
  CODE_CLEARED,
  GUEST_ROW_SEPARATOR,
  GUESTS_REFRESH_MILLISECONDS,
  MINTING,
  NO_GUESTS,
  NO_PENDING,
  POSTING,
  REVOKING,
  actRefusalWords,
  ceilingPercent,
  guestActionWords,
  guestRow,
  guestsSplit,
  invitationArgs,
  mintedWords,
  readRefusalWords,
  servingPostWords,
  servingReadView,
} from "./guests.js";
import { hubMachineName } from "./roster.js";
import { emptyListRow } from "../common/empty-rows.js";

export const GUESTS_PANEL_IDS = Object.freeze({
  tierWasm: "guest-tier-wasm",
  tierHosting: "guest-tier-hosting",
  tierNative: "guest-tier-native",
  tierServing: "guest-tier-serving",
  label: "guest-invite-label",
  invite: "guest-invite-button",
  shown: "guest-invite-shown",
  code: "guest-invite-code",
  done: "guest-invite-done-button",
  inviteOutcome: "guest-invite-outcome",
  servingSet: "guest-serving-set",
  ceiling: "guest-serving-ceiling",
  apply: "guest-serving-apply-button",
  servingOutcome: "guest-serving-outcome",
  pendingRows: "guests-pending-rows",
  admittedRows: "guests-admitted-rows",
  refresh: "guests-refresh-button",
  outcome: "guests-outcome",
  section: "guests-panel",
});

const ids = GUESTS_PANEL_IDS;

function shows(node) {
  for (let at = node; at; at = at.parentElement) if (at.hidden === true) return false;
  return true;
}

export function createGuestsView({ doc, invoke, element, setText, timers, lastIdentity }) {
  function hubName() {
    return hubMachineName(lastIdentity()?.config?.hubUrl);
  }

  function span(className, text) {
    const item = doc.createElement("span");
    item.className = className;
    item.textContent = text;
    return item;
  }

  function button(className, text, act) {
    const item = doc.createElement("button");
    item.setAttribute("type", "button");
    item.className = className;
    item.textContent = text;
    item.addEventListener("click", act);
    return item;
  }

  function renderGuests(container, guests, pending) {
    if (guests.length === 0) {
      container.replaceChildren(emptyListRow(pending ? NO_PENDING : NO_GUESTS, doc));
      return;
    }
    container.replaceChildren(...guests.map((guest) => {
      const row = guestRow(guest, pending);
      const item = doc.createElement("li");
      item.className = "guest-row";
      item.appendChild(span("guest-key", row.key));
      // The key ends with the device word and the value begins with words of its own: the
      // list's separator keeps the two apart, on screen and when read out.
      item.appendChild(span("guest-separator", GUEST_ROW_SEPARATOR));
      const value = span("guest-value", row.value);
      if (row.admit !== null) {
        value.appendChild(button("btn primary", row.admit, () => guestAction("guest_admit", row.nodeId)));
      }
      value.appendChild(button("btn quiet", row.revoke, () => guestAction("guest_revoke", row.nodeId)));
      item.appendChild(value);
      return item;
    }));
  }

  async function refreshGuestServing() {
    let view;
    try {
      view = servingReadView(await invoke("guest_serving_read"));
    } catch (error) {
      setText(ids.servingOutcome, readRefusalWords(error, hubName()));
      return;
    }
    if (view.problem !== null) {
      setText(ids.servingOutcome, view.problem);
      return;
    }
    element(ids.servingSet).value = view.set;
    element(ids.ceiling).value = String(view.ceiling);
    setText(ids.servingOutcome, view.outcome);
  }

  async function refreshGuests() {
    let split;
    try {
      split = guestsSplit(await invoke("guests_list"));
    } catch (error) {
      setText(ids.outcome, readRefusalWords(error, hubName()));
      return;
    }
    if (split.problem !== null) {
      setText(ids.outcome, split.problem);
      return;
    }
    renderGuests(element(ids.pendingRows), split.pending, true);
    renderGuests(element(ids.admittedRows), split.admitted, false);
    setText(ids.outcome, split.outcome);
    await refreshGuestServing();
  }

  async function guestAction(command, nodeId) {
    setText(ids.outcome, command === "guest_admit" ? ADMITTING : REVOKING);
    try {
      setText(ids.outcome, guestActionWords(command, await invoke(command, { nodeId })));
    } catch (error) {
      setText(ids.outcome, actRefusalWords(error, hubName()));
    }
    await refreshGuests();
  }

  async function mintGuestInvitation() {
    const args = invitationArgs({
      wasmBatch: element(ids.tierWasm).checked,
      shardHosting: element(ids.tierHosting).checked,
      native: element(ids.tierNative).checked,
      serving: element(ids.tierServing).checked,
    }, element(ids.label).value);
    setText(ids.inviteOutcome, MINTING);
    let receipt;
    try {
      receipt = await invoke("guest_invitation_new", args);
    } catch (error) {
      setText(ids.inviteOutcome, actRefusalWords(error, hubName()));
      return;
    }
    const minted = mintedWords(receipt);
    setText(ids.code, minted.code);
    element(ids.shown).hidden = false;
    setText(ids.inviteOutcome, minted.outcome);
    await refreshGuests();
  }

  function clearGuestInvitation() {
    setText(ids.code, "");
    element(ids.shown).hidden = true;
    setText(ids.inviteOutcome, CODE_CLEARED);
  }

  async function postGuestServing() {
    const percent = ceilingPercent(element(ids.ceiling).value);
    if (percent === null) {
      setText(ids.servingOutcome, CEILING_NOT_WHOLE);
      return;
    }
    setText(ids.servingOutcome, POSTING);
    try {
      const answer = await invoke("guest_serving_post", {
        servingSet: element(ids.servingSet).value,
        requestCeilingPercent: percent,
      });
      setText(ids.servingOutcome, servingPostWords(answer));
    } catch (error) {
      setText(ids.servingOutcome, actRefusalWords(error, hubName()));
    }
    await refreshGuestServing();
  }

  // Wires the buttons and refreshes the guests every 10 s while the Pools section shows.
  function wireGuests() {
    element(ids.refresh).addEventListener("click", () => refreshGuests());
    element(ids.apply).addEventListener("click", () => postGuestServing());
    element(ids.invite).addEventListener("click", () => mintGuestInvitation());
    element(ids.done).addEventListener("click", () => clearGuestInvitation());
    return timers.repeat(GUESTS_REFRESH_MILLISECONDS, refreshGuests, {
      skip: () => !shows(element(ids.section)),
      exclusive: true,
    });
  }

  return {
    wireGuests, refreshGuests, refreshGuestServing, postGuestServing, guestAction,
    mintGuestInvitation, clearGuestInvitation,
  };
}
