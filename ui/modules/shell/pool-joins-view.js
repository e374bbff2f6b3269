// The panels that join or create pools: the guest join form of Depth › Pools ("Join a friend's
// pool"), the join card of This device (a join code or six digits, with an optional referral)
// and the Create a pool panel of the Network card. The words live in pool-joins.js.
//
// Codes and referral tokens are secrets: each field is emptied as soon as its value is taken,
// and a value is held only for the one call that hands it to the native side.

import {
  createdOutcome, creatingWords, guestJoinedWords, GUEST_JOIN_EMPTY, GUEST_JOINING, joinedWords, joiningWords,
  joinRefusalWords,
} from "./pool-joins.js";
import { describeError } from "../common/wording.js";

export const POOL_JOIN_IDS = Object.freeze({
  guestCode: "guest-join-code",
  guestLabel: "guest-join-label",
  guestButton: "guest-join-button",
  guestOutcome: "guest-join-outcome",
  joinCode: "join-code",
  referral: "referral-token",
  joinButton: "join-button",
  joinOutcome: "join-outcome",
  createToggle: "create-pool-button",
  createPanel: "create-pool-panel",
  createLan: "create-pool-lan",
  createConfirm: "create-pool-confirm-button",
  createOutcome: "create-pool-outcome",
});

// deps: { invoke, element, setText, refreshMemberships, refreshIdentity, afterJoin, afterCreate }
export function createPoolJoinsView(deps) {
  const { invoke, element, setText } = deps;
  const ids = POOL_JOIN_IDS;

  async function guestJoin() {
    const codeField = element(ids.guestCode);
    const labelField = element(ids.guestLabel);
    const code = (codeField?.value ?? "").trim();
    const label = (labelField?.value ?? "").trim();
    if (code === "") {
      setText(ids.guestOutcome, GUEST_JOIN_EMPTY);
      return;
    }
    // The button stays busy until the join has answered: a second tap meanwhile starts nothing.
    const button = element(ids.guestButton);
    if (button) button.disabled = true;
    setText(ids.guestOutcome, GUEST_JOINING);
    try {
      const answer = await invoke("guest_pool_join", { code, label: label === "" ? null : label });
      if (codeField) codeField.value = "";
      setText(ids.guestOutcome, guestJoinedWords(answer));
      await deps.refreshMemberships?.();
    } catch (error) {
      setText(ids.guestOutcome, describeError(error));
    } finally {
      if (button) button.disabled = false;
    }
  }

  // The join card's Join; the first run panel's join act runs it too.
  // Joins with the join card's code and referral, or with a code another panel took from its
  // own field (the card's fields are emptied either way).
  async function joinWithCode(givenCode) {
    const codeField = element(ids.joinCode);
    const referralField = element(ids.referral);
    const taken = typeof givenCode === "string";
    const code = taken ? givenCode : codeField?.value ?? "";
    const referral = taken ? "" : (referralField?.value ?? "").trim();
    if (codeField) codeField.value = "";
    if (referralField) referralField.value = "";
    setText(ids.joinOutcome, joiningWords(code));
    let joined = false;
    try {
      const answer = await invoke("join_pool", { code, referralToken: referral === "" ? null : referral });
      setText(ids.joinOutcome, joinedWords(answer));
      joined = true;
    } catch (error) {
      setText(ids.joinOutcome, joinRefusalWords(describeError(error)));
    }
    await deps.refreshIdentity?.();
    deps.afterJoin?.();
    return joined;
  }

  // Create this pool; the first run panel's create act runs it too. True only when the pool
  // and the daemon's activation were both reported.
  async function createPool(lanEnabled) {
    const confirm = element(ids.createConfirm);
    if (confirm) confirm.disabled = true;
    setText(ids.createOutcome, creatingWords());
    try {
      const answer = await invoke("app_pool_create", { lanEnabled: lanEnabled === true });
      const outcome = createdOutcome(answer);
      setText(ids.createOutcome, outcome.words);
      deps.afterCreate?.();
      return outcome.done;
    } catch (error) {
      setText(ids.createOutcome, describeError(error));
      return false;
    } finally {
      if (confirm) confirm.disabled = false;
    }
  }

  function wire() {
    element(ids.guestButton)?.addEventListener("click", () => void guestJoin());
    element(ids.joinButton)?.addEventListener("click", () => void joinWithCode(undefined));
    element(ids.createToggle)?.addEventListener("click", () => {
      const panel = element(ids.createPanel);
      if (panel) panel.hidden = !panel.hidden;
    });
    element(ids.createConfirm)?.addEventListener("click", () => {
      void createPool(element(ids.createLan)?.checked === true);
    });
  }

  return { wire, guestJoin, joinWithCode, createPool };
}
