// The Social section of Depth: the open button, the Space shortcuts kept in this window's
// memory, and the caption shown while the controls are hidden. The logic and words come from
// social-spaces.js; the page never shows an address, an identifier or a code word.

import {
  addShortcut,
  createOneAsk,
  entryRequest,
  removeShortcut,
  SOCIAL_CONTROLS_HIDDEN,
  SOCIAL_WORDS,
  socialOpenWords,
  spaceRequest,
} from "./social-spaces.js";
import { appendAll, button, make } from "../common/view-dom.js";

export const SOCIAL_IDS = Object.freeze({
  caption: "social-caption",
  controls: "social-controls",
  open: "social-open",
  outcome: "social-outcome",
  link: "social-link",
  name: "social-name",
  add: "social-add",
  clear: "social-clear",
  rows: "social-rows",
});

const ids = SOCIAL_IDS;

// deps: { invoke, element, doc, hidden = SOCIAL_CONTROLS_HIDDEN }
export function createSocialSpacesView(deps) {
  const { invoke, element, doc } = deps;
  const hidden = deps.hidden ?? SOCIAL_CONTROLS_HIDDEN;
  const oneAsk = createOneAsk();
  let shortcuts = [];

  const say = (words) => {
    element(ids.outcome).textContent = words;
  };

  async function ask(payload) {
    await oneAsk.run(async () => {
      say(SOCIAL_WORDS.asking);
      try {
        say(socialOpenWords(await invoke("social_open", payload)));
      } catch {
        say(socialOpenWords(undefined));
      }
    });
  }

  function showClear() {
    element(ids.clear).hidden = element(ids.link).value === "" && element(ids.name).value === "";
  }

  function drawRows() {
    if (shortcuts.length === 0) {
      element(ids.rows).replaceChildren(make(doc, "li", "sub", SOCIAL_WORDS.none));
      return;
    }
    element(ids.rows).replaceChildren(
      ...shortcuts.map((s, index) => {
        const row = make(doc, "li", "node-row");
        row.appendChild(make(doc, "span", "node-name", s.name));
        const open = button(doc, "Open", () => ask(spaceRequest(s.spaceId)));
        open.setAttribute("aria-label", `Open ${s.name}`);
        open.setAttribute("data-open", "");
        const remove = button(doc, "Remove", () => removeAt(index));
        remove.setAttribute("aria-label", `Remove ${s.name}`);
        appendAll(row, open, remove);
        return row;
      }),
    );
  }

  function removeAt(index) {
    const result = removeShortcut(shortcuts, index);
    shortcuts = result.shortcuts;
    drawRows();
    say(result.words);
    const opens = element(ids.rows).querySelectorAll("[data-open]");
    if (result.focus !== null && opens[result.focus]) opens[result.focus].focus?.();
    else element(ids.link).focus?.();
  }

  function add() {
    const result = addShortcut(shortcuts, element(ids.link).value, element(ids.name).value);
    shortcuts = result.shortcuts;
    say(result.words);
    if (result.clearLink) element(ids.link).value = "";
    if (result.clearBoth) {
      element(ids.link).value = "";
      element(ids.name).value = "";
      element(ids.link).focus?.();
    }
    drawRows();
    showClear();
  }

  function wire() {
    for (const id of [ids.link, ids.name]) {
      const field = element(id);
      field.addEventListener("input", showClear);
      field.addEventListener("keydown", (event) => {
        if (event.key === "Escape" && field.value !== "") {
          field.value = "";
          event.preventDefault?.();
          event.stopPropagation?.();
          showClear();
        }
      });
    }
    element(ids.open).addEventListener("click", () => ask(entryRequest()));
    element(ids.add).addEventListener("click", add);
    element(ids.clear).addEventListener("click", () => {
      element(ids.link).value = "";
      element(ids.name).value = "";
      showClear();
      element(ids.link).focus?.();
    });
    element(ids.controls).hidden = hidden;
    element(ids.caption).hidden = !hidden;
    drawRows();
    showClear();
  }

  return { wire, ask, add, shortcuts: () => shortcuts, busy: () => oneAsk.busy() };
}
