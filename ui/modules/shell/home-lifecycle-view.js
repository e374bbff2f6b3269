// The Leave or forget panel of This device: prepare "leave" or "forget", review the plan the
// native side answers, type LEAVE and confirm, or cancel. A request generation drops a prepare
// answer that arrives after a cancel or another prepare; a busy flag keeps one run in flight.
// The words and decisions live in home-lifecycle.js.

import {
  confirmationAccepted, HOME_LIFECYCLE_WORDS, prepareOutcome, prepareRejectedWords, runOutcome,
} from "./home-lifecycle.js";

export const HOME_LIFECYCLE_IDS = Object.freeze({
  leavePrepare: "home-leave-prepare",
  forgetPrepare: "home-forget-prepare",
  review: "home-leave-review",
  target: "home-leave-target",
  impact: "home-leave-impact",
  confirmation: "home-leave-confirmation",
  confirm: "home-leave-confirm",
  cancel: "home-leave-cancel",
  outcome: "home-lifecycle-outcome",
});

// deps: { invoke, element, setText, changed } — `changed` runs after a completed leave.
// Every control must be in the markup: the page's `element` refuses a missing one, which
// stops the wiring.
export function createHomeLifecycleView(deps) {
  const { invoke, element, setText } = deps;
  const ids = HOME_LIFECYCLE_IDS;
  const controls = {};
  for (const [key, id] of Object.entries(ids)) controls[key] = element(id);

  let generation = 0;
  let busy = false;
  let plan = null;

  function lock(on) {
    busy = on;
    for (const key of ["leavePrepare", "forgetPrepare", "confirm", "cancel", "confirmation"]) {
      controls[key].disabled = on;
    }
  }

  function closeReview() {
    controls.confirmation.value = "";
    controls.review.hidden = true;
  }

  function cancel() {
    if (busy) return;
    generation += 1;
    plan = null;
    closeReview();
  }

  async function prepare(action) {
    if (busy) return;
    cancel();
    const mine = generation;
    setText(ids.outcome, HOME_LIFECYCLE_WORDS.reading);
    let answer;
    try {
      answer = await invoke("home_lifecycle_prepare", { action });
    } catch (error) {
      if (mine === generation) setText(ids.outcome, prepareRejectedWords(error));
      return;
    }
    if (mine !== generation) return;
    const outcome = prepareOutcome(answer);
    setText(ids.outcome, outcome.words);
    if (!outcome.ready) return;
    plan = outcome.plan;
    setText(ids.target, outcome.target);
    setText(ids.impact, outcome.impact);
    controls.review.hidden = false;
  }

  async function confirm() {
    if (busy || plan === null || !confirmationAccepted(controls.confirmation.value)) return;
    const reviewed = structuredClone(plan);
    plan = null;
    generation += 1;
    lock(true);
    setText(ids.outcome, HOME_LIFECYCLE_WORDS.leaving);
    try {
      const answer = await invoke("home_lifecycle_run", { plan: reviewed, confirmed: true });
      const outcome = runOutcome(answer);
      setText(ids.outcome, outcome.words);
      if (outcome.changed) deps.changed?.();
    } catch {
      setText(ids.outcome, HOME_LIFECYCLE_WORDS.runRejected);
    } finally {
      closeReview();
      lock(false);
    }
  }

  controls.leavePrepare.addEventListener("click", () => void prepare("leave"));
  controls.forgetPrepare.addEventListener("click", () => void prepare("forget"));
  controls.confirm.addEventListener("click", () => void confirm());
  controls.cancel.addEventListener("click", () => cancel());

  return { prepare, confirm, cancel };
}
