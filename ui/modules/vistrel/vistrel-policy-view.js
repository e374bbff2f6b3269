// The viewing-permissions block of Depth › Vistrel: reads the saved policy, keeps an editable
// draft, previews the permission card, saves an acknowledged card, and shows the daemon's
// observation of the four consents while the Vistrel connection is confirmed and the section
// is on screen. A damaged record offers the all-off recovery panel. Words and checks come from
// vistrel-policy.js.
//
// Every answer is applied only while the review generation it was asked under still holds,
// and only the latest request clears busy; capabilities answers have their own guards.

import {
  AUDIENCE_CHOICES,
  POLICY_IDS as ids,
  WORDS,
  capabilityErrorCode,
  capabilityFailureMessage,
  capabilityRows,
  commitFollowUp,
  controlStates,
  copyChoices,
  decodeVistrelCapabilities,
  errorCode,
  formatCredits,
  generatorRowText,
  mediaRowText,
  parseCredits,
  poolRowText,
  savedRows,
} from "./vistrel-policy.js";

// `deps`: `invoke(command, payload)`, the document `doc`, the window `win` (for pagehide;
// optional) and `setRecoveryEligible(eligible)`, which offers or withdraws the all-off recovery
// panel. The first read is the caller's: `refresh()`.
export function createVistrelPolicyView({ invoke, doc, win = null, setRecoveryEligible }) {
  const lookup = (id) => {
    const found = doc.getElementById(id);
    if (!found) throw new Error(`missing element ${id}`);
    return found;
  };
  const el = {};
  for (const key of [
    "savedRows", "editor", "microphone", "ceiling", "audience", "mediaRows", "poolRows",
    "generatorRows", "preview", "reload", "card", "cardText", "acknowledge", "save",
    "capabilitiesStatus", "capabilities",
  ]) {
    el[key] = lookup(ids[key]);
  }
  // Looked up when first written.
  const outcome = (text) => {
    lookup(ids.outcome).textContent = text;
  };
  const ceilingError = (text) => {
    lookup(ids.ceilingError).textContent = text;
  };

  const s = {
    view: null,
    draft: null,
    preview: null,
    acknowledged: false,
    busy: false,
    committing: false,
    generation: 0,
    serial: 0,
    ceilingText: "",
    ceilingValid: false,
    snapshot: null,
    capsStatus: WORDS.untilConnected,
    capsInFlight: false,
    capsPending: false,
    capsGeneration: 0,
    capsSerial: 0,
    confirmed: false,
    disposed: false,
  };

  function row(label, value) {
    const line = doc.createElement("div");
    line.className = "row";
    if (label !== null) {
      const k = doc.createElement("span");
      k.className = "k";
      k.textContent = label;
      line.appendChild(k);
    }
    const v = doc.createElement("span");
    v.className = "v";
    v.textContent = value;
    line.appendChild(v);
    return line;
  }

  function removableRow(text, onRemove) {
    const line = row(null, text);
    const remove = doc.createElement("button");
    remove.setAttribute("type", "button");
    remove.className = "btn quiet";
    remove.textContent = "Remove";
    remove.disabled = s.committing;
    remove.addEventListener("click", onRemove);
    line.appendChild(remove);
    return line;
  }

  function renderCapabilities() {
    el.capabilitiesStatus.textContent = s.capsStatus;
    el.capabilities.replaceChildren(...capabilityRows(s.snapshot).map(([k, v]) => row(k, v)));
  }

  function render() {
    const c = controlStates(s);
    el.editor.hidden = c.editorHidden;
    el.microphone.checked = s.draft ? s.draft.microphoneAllowed : false;
    el.ceiling.value = s.draft ? s.ceilingText : "";
    el.savedRows.replaceChildren(...savedRows(s.view).map(([k, v]) => row(k, v)));
    renderCapabilities();
    if (s.draft) {
      el.audience.replaceChildren(
        ...AUDIENCE_CHOICES.map((choice) => {
          const label = doc.createElement("label");
          label.className = "field";
          const radio = doc.createElement("input");
          radio.setAttribute("type", "radio");
          radio.setAttribute("name", "vistrel-room-audience");
          radio.setAttribute("value", choice.kind);
          radio.checked = s.draft.roomAudience.kind === choice.kind;
          radio.disabled = choice.kind === "friendPools" ? c.friendPoolsDisabled : c.editingDisabled;
          radio.addEventListener("change", () => {
            if (radio.checked) chooseAudience(choice.kind);
          });
          const text = doc.createElement("span");
          text.textContent = choice.text;
          label.appendChild(radio);
          label.appendChild(text);
          return label;
        }),
      );
      const grants = s.draft.mediaDestinationGrants;
      el.mediaRows.replaceChildren(
        ...(grants.length === 0
          ? [row(null, WORDS.noDestinations)]
          : grants.map((g, i) => removableRow(mediaRowText(g), () => edit((d) => d.mediaDestinationGrants.splice(i, 1))))),
      );
      const pools = s.draft.roomAudience.kind === "friendPools" ? s.draft.roomAudience.pools : [];
      el.poolRows.replaceChildren(
        ...(pools.length === 0
          ? [row(null, WORDS.noFriends)]
          : pools.map((p, i) => removableRow(poolRowText(p), () => edit((d) => removePool(d, i))))),
      );
      const generators = s.draft.generatorAllowlist;
      el.generatorRows.replaceChildren(
        ...(generators.length === 0
          ? [row(null, WORDS.noGenerators)]
          : generators.map((g, i) => removableRow(generatorRowText(g), () => edit((d) => d.generatorAllowlist.splice(i, 1))))),
      );
    } else {
      el.audience.replaceChildren();
      el.mediaRows.replaceChildren();
      el.poolRows.replaceChildren();
      el.generatorRows.replaceChildren();
    }
    el.microphone.disabled = c.editingDisabled;
    el.ceiling.disabled = c.editingDisabled;
    el.preview.disabled = c.previewDisabled;
    el.save.disabled = c.saveDisabled;
    el.reload.disabled = c.reloadDisabled;
    el.acknowledge.disabled = c.acknowledgeDisabled;
  }

  function removePool(draft, index) {
    draft.roomAudience.pools.splice(index, 1);
    if (draft.roomAudience.pools.length === 0) draft.roomAudience = { kind: "nobody" };
  }

  function invalidateReview() {
    s.generation += 1;
    s.preview = null;
    s.acknowledged = false;
    el.acknowledge.checked = false;
    el.card.hidden = true;
    el.cardText.textContent = "";
  }

  function edit(change) {
    if (!s.draft || s.committing) return;
    const draft = copyChoices(s.draft);
    change(draft);
    s.draft = draft;
    invalidateReview();
    render();
  }

  function chooseAudience(kind) {
    edit((d) => {
      if (kind === "friendPools" && d.roomAudience.kind === "friendPools") return;
      d.roomAudience = kind === "friendPools" ? { kind, pools: [] } : { kind };
    });
  }

  function takeView(view) {
    s.view = view;
    s.draft = copyChoices(view.configured);
    s.ceilingText = formatCredits(s.draft.dailyGenerationMicroCredits);
    s.ceilingValid = true;
    ceilingError("");
  }

  // --- The daemon's observation of the consents.

  function sectionVisible() {
    if (s.disposed || doc.hidden) return false;
    const section = doc.querySelector('.depth-section[data-section="vistrel"]');
    if (!section || section.hidden) return false;
    const root = doc.getElementById("depth") ?? doc.body;
    return !(root && root.hidden);
  }

  function clearCapabilities(text) {
    s.capsGeneration += 1;
    s.snapshot = null;
    s.capsPending = false;
    s.capsStatus = text;
    renderCapabilities();
  }

  function connectionWords() {
    return s.confirmed ? WORDS.checking : WORDS.noObservation;
  }

  async function refreshCapabilities() {
    if (!s.confirmed || !sectionVisible()) return;
    if (s.committing || s.capsInFlight) {
      s.capsPending = true;
      return;
    }
    s.capsInFlight = true;
    s.capsPending = false;
    s.snapshot = null;
    const generation = s.capsGeneration;
    const serial = ++s.capsSerial;
    s.capsStatus = WORDS.checking;
    renderCapabilities();
    const current = () =>
      generation === s.capsGeneration && serial === s.capsSerial && s.confirmed && sectionVisible();
    try {
      const answer = await invoke("vistrel_capabilities");
      if (current()) {
        const decoded = decodeVistrelCapabilities(answer);
        if (!decoded) clearCapabilities(WORDS.invalidObservation);
        else {
          s.snapshot = decoded;
          s.capsStatus = decoded.policyState === "missing" ? WORDS.observedMissing : WORDS.observedConfigured;
          renderCapabilities();
        }
      }
    } catch (reason) {
      if (generation === s.capsGeneration && serial === s.capsSerial) {
        clearCapabilities(capabilityFailureMessage(capabilityErrorCode(reason)));
      }
    } finally {
      if (serial === s.capsSerial) {
        s.capsInFlight = false;
        if (s.capsPending) refreshCapabilities();
      }
    }
  }

  // --- Read, preview, commit.

  async function read() {
    setRecoveryEligible(false);
    invalidateReview();
    clearCapabilities(connectionWords());
    const generation = s.generation;
    const serial = ++s.serial;
    s.busy = true;
    s.view = null;
    s.draft = null;
    s.ceilingText = "";
    s.ceilingValid = false;
    outcome(WORDS.reading);
    render();
    try {
      const view = await invoke("vistrel_policy_read");
      if (generation !== s.generation) return;
      if (view === null || typeof view !== "object" || view.configured === null || typeof view.configured !== "object") {
        throw new Error("vistrel_policy_unavailable");
      }
      takeView(view);
      outcome(view.state === "missing" ? WORDS.missing : WORDS.loaded);
      refreshCapabilities();
    } catch (reason) {
      if (generation !== s.generation) return;
      clearCapabilities(WORDS.untilReadable);
      const code = errorCode(reason);
      if (code === "vistrel_policy_invalid") setRecoveryEligible(true);
      outcome(WORDS.untrusted(code));
    } finally {
      if (serial === s.serial) {
        s.busy = false;
        render();
      }
    }
  }

  async function makePreview() {
    if (!s.view || !s.draft) return;
    const ceiling = parseCredits(s.ceilingText);
    if (ceiling === null) {
      outcome(WORDS.reviewCeiling);
      return;
    }
    if (s.draft.roomAudience.kind === "friendPools" && s.draft.roomAudience.pools.length === 0) {
      outcome(WORDS.selectPool);
      return;
    }
    s.draft = { ...copyChoices(s.draft), dailyGenerationMicroCredits: ceiling };
    invalidateReview();
    const generation = s.generation;
    const serial = ++s.serial;
    s.busy = true;
    render();
    outcome(WORDS.preparing);
    try {
      const preview = await invoke("vistrel_policy_preview", {
        expected: { revision: s.view.version.revision, fileSha256: s.view.version.fileSha256 },
        proposed: copyChoices(s.draft),
      });
      if (generation !== s.generation) return;
      s.preview = preview;
      s.draft = copyChoices(preview.configured);
      s.ceilingText = formatCredits(s.draft.dailyGenerationMicroCredits);
      s.ceilingValid = true;
      ceilingError("");
      el.cardText.textContent = preview.card.rendered;
      el.card.hidden = false;
      outcome(WORDS.reviewCard);
    } catch (reason) {
      if (generation !== s.generation) return;
      outcome(WORDS.previewRefused(errorCode(reason)));
    } finally {
      if (serial === s.serial) {
        s.busy = false;
        render();
      }
    }
  }

  async function commit() {
    if (!s.view || !s.preview || !s.draft || !s.acknowledged) return;
    clearCapabilities(connectionWords());
    const generation = s.generation;
    const serial = ++s.serial;
    const preview = s.preview;
    s.committing = true;
    s.busy = true;
    render();
    outcome(WORDS.saving);
    let saved = false;
    try {
      const view = await invoke("vistrel_policy_commit", {
        expected: { revision: preview.version.revision, fileSha256: preview.version.fileSha256 },
        proposed: copyChoices(preview.configured),
        cardSha256: preview.card.sha256,
        acknowledged: true,
      });
      if (generation !== s.generation) return;
      if (view === null || typeof view !== "object" || view.configured === null || typeof view.configured !== "object") {
        throw new Error("vistrel_policy_unavailable");
      }
      takeView(view);
      invalidateReview();
      outcome(WORDS.saved);
      saved = true;
    } catch (reason) {
      if (generation !== s.generation) return;
      const code = errorCode(reason);
      invalidateReview();
      s.view = null;
      s.draft = null;
      s.ceilingText = "";
      s.ceilingValid = false;
      clearCapabilities(WORDS.untilReloaded);
      outcome(WORDS.saveRefused(code, commitFollowUp(code)));
    } finally {
      if (serial === s.serial) {
        s.committing = false;
        s.busy = false;
        render();
        if (saved) {
          clearCapabilities(connectionWords());
          refreshCapabilities();
        }
      }
    }
  }

  // --- Wiring.

  el.microphone.addEventListener("change", () => {
    const on = el.microphone.checked;
    edit((d) => {
      d.microphoneAllowed = on;
    });
  });
  el.ceiling.addEventListener("input", () => {
    if (!s.draft || s.committing) return;
    s.ceilingText = el.ceiling.value;
    const micro = parseCredits(s.ceilingText);
    if (micro === null) {
      ceilingError(WORDS.ceilingError);
      s.ceilingValid = false;
      invalidateReview();
      render();
      return;
    }
    ceilingError("");
    s.ceilingValid = true;
    edit((d) => {
      d.dailyGenerationMicroCredits = micro;
    });
  });
  el.preview.addEventListener("click", () => makePreview());
  el.save.addEventListener("click", () => commit());
  el.reload.addEventListener("click", () => read());
  el.acknowledge.addEventListener("change", () => {
    s.acknowledged = el.acknowledge.checked && s.preview !== null;
    render();
  });

  const onVisibility = () => {
    if (s.disposed) return;
    if (sectionVisible()) refreshCapabilities();
    else clearCapabilities(WORDS.hidden);
  };
  let observer = null;
  const section = doc.querySelector('.depth-section[data-section="vistrel"]');
  if (section && typeof globalThis.MutationObserver === "function") {
    observer = new globalThis.MutationObserver(onVisibility);
    observer.observe(section, { attributes: true, attributeFilter: ["hidden"] });
    const root = doc.getElementById("depth");
    if (root) observer.observe(root, { attributes: true, attributeFilter: ["hidden"] });
  }
  doc.addEventListener?.("visibilitychange", onVisibility);

  function dispose() {
    if (s.disposed) return;
    s.disposed = true;
    s.capsGeneration += 1;
    s.capsSerial += 1;
    s.capsPending = false;
    s.confirmed = false;
    observer?.disconnect();
    doc.removeEventListener?.("visibilitychange", onVisibility);
    win?.removeEventListener?.("pagehide", dispose);
  }
  win?.addEventListener?.("pagehide", dispose);

  render();

  return {
    setConnection(confirmed) {
      if (s.disposed) return;
      if (!confirmed) {
        const had = s.confirmed || s.snapshot !== null;
        s.confirmed = false;
        s.capsPending = false;
        if (had) clearCapabilities(WORDS.noObservation);
        return;
      }
      const was = s.confirmed;
      s.confirmed = true;
      if (!was) refreshCapabilities();
    },
    // Reads the saved policy afresh, dropping any draft; resolves once the answer is applied.
    refresh: read,
    dispose,
  };
}
