// The screen-approval layer on the page: the availability gate over the entry in Depth › This
// device (the approve form, the named screens with their renewal form, and the scan-to-join
// panel), the modal review card, and the summary line below the entry, drawn for the
// controllers of screen-approval.js. While availability does not answer true the entry stays
// hidden and nothing but the availability is asked; in this build it answers false.

import {
  APPROVE_FORM_FAILED,
  MODES,
  RENEWAL_FORM_FAILED,
  allowanceLine,
  approveInput,
  createAvailabilityGate,
  createScreenApprovalController,
  createScreenJoinOfferController,
  readAllowance,
  renewalInput,
  screenExpired,
  screenJoinQrPath,
  screenRemoved,
  screenStatus,
} from "./screen-approval.js";

export const SCREEN_APPROVAL_IDS = Object.freeze({
  entry: "screen-approval-entry",
  summary: "screen-approval-summary",
  form: "screen-approval-form",
  request: "screen-approval-request",
  digits: "screen-approval-digits",
  refresh: "screen-approval-refresh",
  list: "screen-approval-list",
  listOutcome: "screen-approval-list-outcome",
  renewalForm: "screen-renewal-form",
  renewalSelected: "screen-renewal-selected",
  renewalRequest: "screen-renewal-request",
  renewalDigits: "screen-renewal-digits",
  layer: "screen-approval-layer",
  title: "screen-approval-title",
  explanation: "screen-approval-explanation",
  hint: "screen-approval-hint",
  label: "screen-approval-label",
  pool: "screen-approval-pool",
  predecessor: "screen-approval-predecessor",
  predecessorExpiry: "screen-approval-predecessor-expiry",
  ceremony: "screen-approval-ceremony",
  code: "screen-approval-code",
  requestExpiry: "screen-approval-request-expiry",
  requestExpiryName: "screen-approval-request-expiry-name",
  preparedUntil: "screen-approval-prepared-until",
  allowance: "screen-approval-allowance",
  outcome: "screen-approval-outcome",
  approve: "screen-approval-approve",
  cancel: "screen-approval-cancel",
  joinPanel: "scan-join-panel",
  joinShow: "scan-join-show",
  joinCancel: "scan-join-cancel",
  joinCode: "scan-join-code",
  joinPath: "scan-join-path",
  joinCountdown: "scan-join-countdown",
  joinRequest: "scan-join-request",
  joinRequestWords: "scan-join-request-words",
  joinDigits: "scan-join-digits",
  joinAllow: "scan-join-allow",
  joinNotMine: "scan-join-not-mine",
  joinOutcome: "scan-join-outcome",
  navGroups: "depth-nav-groups",
  gear: "gear-button",
});

const ids = SCREEN_APPROVAL_IDS;
// The four limits' fields of a form, by the allowance key they feed.
const LIMIT_FIELDS = Object.freeze({
  rateLimitPerMinute: "rate",
  dailyJobBudget: "jobs",
  dailyCompletionTokenBudget: "tokens",
  lifetimeSeconds: "lifetime",
});
const QUIET_ZONE = 4;
const NAV_DEVICE = '[data-section="device"]';
const ANOTHER_REVIEW = "Another review is open. Finish it, then try again.";
const SET_LIMITS = "Set whole-number limits under Approve a nearby screen, then try again.";

// The rows of the review card that each mode shows.
const CARD_ROWS = Object.freeze({
  predecessor: ["renew"],
  ceremony: ["approve", "renew"],
  code: ["approve", "renew"],
  allowance: ["approve", "renew"],
});

// deps: { doc, win, invoke, element, clock, randomUUID }
export function createScreenApprovalView({ doc, win = null, invoke, element, clock, randomUUID }) {
  const now = clock?.now ?? (() => Date.now());
  const entry = element(ids.entry);
  const layer = element(ids.layer);
  let stoppedForGood = false;
  let preparing = false;
  let restoreFocus = null;
  let restoreInert = [];

  const setText = (id, words) => {
    element(id).textContent = words;
  };
  const outcome = (words) => {
    setText(ids.outcome, words);
    setText(ids.summary, words);
  };
  const limitsOf = (prefix) =>
    Object.fromEntries(Object.entries(LIMIT_FIELDS).map(([key, name]) => [key, element(`${prefix}-${name}`).value]));
  const rowOf = (id) => element(id).parentElement;

  // Whether a node is the container or inside it.
  function inside(node, container) {
    for (let at = node; at; at = at.parentElement) if (at === container) return true;
    return false;
  }

  // Whether a node is inside a hidden or inert element.
  function concealed(node) {
    for (let at = node; at; at = at.parentElement) {
      if (at.hidden === true || at.inert === true) return true;
    }
    return false;
  }

  // The review card: a modal layer over an inert page.
  function openCard({ mode, card }) {
    const words = MODES[mode];
    setText(ids.title, words.title);
    setText(ids.explanation, words.explanation);
    setText(ids.hint, words.hint);
    setText(ids.approve, words.button);
    setText(ids.label, card.label);
    setText(ids.pool, card.poolName);
    for (const [row, modes] of Object.entries(CARD_ROWS)) rowOf(ids[row]).hidden = !modes.includes(mode);
    rowOf(ids.predecessorExpiry).hidden = mode !== "renew";
    setText(ids.predecessor, mode === "renew" ? card.predecessorId : "");
    setText(ids.predecessorExpiry, mode === "renew" ? card.predecessorExpiresAt : "");
    setText(ids.ceremony, mode === "revoke" ? "" : card.ceremonyId);
    setText(ids.code, mode === "revoke" ? "" : card.code);
    setText(ids.requestExpiryName, mode === "revoke" ? "Screen expires" : "Request expires");
    setText(ids.requestExpiry, card.expiresAt);
    setText(ids.preparedUntil, card.preparedUntil);
    setText(ids.allowance, mode === "revoke" ? "" : allowanceLine(card.allowance, mode === "renew"));
    const active = doc.activeElement;
    restoreFocus = active && !inside(active, layer) ? active : null;
    restoreInert = [];
    for (const child of doc.body.children) {
      if (child === layer) continue;
      restoreInert.push([child, child.inert === true]);
      child.inert = true;
    }
    layer.hidden = false;
    element(ids.cancel).focus?.();
  }

  function closeCard(mode) {
    layer.hidden = true;
    for (const [child, inert] of restoreInert) child.inert = inert;
    restoreInert = [];
    const back = mode === "renew" ? element(ids.refresh) : restoreFocus;
    restoreFocus = null;
    if (back && !stoppedForGood) back.focus?.();
  }

  function drawList(screens) {
    const list = element(ids.list);
    list.replaceChildren(
      ...screens.map((screen) => {
        const row = doc.createElement("li");
        row.className = "screen-row";
        const label = doc.createElement("span");
        label.className = "screen-row-label";
        label.textContent = screen.label;
        const status = doc.createElement("span");
        status.className = "sub";
        status.textContent = screenStatus(screen, now());
        const actions = doc.createElement("span");
        actions.className = "actions";
        const renew = doc.createElement("button");
        renew.className = "btn quiet";
        renew.setAttribute("type", "button");
        renew.textContent = "Renew with fresh request";
        renew.disabled = screenRemoved(screen);
        renew.addEventListener("click", () => {
          if (formsOpen()) approval.selectRenewal(screen.id);
        });
        const remove = doc.createElement("button");
        remove.className = "btn quiet";
        remove.setAttribute("type", "button");
        remove.textContent = "Review removal";
        remove.disabled = screenRemoved(screen) || screenExpired(screen, now());
        remove.addEventListener("click", () => {
          if (formsOpen()) approval.prepareRevoke(screen.id);
        });
        actions.appendChild(renew);
        actions.appendChild(remove);
        row.appendChild(label);
        row.appendChild(status);
        row.appendChild(actions);
        return row;
      }),
    );
  }

  function renewalSelected(screen) {
    const form = element(ids.renewalForm);
    form.hidden = screen === null;
    if (screen === null) return;
    setText(ids.renewalSelected, `${screen.label} · ${screenStatus(screen, now())}`);
    for (const field of form.querySelectorAll("input")) field.value = "";
    element(ids.renewalRequest).focus?.();
  }

  const approval = createScreenApprovalController(
    {
      setOutcome: outcome,
      setListOutcome: (words) => setText(ids.listOutcome, words),
      showList: drawList,
      openCard,
      closeCard,
      setApproveEnabled: (on) => {
        element(ids.approve).disabled = !on;
      },
      renewalSelected,
    },
    {
      prepare: (input) => invoke("screen_approval_prepare", { input }),
      prepareRenew: (input) => invoke("screen_approval_prepare", { input }),
      prepareRevoke: (input) => invoke("screen_approval_prepare_revoke", { input }),
      confirm: (handle) => invoke("screen_approval_confirm", { handle }),
      cancel: (handle) => invoke("screen_approval_cancel", { handle }),
      list: () => invoke("screen_approval_list"),
    },
    { now, setTimeout: clock?.setTimeout, clearTimeout: clock?.clearTimeout },
  );

  // Whether a form may start something: the feature is ready, not stopped, nothing prepares,
  // nothing is held and no card shows.
  const formsOpen = () =>
    gate.ready && !stoppedForGood && !preparing && !approval.busy() && !approval.cardOpen();

  function startPrepare(run) {
    preparing = true;
    return Promise.resolve()
      .then(run)
      .finally(() => {
        preparing = false;
      });
  }

  // The join offer's scanned request goes to the approval review with the approve form's limits.
  function reviewScanned({ requestId, code }) {
    if (!formsOpen()) return ANOTHER_REVIEW;
    const allowance = readAllowance(limitsOf("screen-approval"));
    if (allowance === null) return SET_LIMITS;
    void startPrepare(() => approval.prepare({ ceremonyId: requestId, code, allowance }));
    return null;
  }

  const joinPanel = element(ids.joinPanel);
  const join = createScreenJoinOfferController(
    {
      setPanelShown: (on) => {
        joinPanel.hidden = !on;
      },
      setOutcome: (words) => setText(ids.joinOutcome, words),
      drawCode: (qr) => {
        const code = element(ids.joinCode);
        if (qr) {
          const size = qr.width + 2 * QUIET_ZONE;
          code.setAttribute("viewBox", `0 0 ${size} ${size}`);
          element(ids.joinPath).setAttribute("d", screenJoinQrPath(qr, QUIET_ZONE));
        } else {
          element(ids.joinPath).setAttribute("d", "");
        }
        // An SVG element has no hidden property of its own: the attribute hides it.
        if (qr) code.removeAttribute("hidden");
        else code.setAttribute("hidden", "");
        element(ids.joinCancel).hidden = !qr;
        element(ids.joinShow).hidden = Boolean(qr);
      },
      setCountdown: (words) => setText(ids.joinCountdown, words),
      showRequest: (words) => {
        element(ids.joinRequest).hidden = words === null;
        setText(ids.joinRequestWords, words ?? "");
        if (words === null) element(ids.joinDigits).value = "";
      },
      clearDigits: () => {
        element(ids.joinDigits).value = "";
      },
    },
    {
      show: () => invoke("screen_join_offer", { input: { action: "show" } }),
      read: (offerId) => invoke("screen_join_offer", { input: { action: "read", offerId } }),
      withdraw: (offerId) => invoke("screen_join_offer", { input: { action: "withdraw", offerId } }),
    },
    {
      review: reviewScanned,
      now,
      randomId: randomUUID,
      visible: () => doc.visibilityState !== "hidden" && joinPanel.isConnected !== false && !concealed(joinPanel),
      setInterval: clock?.setInterval,
      clearInterval: clock?.clearInterval,
    },
  );

  const gate = createAvailabilityGate(
    () => invoke("screen_approval_available"),
    (ready) => {
      entry.hidden = !ready;
      if (ready) {
        void approval.refresh();
        void join.probe();
        return;
      }
      approval.invalidateList();
      if (approval.busy() || approval.cardOpen()) approval.cancel();
      void join.leave();
    },
  );

  // Cancels an open review card or an approval under way, as the Cancel button does.
  function cancel() {
    if (approval.busy() || approval.cardOpen()) return approval.cancel();
    return undefined;
  }

  function wire() {
    element(ids.form).addEventListener("submit", (event) => {
      event.preventDefault();
      if (!formsOpen()) return;
      const input = approveInput({ requestId: element(ids.request).value, code: element(ids.digits).value, ...limitsOf("screen-approval") });
      if (input === null) {
        outcome(APPROVE_FORM_FAILED);
        return;
      }
      element(ids.digits).value = "";
      void startPrepare(() => approval.prepare(input));
    });
    element(ids.renewalForm).addEventListener("submit", (event) => {
      event.preventDefault();
      if (!formsOpen()) return;
      const fields = { requestId: element(ids.renewalRequest).value, code: element(ids.renewalDigits).value, ...limitsOf("screen-renewal") };
      const input = renewalInput(approval.selectedRenewal()?.id ?? null, fields);
      if (input === null) {
        outcome(RENEWAL_FORM_FAILED);
        return;
      }
      void startPrepare(() => approval.prepareRenew(input));
    });
    element(ids.refresh).addEventListener("click", () => {
      if (gate.ready && !stoppedForGood) void approval.refresh();
    });
    element(ids.approve).addEventListener("click", () => void approval.confirm());
    element(ids.cancel).addEventListener("click", () => void approval.cancel());
    element(ids.joinShow).addEventListener("click", () => {
      if (gate.ready && !stoppedForGood) void join.show();
    });
    element(ids.joinCancel).addEventListener("click", () => void join.withdraw());
    element(ids.joinAllow).addEventListener("click", () => join.allow(element(ids.joinDigits).value));
    element(ids.joinNotMine).addEventListener("click", () => void join.notMine());

    // The card keeps Tab between Cancel and the approve button (Cancel alone while the approve
    // button is disabled); Escape closes it. Escape while a code shows withdraws the code.
    doc.addEventListener("keydown", (event) => {
      if (event.defaultPrevented) return;
      if (!layer.hidden) {
        if (event.key === "Escape") {
          event.preventDefault();
          void approval.cancel();
        } else if (event.key === "Tab") {
          event.preventDefault();
          const stops = [element(ids.cancel), element(ids.approve)].filter((button) => !button.disabled);
          const at = stops.indexOf(doc.activeElement);
          const next = at < 0 ? 0 : (at + (event.shiftKey ? stops.length - 1 : 1)) % stops.length;
          stops[next].focus?.();
        }
        return;
      }
      if (event.key === "Escape" && join.shown()) {
        event.preventDefault();
        void join.withdraw();
      }
    });
    // The document becoming visible again asks availability anew; hidden, it withdraws a code.
    doc.addEventListener("visibilitychange", () => {
      if (doc.visibilityState === "hidden") {
        if (join.shown()) void join.withdraw("Code withdrawn: it was no longer on screen. Show a new code when ready.");
      } else {
        void gate.check();
      }
    });
    win?.addEventListener?.("pagehide", () => destroy());
  }

  function destroy() {
    approval.destroy();
    join.destroy();
  }

  wire();

  return {
    availability: () => gate.check(),
    // The daemon is not connected: not ready, and whatever was open is cancelled.
    notReady: () => {
      if (!stoppedForGood) gate.notReady();
    },
    cancel,
    stopForGood: () => {
      if (stoppedForGood) return;
      const cardWasOpen = !layer.hidden;
      const focusInside = inside(doc.activeElement, entry);
      stoppedForGood = true;
      gate.stop();
      approval.stop();
      join.stop();
      const target = cardWasOpen || focusInside
        ? element(ids.navGroups).querySelector(NAV_DEVICE)
        : element(ids.gear);
      // A target under a hidden layer or a modal one (the legal card's Quit) cannot take the
      // focus; the focus then stays where it is.
      if (target && !concealed(target)) target.focus?.();
    },
    destroy,
    approval,
    join,
    ready: () => gate.ready,
  };
}
