// The Lunderby card of the Surface: its switch (Contribute to The Lunderby), the lines drawn
// from the worker membership's daemon, and the first-run panel "Join The Lunderby?" with the
// legal-terms gate before the join. Hidden in this build by PUBLIC_POOL_CARD_HIDDEN; it works
// the same when shown. The words live in lunderby.js.

import {
  joinAnswer, LUNDERBY_WORDS, lunderbyLines, lunderbySwitchOn, PUBLIC_POOL_CARD_HIDDEN, savedWords,
} from "./lunderby.js";
import { PUBLIC_MEMBERSHIP } from "./pools.js";
import { describeError } from "../common/wording.js";

export const LUNDERBY_IDS = Object.freeze({
  card: "surface-public",
  toggle: "public-toggle",
  detail: "public-detail",
  counter: "public-counter",
  ledger: "public-ledger",
  note: "public-note",
  firstRun: "public-first-run",
  rate: "public-rate",
  creditsRow: "public-credits-row",
  creditsBox: "public-credits-box",
  creditsLinks: "public-credits-links",
  join: "public-join-button",
  cancel: "public-cancel-button",
  outcome: "public-join-outcome",
});

// deps: { invoke, element, setText, actionEpoch, membership: () => { row, status } of "public"
//   or null, writer: the membership policy writer ({ capture, writeMembershipPolicy }),
//   legal: { publicJoinState, acceptCreditsBeforeJoin, offerNotice }, refreshMemberships,
//   hidden (defaults to PUBLIC_POOL_CARD_HIDDEN) }
export function createLunderbyView(deps) {
  const { invoke, element, setText, writer, legal } = deps;
  const ids = LUNDERBY_IDS;
  // The edit the switch stands on: taken when the card was last drawn from a reading.
  let edit = null;
  // A join is running: its button stays busy until it has answered.
  let joining = false;

  const panelOpen = () => element(ids.firstRun)?.hidden === false;
  const joined = () => deps.membership() !== null;

  function renderCredits() {
    const box = element(ids.creditsBox);
    const state = legal.publicJoinState(box?.checked === true);
    element(ids.creditsRow).hidden = !state.creditsShown;
    element(ids.creditsLinks).hidden = !state.creditsShown;
    element(ids.join).disabled = joining || !state.joinEnabled;
  }

  // Draws the card whenever the memberships view has read the registry and the statuses.
  function render() {
    const found = deps.membership();
    const status = found?.status ?? null;
    const lines = lunderbyLines(found !== null, status);
    setText(ids.detail, lines.detail);
    setText(ids.counter, lines.counter);
    setText(ids.ledger, lines.ledger);
    const note = element(ids.note);
    note.hidden = lines.note === null;
    setText(ids.note, lines.note ?? "");
    const toggle = element(ids.toggle);
    toggle.checked = lunderbySwitchOn(found !== null, status);
    toggle.disabled = panelOpen();
    edit = found === null ? null : writer.capture(PUBLIC_MEMBERSHIP);
    renderCredits();
  }

  // The switch's writer: the worker's whole policy with Contribute set, checked against the
  // edit the switch was drawn from.
  async function writeContribute(enabled) {
    const answer = await writer.writeMembershipPolicy(
      PUBLIC_MEMBERSHIP,
      { enabled, updates: "auto" },
      edit ?? writer.capture(PUBLIC_MEMBERSHIP),
    );
    setText(ids.outcome, savedWords(answer));
    return answer;
  }

  function openPanel() {
    setText(ids.outcome, "");
    setText(ids.rate, LUNDERBY_WORDS.rate);
    element(ids.creditsBox).checked = false;
    element(ids.firstRun).hidden = false;
    element(ids.toggle).disabled = true;
    renderCredits();
    legal.offerNotice("public-pool");
  }

  function closePanel() {
    element(ids.firstRun).hidden = true;
    element(ids.toggle).disabled = false;
  }

  async function toggleChanged() {
    const toggle = element(ids.toggle);
    if (!joined()) {
      // Joining is its own, named act: the switch turns back off and the panel opens.
      const asked = toggle.checked;
      toggle.checked = false;
      if (asked) openPanel();
      return;
    }
    try {
      await writeContribute(toggle.checked);
    } catch (error) {
      setText(ids.outcome, describeError(error));
    }
  }

  // The Join button stays busy while a join runs: a second tap meanwhile starts nothing.
  async function join() {
    if (joining) return;
    joining = true;
    renderCredits();
    try {
      await joinOnce();
    } finally {
      joining = false;
      renderCredits();
    }
  }

  async function joinOnce() {
    const epoch = deps.actionEpoch.current;
    const gate = await legal.acceptCreditsBeforeJoin(element(ids.creditsBox).checked === true);
    if (!gate.join) {
      if (gate.words) setText(ids.outcome, gate.words);
      renderCredits();
      return;
    }
    if (deps.actionEpoch.current !== epoch) return;
    setText(ids.outcome, LUNDERBY_WORDS.joining);
    try {
      const outcome = joinAnswer(await invoke("public_pool_join"));
      setText(ids.outcome, outcome.words);
      if (!outcome.joined) return;
      await deps.refreshMemberships();
      if (deps.actionEpoch.current !== epoch) return;
      edit = writer.capture(PUBLIC_MEMBERSHIP);
      await writeContribute(true);
      closePanel();
      render();
    } catch (error) {
      setText(ids.outcome, describeError(error));
    }
  }

  function wire() {
    element(ids.card).hidden = deps.hidden ?? PUBLIC_POOL_CARD_HIDDEN;
    setText(ids.detail, LUNDERBY_WORDS.atLoad);
    element(ids.toggle).addEventListener("change", () => void toggleChanged());
    element(ids.creditsBox).addEventListener("change", () => renderCredits());
    element(ids.join).addEventListener("click", () => void join());
    element(ids.cancel).addEventListener("click", () => closePanel());
  }

  // The writer a Decline of new terms turns the Lunderby's Contribute off with, when joined.
  function contributeWriter() {
    return joined() ? (enabled) => writeContribute(enabled) : null;
  }

  return { wire, render, join, openPanel, closePanel, contributeWriter, panelOpen };
}
