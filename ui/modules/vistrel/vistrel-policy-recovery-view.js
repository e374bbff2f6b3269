// The all-off recovery panel inside the viewing-permissions block: fetches a recovery review,
// shows its card as plain text, and commits once the owner ticked the acknowledgement. It
// never retries: after a refused commit the owner reloads the policy, which decides afresh
// whether recovery is offered. Decoders and sentences come from vistrel-policy-recovery.js.

import {
  PANEL_ID,
  RECOVERY_WORDS as words,
  VISTREL_POLICY_RECOVERY_COMMIT_COMMAND,
  VISTREL_POLICY_RECOVERY_PREVIEW_COMMAND,
  decodePolicyView,
  decodePreview,
  errorCode,
  failureMessage,
} from "./vistrel-policy-recovery.js";

// `deps`: `invoke(command, payload)`, `onRecovered(view)`, the document `doc` and the window
// `win` (for pagehide; optional).
export function createVistrelPolicyRecoveryView({ invoke, onRecovered, doc, win = null }) {
  const container = doc.getElementById(PANEL_ID);
  if (!container) {
    return { setEligible() {}, invalidate() {}, dispose() {} };
  }
  const s = { disposed: false, eligible: false, busy: false, commitInFlight: false, generation: 0, preview: null };

  const make = (tag, text, className) => {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  };
  const heading = make("h3", words.heading);
  const description = make("p", words.description, "t-muted");
  const outcome = make("p", "", "t-muted");
  outcome.setAttribute("role", "status");
  const review = make("button", words.review, "btn quiet");
  review.setAttribute("type", "button");
  const card = make("pre", "", "v t-mono");
  card.style.whiteSpace = "pre-wrap";
  card.style.overflowWrap = "anywhere";
  card.hidden = true;
  const ackLabel = make("label");
  const ack = make("input");
  ack.setAttribute("type", "checkbox");
  ackLabel.appendChild(ack);
  ackLabel.appendChild(make("span", words.acknowledge));
  ackLabel.hidden = true;
  const recover = make("button", words.recover, "btn primary");
  recover.setAttribute("type", "button");
  recover.disabled = true;
  recover.hidden = true;

  container.replaceChildren();
  container.hidden = true;
  for (const node of [heading, description, outcome, review, card, ackLabel, recover]) container.appendChild(node);

  function renderButtons() {
    review.disabled = s.busy || s.commitInFlight || !s.eligible;
    recover.disabled = s.busy || s.commitInFlight || s.preview === null || !ack.checked;
  }

  function clearReview(message = "") {
    s.generation += 1;
    s.preview = null;
    ack.checked = false;
    card.textContent = "";
    card.hidden = true;
    ackLabel.hidden = true;
    recover.hidden = true;
    recover.disabled = true;
    if (message !== "") outcome.textContent = message;
  }

  async function reviewRecovery() {
    if (s.busy || !s.eligible || s.disposed) return;
    s.busy = true;
    clearReview();
    const generation = s.generation;
    outcome.textContent = words.reading;
    renderButtons();
    let failure = null;
    let decoded = null;
    try {
      decoded = decodePreview(await invoke(VISTREL_POLICY_RECOVERY_PREVIEW_COMMAND));
      if (!decoded) failure = "vistrel_policy_recovery_invalid_response";
    } catch (reason) {
      failure = errorCode(reason);
    }
    if (generation !== s.generation || s.disposed) return;
    if (failure === null) {
      s.preview = decoded;
      card.textContent = decoded.card.rendered;
      card.hidden = false;
      ackLabel.hidden = false;
      recover.hidden = false;
      outcome.textContent = words.reviewShown;
    } else {
      outcome.textContent = failureMessage(failure);
    }
    s.busy = false;
    renderButtons();
  }

  async function recoverAllOff() {
    if (s.busy || s.commitInFlight || !s.eligible || s.preview === null || !ack.checked || s.disposed) return;
    s.busy = true;
    s.commitInFlight = true;
    const reviewed = s.preview;
    s.generation += 1;
    const generation = s.generation;
    outcome.textContent = words.recovering;
    renderButtons();
    try {
      let failure = null;
      let view = null;
      try {
        view = decodePolicyView(
          await invoke(VISTREL_POLICY_RECOVERY_COMMIT_COMMAND, {
            expected: { damage: reviewed.observation.damage, fileSha256: reviewed.observation.fileSha256 },
            recoveryReviewId: reviewed.recoveryReviewId,
            cardSha256: reviewed.card.sha256,
            acknowledged: true,
          }),
        );
        if (!view) failure = "vistrel_policy_recovery_invalid_readback";
      } catch (reason) {
        failure = errorCode(reason);
      }
      if (generation !== s.generation || s.disposed) return;
      s.eligible = false;
      if (failure === null) {
        clearReview();
        container.hidden = true;
        onRecovered(view);
      } else {
        clearReview(failureMessage(failure));
      }
    } finally {
      s.commitInFlight = false;
      if (!s.disposed) {
        s.busy = false;
        renderButtons();
      }
    }
  }

  function dispose() {
    s.disposed = true;
    s.generation += 1;
  }

  review.addEventListener("click", () => reviewRecovery());
  recover.addEventListener("click", () => recoverAllOff());
  ack.addEventListener("change", () => renderButtons());
  win?.addEventListener?.("pagehide", dispose, { once: true });
  renderButtons();

  return {
    setEligible(value) {
      if (s.disposed) return;
      s.eligible = Boolean(value);
      if (!value) {
        s.busy = s.commitInFlight;
        clearReview();
      }
      container.hidden = !value;
      renderButtons();
    },
    invalidate() {
      if (s.disposed) return;
      s.busy = s.commitInFlight;
      clearReview(words.cleared);
      renderButtons();
    },
    dispose,
  };
}
