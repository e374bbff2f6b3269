// The apps card's launcher: the Chat tile goes to where asking starts now (the Ask field, or
// the first steps while this machine is in no pool), the Vistrel tile opens the local viewer,
// and Social and Drovemark are status tiles without a control. The typed "Watch" in the Ask
// is the same launch said in words.

export const LAUNCHER_IDS = Object.freeze({
  chat: "launcher-chat",
  chatNote: "launcher-chat-note",
  vistrel: "launcher-vistrel",
  status: "surface-apps-status",
});

export const CHAT_TARGETS = Object.freeze(["focusAsk", "focusFirstRun"]);

export const VISTREL_OPENED = "Vistrel opened for local viewing.";
export const VISTREL_DROP_HINT = "Drop a local picture or video into Vistrel.";
export const VISTREL_SPEAKER = "Vistrel";

// An Ask that begins with the word "watch" (any case, followed by white space or the end) is a
// local launch, never a question for the pool. "Watching" is an ordinary question.
export function isWatchIntent(text) {
  return /^watch(\s|$)/i.test(String(text ?? "").trim());
}

function launcherElement(doc, id) {
  const found = doc.getElementById(id);
  if (!found) throw new Error(`the launcher's element ${id} is missing`);
  return found;
}

// Wires the Chat and Vistrel tiles once. `deps` holds `chatTarget()` ("focusAsk" or
// "focusFirstRun"), `targetElement(target)`, `openVistrel()` (a promise of the sentence to
// say) and `chatNote` (the note for each target). Gives `refresh()`, which writes the Chat
// note for where Chat goes now, and `vistrelBusy()`.
export function wireLauncher(deps, doc) {
  const chat = launcherElement(doc, LAUNCHER_IDS.chat);
  const note = launcherElement(doc, LAUNCHER_IDS.chatNote);
  const vistrel = launcherElement(doc, LAUNCHER_IDS.vistrel);
  const status = launcherElement(doc, LAUNCHER_IDS.status);
  // The tile's own flag, never the Ask's: a streaming answer never makes this a dead tap.
  let busy = false;

  function refresh() {
    const words = deps.chatNote[deps.chatTarget()] ?? "";
    if (note.textContent !== words) note.textContent = words;
    return words;
  }

  chat.addEventListener("click", () => {
    const target = deps.chatTarget();
    refresh();
    const place = deps.targetElement(target);
    if (!place) return;
    place.scrollIntoView?.({ block: "center", behavior: "auto" });
    place.focus?.({ preventScroll: true });
  });

  vistrel.addEventListener("click", async () => {
    if (busy) return;
    busy = true;
    vistrel.setAttribute("aria-busy", "true");
    try {
      status.textContent = await deps.openVistrel();
    } finally {
      busy = false;
      vistrel.removeAttribute("aria-busy");
    }
  });

  refresh();
  return { refresh, vistrelBusy: () => busy };
}
