// The theme choice: System, Day or Night. It is the only thing the page stores: "day" or
// "night" under one key of the page's local storage, "system" as the key's absence. On the
// document's root element the choice is the attribute data-theme; the style sheets do the
// rest (tokens.css), so the script changes the look by that attribute alone.

export const THEME_STORAGE_KEY = "wendlefax.theme";
export const THEME_CHOICES = Object.freeze(["system", "day", "night"]);

function isStoredChoice(value) {
  return value === "day" || value === "night";
}

// The stored choice: "day" or "night" when the stored value is exactly one of them, else
// "system" (a value such as "dusk", nothing stored, or a storage that cannot be read).
export function storedTheme(storage) {
  try {
    const value = storage?.getItem(THEME_STORAGE_KEY);
    return isStoredChoice(value) ? value : "system";
  } catch {
    return "system";
  }
}

// Applies a choice to the root element and stores it. A storage that cannot be written is
// ignored: the choice still applies to this window for the rest of the run.
export function applyTheme(choice, root, storage) {
  if (isStoredChoice(choice)) {
    root.setAttribute("data-theme", choice);
  } else {
    root.removeAttribute("data-theme");
  }
  try {
    if (isStoredChoice(choice)) storage?.setItem(THEME_STORAGE_KEY, choice);
    else storage?.removeItem(THEME_STORAGE_KEY);
  } catch {
    // Private browsing or a full storage: the look still follows the menu.
  }
}

// The page's storage, or null when merely touching it throws.
export function pageStorage(root = globalThis) {
  try {
    return root.localStorage ?? null;
  } catch {
    return null;
  }
}

// At start: apply the stored choice, set the menu to it, and apply every change of the menu.
export function wireTheme(select, root, storage) {
  const choice = storedTheme(storage);
  applyTheme(choice, root, storage);
  select.value = choice;
  select.addEventListener("change", () => applyTheme(select.value, root, storage));
  return choice;
}
