// The Tools panel in Depth › Agents: drawn from the daemon's tool view each time a status
// answer is taken, with the card, consent and grant road of tools-door.js and consent-card.js.
// The page holds one pending grant between "Read the card" and Allow or Cancel.

import { createConsentRoadView } from "./consent-road-view.js";
import {
  CHOOSE_FIRST,
  activeGrants,
  callerOptions,
  doorLine,
  grantLine,
  grantOutcome,
  killOutcome,
  labelOutcome,
  machineLine,
  offerLine,
  revokeOutcome,
  runningCalls,
  runningLine,
  splitCaller,
  toolOptions,
} from "./tools-door.js";
import { button, fillSelect, syncChildren, writeText } from "../common/view-dom.js";

// deps: { invoke, element, lastStatus, bots, refreshStatus, digest? }
export function createToolsDoorView({ invoke, element, lastStatus, bots, refreshStatus, digest }) {
  const road = createConsentRoadView({
    element,
    outcome: "tools-outcome",
    box: "tools-consent",
    cardText: "tools-card-text",
    digest,
  });
  const { say, step } = road;

  function fill(id, options) {
    const select = element(id);
    fillSelect(select.ownerDocument, select, options);
  }

  function lines(id, items, action) {
    const list = element(id);
    const doc = list.ownerDocument;
    syncChildren(list, items, (item) => JSON.stringify([item.text, item.value ?? null]), (item) => {
      const row = doc.createElement("li");
      const text = doc.createElement("span");
      text.textContent = item.text;
      row.append(text);
      if (action) row.append(" ", button(doc, action.label, () => action.act(item.value)));
      return row;
    });
  }

  function render(status = lastStatus()) {
    const view = status && typeof status === "object" ? status.tools : undefined;
    writeText(element("tools-door"), doorLine(view));
    writeText(element("tools-machine"), machineLine(view));
    lines("tools-offers", (view?.offers ?? []).map((o) => ({ text: offerLine(o) })));
    fill("tools-tool", toolOptions(view));
    fill("tools-caller", callerOptions(status?.nodeId, bots()));
    lines("tools-grants", activeGrants(view).map((g) => ({ text: grantLine(g, bots()), value: g.grantId })), {
      label: "Revoke",
      act: revoke,
    });
    lines("tools-running", runningCalls(view).map((c) => ({ text: runningLine(c), value: c.callId })), {
      label: "Kill",
      act: kill,
    });
  }

  const setLabel = () =>
    step(async () => {
      const label = element("tools-label").value.trim();
      say(labelOutcome(await invoke("tools_set_label", { label }), label));
      refreshStatus();
    });

  const readCard = () =>
    step(async () => {
      const toolName = element("tools-tool").value;
      const caller = splitCaller(element("tools-caller").value);
      if (!toolName || !caller) return say(CHOOSE_FIRST);
      const request = { toolName, callerKind: caller.kind, callerId: caller.id };
      road.offer(await invoke("tools_card", request), request);
    });

  const allow = () =>
    step(async () => {
      const result = await road.allow({
        record: (grant) => invoke("tool_consent_accept", grant),
        send: (grant) => invoke("tools_grant", grant),
      });
      if (result === null) return;
      if (result.answer !== undefined) {
        say(grantOutcome(result.answer));
        refreshStatus();
      } else {
        say(result.words);
      }
    });

  const revoke = (grantId) =>
    step(async () => {
      say(revokeOutcome(await invoke("tools_revoke", { grantId })));
      refreshStatus();
    });

  const kill = (callId) =>
    step(async () => {
      say(killOutcome(await invoke("tools_kill", { callId })));
      refreshStatus();
    });

  function wire() {
    element("tools-label-button").addEventListener("click", setLabel);
    element("tools-read-card").addEventListener("click", readCard);
    element("tools-allow").addEventListener("click", allow);
    element("tools-cancel").addEventListener("click", road.cancel);
  }

  return { render, wire, pending: road.pending };
}
