// The Tools panel in Depth › Agents: drawn from the daemon's tool view each time a status
// answer is taken, with the card, consent and grant road of tools-door.js and consent-card.js.
// The page holds one pending grant between "Read the card" and Allow or Cancel.

import { allowUnderCard, answerWords, cardOf, errorWords, sha256Hex } from "./consent-card.js";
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
import { fillSelect } from "./view-dom.js";

// deps: { invoke, element, lastStatus, bots, refreshStatus, digest? }
export function createToolsDoorView({ invoke, element, lastStatus, bots, refreshStatus, digest = sha256Hex }) {
  let pending = null;
  const say = (words) => {
    element("tools-outcome").textContent = words;
  };

  function fill(id, options) {
    const select = element(id);
    fillSelect(select.ownerDocument, select, options);
  }

  function lines(id, items, button) {
    const list = element(id);
    const doc = list.ownerDocument;
    list.replaceChildren(
      ...items.map((item) => {
        const row = doc.createElement("li");
        const text = doc.createElement("span");
        text.textContent = item.text;
        row.append(text);
        if (button) {
          const b = doc.createElement("button");
          b.type = "button";
          b.className = "btn quiet";
          b.textContent = button.label;
          b.addEventListener("click", () => button.act(item.value));
          row.append(" ", b);
        }
        return row;
      }),
    );
  }

  function render(status = lastStatus()) {
    const view = status && typeof status === "object" ? status.tools : undefined;
    element("tools-door").textContent = doorLine(view);
    element("tools-machine").textContent = machineLine(view);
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

  async function step(run) {
    try {
      await run();
    } catch (error) {
      say(errorWords(error));
    }
  }

  const hideBox = () => {
    element("tools-consent").hidden = true;
  };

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
      const answer = await invoke("tools_card", { toolName, callerKind: caller.kind, callerId: caller.id });
      const card = cardOf(answer);
      if (!card) return say(answerWords(answer));
      element("tools-card-text").textContent = card.text;
      pending = { toolName, callerKind: caller.kind, callerId: caller.id, cardSha256: card.sha256 };
      element("tools-consent").hidden = false;
      say("");
    });

  const allow = () =>
    step(async () => {
      const grant = pending;
      pending = null;
      hideBox();
      if (!grant) return;
      const result = await allowUnderCard({
        shownText: element("tools-card-text").textContent,
        expectedSha256: grant.cardSha256,
        record: () => invoke("tool_consent_accept", grant),
        send: () => invoke("tools_grant", grant),
        digest,
      });
      if (result.answer !== undefined) {
        say(grantOutcome(result.answer));
        refreshStatus();
      } else {
        say(result.words);
      }
    });

  const cancel = () => {
    pending = null;
    hideBox();
  };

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
    element("tools-cancel").addEventListener("click", cancel);
  }

  return { render, wire, pending: () => pending };
}
