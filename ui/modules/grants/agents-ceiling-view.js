// The Agents section's "What it may do" panel: an agent's ceiling card as the daemon renders
// it, one box per family and the one press. A box is ticked only by a daemon answer; a raise
// is sent only after the card as drawn on the page digests to the card's own digest.

import {
  CEILING_FAMILIES,
  CEILING_MISMATCH,
  CEILING_READING,
  NO_ANSWER,
  ceilingCardOf,
  ceilingOutcome,
  ceilingViewOf,
  familyStates,
  refusalWords,
} from "./agents.js";

export const CEILING_IDS = Object.freeze({
  panel: "crews-ceiling-panel",
  heading: "crews-ceiling-heading",
  card: "crews-ceiling-card",
  press: "crews-ceiling-press",
  done: "crews-ceiling-done",
  outcome: "crews-ceiling-outcome",
  rooms: "crews-ceiling-rooms",
  pool: "crews-ceiling-pool",
  tools: "crews-ceiling-tools",
  storage: "crews-ceiling-storage",
  spend: "crews-ceiling-spend",
});

const ids = CEILING_IDS;

async function browserSha256Hex(text) {
  const digest = await globalThis.crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

// deps: { invoke, element, closeOthers: () => void, afterSet: () => void (reads the lists),
//         focusAfter: (instanceId) => void, sha256Hex?: (text) => Promise<string> }
// Gives { wire, open(view), close(), isOpen(), instanceId() }.
export function createAgentsCeilingView(deps) {
  const { invoke, element } = deps;
  const sha256Hex = deps.sha256Hex ?? browserSha256Hex;
  // The open instance and the view its boxes were last written from, the card read for it,
  // the busy flag, and a counter that tells a later opening (or a close) from this one.
  let open = null;
  let opening = 0;
  let reading = 0;

  const box = (family) => element(ids[family]);
  const say = (words) => {
    element(ids.outcome).textContent = words;
  };

  function writeBoxes() {
    const states = familyStates(open?.view?.families);
    for (const family of CEILING_FAMILIES) box(family).checked = states[family] === "allowed";
  }

  // While a set is out nothing moves; without a card only an allowed family may be turned off.
  function lock() {
    const states = familyStates(open?.view?.families);
    for (const family of CEILING_FAMILIES) {
      box(family).disabled = !open || open.busy || (!open.card && states[family] !== "allowed");
    }
    element(ids.press).disabled = !open || open.busy || !open.card;
  }

  function showCard() {
    element(ids.card).textContent = open?.card ? open.card.text : "";
    element(ids.press).hidden = !open?.card?.pressOffered;
    lock();
  }

  async function readCard({ clearOutcome = false } = {}) {
    if (!open) return;
    const mine = opening;
    const read = ++reading;
    const instanceId = open.instanceId;
    open.card = null;
    showCard();
    let answer;
    let rejected = false;
    try {
      answer = await invoke("crews_ceiling_card", { instanceId });
    } catch {
      rejected = true;
    }
    if (!open || mine !== opening || read !== reading) return;
    const card = rejected ? null : ceilingCardOf(answer, instanceId);
    open.card = card;
    showCard();
    if (!card) say(rejected ? NO_ANSWER : refusalWords(answer));
    else if (clearOutcome) say("");
  }

  function openFor(view, opener = null) {
    deps.closeOthers?.();
    opening += 1;
    open = { instanceId: view.instanceId, view, card: null, busy: false, opener };
    element(ids.card).textContent = "";
    element(ids.press).hidden = true;
    writeBoxes();
    say(CEILING_READING);
    element(ids.panel).hidden = false;
    lock();
    // The focus goes to the panel's heading, so the card and the boxes follow it.
    const heading = element(ids.heading);
    heading.tabIndex = -1;
    heading.focus?.();
    return readCard({ clearOutcome: true });
  }

  function close({ focus = true } = {}) {
    if (!open) return;
    const instanceId = open.instanceId;
    opening += 1;
    open = null;
    element(ids.card).textContent = "";
    element(ids.press).hidden = true;
    element(ids.panel).hidden = true;
    if (focus) deps.focusAfter?.(instanceId);
  }

  // One asked change: the five states as the daemon last gave them with the change made.
  async function change(asked, { raise, press }) {
    if (!open || open.busy || (raise && !open.card)) {
      writeBoxes();
      lock();
      return;
    }
    const mine = opening;
    const here = open;
    here.busy = true;
    lock();
    if (raise) {
      let drawn = null;
      try {
        drawn = `sha256:${await sha256Hex(element(ids.card).textContent)}`;
      } catch {
        drawn = null;
      }
      if (mine !== opening) return;
      if (drawn === null || drawn !== here.card?.sha256) {
        here.busy = false;
        writeBoxes();
        say(CEILING_MISMATCH);
        await readCard();
        return;
      }
    }
    let answer;
    let rejected = false;
    try {
      answer = await invoke("crews_ceiling_set", {
        instanceId: here.instanceId,
        sha256: raise ? here.card.sha256 : null,
        families: asked,
      });
    } catch {
      rejected = true;
    }
    if (mine !== opening) return;
    here.busy = false;
    const view = rejected ? null : ceilingViewOf(answer);
    if (!view) {
      writeBoxes();
      say(rejected ? NO_ANSWER : refusalWords(answer));
    } else {
      here.view = view;
      writeBoxes();
      say(ceilingOutcome(view.families, press));
    }
    lock();
    // A card's digest raises once: read it again, and the lists with it.
    deps.afterSet?.();
    await readCard();
  }

  function onBox(family) {
    if (!open) {
      writeBoxes();
      return;
    }
    const raise = box(family).checked;
    const asked = familyStates(open.view?.families);
    asked[family] = raise ? "allowed" : "off";
    return change(asked, { raise, press: false });
  }

  function onPress() {
    if (!open?.card?.pressOffered) return;
    const asked = Object.fromEntries(CEILING_FAMILIES.map((f) => [f, "allowed"]));
    return change(asked, { raise: true, press: true });
  }

  function wire() {
    for (const family of CEILING_FAMILIES) box(family).addEventListener("change", () => onBox(family));
    element(ids.press).addEventListener("click", onPress);
    element(ids.done).addEventListener("click", () => close());
    element(ids.panel).addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      close();
    });
  }

  return {
    wire,
    open: openFor,
    close,
    isOpen: () => open !== null,
    instanceId: () => open?.instanceId ?? null,
  };
}
