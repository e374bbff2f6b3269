// The Credits section of Depth: the credits line and one row per node balance, read from the
// hub at start and every 30 s. The words come from credits.js; this module only calls
// and writes text.

import { creditsRefusalView, creditsView } from "./credits.js";
import { hubMachineName, viewElsewhere } from "./roster.js";
import { emptyListRow } from "./empty-rows.js";

export const CREDITS_PANEL_IDS = Object.freeze({
  sub: "credits-sub",
  rows: "credits-rows",
});

const ids = CREDITS_PANEL_IDS;

export function createCreditsView({ doc, invoke, element, setText, lastIdentity }) {
  let generation = 0;
  // The body of the last credits answer with status 200, for the panels that read it.
  let lastCredits = null;

  function span(className, text) {
    const item = doc.createElement("span");
    item.className = className;
    item.textContent = text;
    return item;
  }

  function draw(view) {
    setText(ids.sub, view.line);
    if (view.rows === null) return;
    const items = view.rows.map((row) => {
      const item = doc.createElement("li");
      item.className = "node-row";
      item.appendChild(span("node-light node-light-live", ""));
      item.appendChild(span("node-name", row.name));
      item.appendChild(span("sub", row.line));
      return item;
    });
    if (view.placeholder !== null) items.push(emptyListRow(view.placeholder, doc));
    element(ids.rows).replaceChildren(...items);
  }

  // Reads the credits and redraws; never throws. A read overtaken by a newer one is dropped.
  async function refreshCredits() {
    generation += 1;
    const mine = generation;
    let view;
    try {
      const answer = await invoke("hub_credits");
      if (mine !== generation) return;
      if (answer?.httpStatus === 200) lastCredits = answer.body;
      view = creditsView(answer);
    } catch (error) {
      if (mine !== generation) return;
      const hub = hubMachineName(lastIdentity()?.config?.hubUrl);
      view = creditsRefusalView(error, viewElsewhere(hub));
    }
    draw(view);
  }

  return { refreshCredits, lastCredits: () => lastCredits };
}
