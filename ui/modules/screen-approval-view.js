// The screen-approval layer on the page: the availability gate over the entry in Depth ›
// This device, the review card (a modal layer) and the scan-to-join panel, drawn for the
// controllers of screen-approval.js. In this build availability answers false, so the entry
// stays hidden and nothing but the availability is ever asked.

import {
  allowanceLine,
  approveInput,
  createAvailabilityGate,
  createScreenApprovalController,
  createScreenJoinOfferController,
  screenStatus,
} from "./screen-approval.js";

// deps: { invoke, element, now }
export function createScreenApprovalView({ invoke, element, now = () => Date.now() }) {
  const entry = element("screen-approval-entry");
  const layer = element("screen-approval-layer");
  const outcome = (words) => {
    element("screen-approval-outcome").textContent = words;
    element("screen-approval-summary").textContent = words;
  };

  const approval = createScreenApprovalController(
    {
      setOutcome: outcome,
      setListOutcome: (words) => {
        element("screen-approval-list-outcome").textContent = words;
      },
      showList: (screens) => {
        const list = element("screen-approval-list");
        const doc = list.ownerDocument;
        list.replaceChildren(
          ...screens.map((s) => {
            const row = doc.createElement("li");
            row.textContent = `${s.label} · ${screenStatus(s, now())}`;
            return row;
          }),
        );
      },
      openCard: (card) => {
        element("screen-approval-label").textContent = card.label;
        element("screen-approval-pool").textContent = card.poolName;
        element("screen-approval-allowance").textContent = allowanceLine(card.allowance);
        layer.hidden = false;
      },
      closeCard: () => {
        layer.hidden = true;
      },
      setApproveEnabled: (on) => {
        element("screen-approval-approve").disabled = !on;
      },
    },
    {
      prepare: (input) => invoke("screen_approval_prepare", { input }),
      confirm: (handle) => invoke("screen_approval_confirm", { handle }),
      cancel: (handle) => invoke("screen_approval_cancel", { handle }),
      list: () => invoke("screen_approval_list"),
    },
    { now },
  );

  const join = createScreenJoinOfferController(
    {
      setPanelShown: (on) => {
        element("scan-join-panel").hidden = !on;
      },
      setOutcome: (words) => {
        element("scan-join-outcome").textContent = words;
      },
      drawCode: () => {},
    },
    {
      show: () => invoke("screen_join_offer", { input: { action: "show" } }),
      read: (offerId) => invoke("screen_join_offer", { input: { action: "read", offerId } }),
      withdraw: (offerId) => invoke("screen_join_offer", { input: { action: "withdraw", offerId } }),
    },
    { now },
  );

  const gate = createAvailabilityGate(
    () => invoke("screen_approval_available"),
    (ready) => {
      entry.hidden = !ready;
      if (ready) {
        approval.refresh();
        join.probe();
      } else {
        approval.invalidateList();
        if (approval.busy()) approval.cancel();
      }
    },
  );

  element("screen-approval-form").addEventListener("submit", (event) => {
    event.preventDefault();
    if (entry.hidden || approval.busy()) return;
    const field = (id) => element(id).value;
    const input = approveInput({
      requestId: field("screen-approval-request"),
      code: field("screen-approval-digits"),
      rateLimitPerMinute: field("screen-approval-rate"),
      dailyJobBudget: field("screen-approval-jobs"),
      dailyCompletionTokenBudget: field("screen-approval-tokens"),
      lifetimeSeconds: field("screen-approval-lifetime"),
    });
    if (!input) return outcome("Enter a request ID, six digits and bounded whole-number limits.");
    element("screen-approval-digits").value = "";
    approval.prepare(input);
  });
  element("screen-approval-approve").addEventListener("click", () => approval.confirm());
  element("screen-approval-cancel").addEventListener("click", () => approval.cancel());
  element("scan-join-show").addEventListener("click", () => join.show());

  return {
    availability: () => gate.check(),
    notReady: () => gate.notReady(),
    cancel: () => (approval.busy() ? approval.cancel() : undefined),
    stopForGood: () => {
      gate.stop();
      approval.stop();
      join.stop();
    },
    destroy: () => {
      approval.destroy();
      join.destroy();
    },
  };
}
