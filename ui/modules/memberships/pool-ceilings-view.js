// The share-ceiling editors of Depth › Pools: one under the home row and one under each
// membership's rows. Each editor is made once per pool and kept, so the memberships' redraw
// every few seconds neither wipes what is being typed nor takes the focus away; its fields
// follow the pool's policy whenever nobody is editing them.

import {
  POOL_CEILINGS_APPLY,
  POOL_CEILINGS_SAVING,
  ceilingFields,
  ceilingTexts,
  ceilingsAppliedWords,
  ceilingsRefusedWords,
  ceilingsToWrite,
} from "./pool-ceilings.js";

export const HOME_CEILINGS = "home";

// Whether a node lies inside a container (the container included).
function inside(node, container) {
  for (let at = node; at; at = at.parentElement) if (at === container) return true;
  return false;
}

export function createPoolCeilingsView({ doc, policyOf, nameOf, write, beginEdit }) {
  const editors = new Map();

  function make(id) {
    const form = doc.createElement("form");
    form.className = "share-ceilings pool-ceilings";
    form.setAttribute("data-membership", id);
    const inputs = new Map();
    for (const { field, label, accessibleName } of ceilingFields(nameOf(id))) {
      const wrap = doc.createElement("label");
      wrap.className = "field";
      wrap.textContent = `${label} `;
      const input = doc.createElement("input");
      input.setAttribute("type", "number");
      input.setAttribute("min", "0");
      input.setAttribute("max", "100");
      input.setAttribute("step", "1");
      input.setAttribute("inputmode", "numeric");
      input.setAttribute("aria-label", accessibleName);
      input.dataset.ceiling = field;
      wrap.appendChild(input);
      form.appendChild(wrap);
      inputs.set(field, input);
    }
    const apply = doc.createElement("button");
    apply.setAttribute("type", "submit");
    apply.className = "btn";
    apply.textContent = POOL_CEILINGS_APPLY;
    form.appendChild(apply);
    const outcome = doc.createElement("span");
    outcome.className = "sub";
    outcome.setAttribute("role", "status");
    form.appendChild(outcome);
    const editor = { id, form, inputs, apply, outcome, dirty: false, edit: null, busy: false };
    form.addEventListener("input", () => {
      if (!editor.dirty) editor.edit = beginEdit(id);
      editor.dirty = true;
    });
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      applyCeilings(editor);
    });
    return editor;
  }

  async function applyCeilings(editor) {
    if (editor.busy) return;
    const typed = Object.fromEntries([...editor.inputs].map(([field, input]) => [field, input.value]));
    const result = ceilingsToWrite(typed, policyOf(editor.id));
    if (result.error !== undefined) {
      editor.outcome.textContent = result.error;
      return;
    }
    editor.busy = true;
    editor.apply.disabled = true;
    editor.outcome.textContent = POOL_CEILINGS_SAVING;
    try {
      const answer = await write(editor.id, result.next, editor.edit ?? beginEdit(editor.id));
      editor.outcome.textContent = ceilingsAppliedWords(result.next, answer);
    } catch (error) {
      editor.outcome.textContent = ceilingsRefusedWords(error);
    } finally {
      editor.busy = false;
      editor.apply.disabled = false;
      editor.dirty = false;
      editor.edit = null;
    }
  }

  function editing(editor) {
    return editor.dirty || inside(doc.activeElement, editor.form);
  }

  // The editor of one pool, its fields following the policy unless they are being edited.
  function editorFor(id) {
    let editor = editors.get(id);
    if (editor === undefined) {
      editor = make(id);
      editors.set(id, editor);
    }
    if (!editing(editor)) {
      const texts = ceilingTexts(policyOf(id));
      for (const [field, input] of editor.inputs) input.value = texts[field];
    }
    const disabled = policyOf(id) === null || policyOf(id) === undefined;
    for (const input of editor.inputs.values()) input.disabled = disabled;
    editor.apply.disabled = disabled || editor.busy;
    return editor.form;
  }

  // Forgets the editors of pools no longer listed.
  function keepOnly(ids) {
    for (const id of [...editors.keys()]) if (id !== HOME_CEILINGS && !ids.includes(id)) editors.delete(id);
  }

  // Whether someone is typing into an editor now: the rows are then left as they stand.
  function holdsFocus() {
    return [...editors.values()].some((editor) => inside(doc.activeElement, editor.form));
  }

  return { editorFor, keepOnly, holdsFocus };
}
