// The Social section's logic: the requests of social_open, the words for its answers, and the
// Space shortcuts kept in this window's memory only. Pure: no document, no calls. The page
// never names an address: it sends a target and says what the answer means.

// No install sets a social origin in this build, so the open button and the shortcuts stay
// hidden behind this switch; their handlers stay wired.
export const SOCIAL_CONTROLS_HIDDEN = true;
export const SOCIAL_SHORTCUTS_MAX = 20;
export const SOCIAL_LINK_MAX = 2048;
export const SOCIAL_NAME_MAX = 60;
export const TOKEN_MARK = "zelph_";

export const SOCIAL_WORDS = Object.freeze({
  asking: "Asking your browser to open it…",
  opened: "Sent to your browser. Access is checked there.",
  refused: "That cannot be opened from here.",
  browser: "Your browser did not open. Try again.",
  notSetUp: "Social is not set up on this computer.",
  noAnswer: "The app did not answer. Try again.",
  invitation:
    "An invitation link is not kept here. It was cleared; open it in your browser yourself.",
  pasteLink: "Paste a Space's social link, or its id.",
  nameFirst: "Name this shortcut first.",
  badName: "Use a name of 1 to 60 characters, with no hidden characters.",
  duplicate: "A shortcut to that Space is already here.",
  full: "This window keeps at most 20 shortcuts. Remove one first.",
  added: "Shortcut added. It stays only while this window is open.",
  addedRoom:
    "Shortcut added. It opens the Space; the Room in that link is chosen again in the browser.",
  removed: "Shortcut removed.",
  none: "No shortcuts yet.",
});

export function entryRequest() {
  return { request: { schemaVersion: 1, target: { kind: "entry" } } };
}

export function spaceRequest(spaceId) {
  return { request: { schemaVersion: 1, target: { kind: "space", spaceId } } };
}

const CANONICAL = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

export function canonicalUuid(text) {
  return (
    typeof text === "string" &&
    CANONICAL.test(text) &&
    text !== "00000000-0000-0000-0000-000000000000"
  );
}

// The words for one answer of social_open (or for a rejected call: pass undefined).
export function socialOpenWords(answer) {
  if (!answer || typeof answer !== "object" || Array.isArray(answer) || answer.schemaVersion !== 1) {
    return SOCIAL_WORDS.noAnswer;
  }
  switch (answer.status) {
    case "opened":
      return SOCIAL_WORDS.opened;
    case "refused":
      return SOCIAL_WORDS.refused;
    case "unavailable":
      return answer.reason === "social_open_browser_unavailable"
        ? SOCIAL_WORDS.browser
        : SOCIAL_WORDS.notSetUp;
    default:
      return SOCIAL_WORDS.noAnswer;
  }
}

const LINK = /^https:\/\/[A-Za-z0-9.:[\]-]+\/social\/join#space=([^&]*)(?:&room=(.*))?$/;

// The Space a pasted text names: a bare identifier, or a whole social link (whose host is
// never used). Gives { spaceId, room } or null.
export function parseSpaceLink(text) {
  if (canonicalUuid(text)) return { spaceId: text, room: false };
  const match = LINK.exec(text);
  if (!match || !canonicalUuid(match[1])) return null;
  if (match[2] !== undefined && !canonicalUuid(match[2])) return null;
  return { spaceId: match[1], room: match[2] !== undefined };
}

function hiddenCodePoint(cp) {
  return (
    cp <= 0x1f ||
    (cp >= 0x7f && cp <= 0x9f) ||
    cp === 0xad ||
    cp === 0x61c ||
    (cp >= 0x200b && cp <= 0x200f) ||
    (cp >= 0x2028 && cp <= 0x202e) ||
    (cp >= 0x2060 && cp <= 0x2069) ||
    cp === 0xfeff
  );
}

export function nameProblem(name) {
  const points = Array.from(name);
  if (points.length > SOCIAL_NAME_MAX) return SOCIAL_WORDS.badName;
  if (points.some((ch) => hiddenCodePoint(ch.codePointAt(0)))) return SOCIAL_WORDS.badName;
  return null;
}

// One press of "Add shortcut". Gives the new list, the words to say, and what happens to the
// fields: `clearLink` empties the link field at once (an invitation), `clearBoth` empties
// both after an addition.
export function addShortcut(shortcuts, linkText, nameText) {
  const link = String(linkText ?? "").trim();
  const same = { shortcuts, clearLink: false, clearBoth: false };
  if (link.includes(TOKEN_MARK) || link.includes("#invite=")) {
    return { ...same, words: SOCIAL_WORDS.invitation, clearLink: true };
  }
  const parsed = parseSpaceLink(link);
  if (!parsed) return { ...same, words: SOCIAL_WORDS.pasteLink };
  const name = String(nameText ?? "").trim();
  if (name === "") return { ...same, words: SOCIAL_WORDS.nameFirst };
  const problem = nameProblem(name);
  if (problem) return { ...same, words: problem };
  if (shortcuts.some((s) => s.spaceId === parsed.spaceId)) {
    return { ...same, words: SOCIAL_WORDS.duplicate };
  }
  if (shortcuts.length >= SOCIAL_SHORTCUTS_MAX) return { ...same, words: SOCIAL_WORDS.full };
  return {
    shortcuts: [...shortcuts, { spaceId: parsed.spaceId, name }],
    words: parsed.room ? SOCIAL_WORDS.addedRoom : SOCIAL_WORDS.added,
    clearLink: false,
    clearBoth: true,
  };
}

// Removing the shortcut at `index`: the new list and which row's Open takes the focus (the
// row now in its place, else the one before, else none: the link field).
export function removeShortcut(shortcuts, index) {
  const next = shortcuts.filter((_, i) => i !== index);
  let focus = null;
  if (index < next.length) focus = index;
  else if (next.length > 0) focus = next.length - 1;
  return { shortcuts: next, focus, words: SOCIAL_WORDS.removed };
}

// One ask at a time: a press while an ask is out changes nothing.
export function createOneAsk() {
  let out = false;
  return {
    async run(ask) {
      if (out) return null;
      out = true;
      try {
        return await ask();
      } finally {
        out = false;
      }
    },
    busy: () => out,
  };
}
