// The page's layers: the Surface and Depth, the modal layers that make the rest of the body
// inert, and what Escape does: pure functions of what shows. layers-view.js applies them to
// the document.

import { LEGAL_LAYER_IDS, topLegalLayer } from "../shell/legal-card.js";

// The body's modal layers: the legal module's two, lowest first, and the screen approval card.
export { LEGAL_LAYER_IDS };
export const SCREEN_APPROVAL_LAYER_ID = "screen-approval-layer";

// Which children of the body are inert while the legal layers show. `children` are the ids of
// the body's children in order (null for a child without one) and `shown` the set of shown
// legal layer ids. While either legal layer shows, every child but the topmost shown legal
// layer is inert; with both closed nothing is. Answers one boolean per child.
export function legalInertPlan(children, shown) {
  const [card, reader] = LEGAL_LAYER_IDS;
  const topmost = topLegalLayer(shown.has(card), shown.has(reader));
  return children.map((id) => topmost !== null && id !== topmost);
}

// Whether the legal rule owns the body's inertness now. While the screen approval card shows
// with no legal layer, the card manages inertness itself and the legal rule leaves the body
// as it is.
export function legalRuleApplies(legalShown, screenApprovalShown) {
  return legalShown || !screenApprovalShown;
}

// Tags and roles in which Escape belongs to the control itself.
const TEXT_TAGS = new Set(["INPUT", "TEXTAREA", "SELECT"]);
const NON_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"]);

// Whether a key's target is a text field, a text area, a menu or an editable element, where
// Escape is the control's own. Checkboxes and radio buttons do not count as fields.
export function isTextEntry(target) {
  if (!target) return false;
  if (target.isContentEditable === true) return true;
  const role = target.getAttribute?.("role");
  if (role === "menu" || role === "menuitem" || role === "listbox") return true;
  const tag = String(target.tagName ?? "").toUpperCase();
  if (!TEXT_TAGS.has(tag)) return false;
  if (tag !== "INPUT") return true;
  return !NON_TEXT_INPUTS.has(String(target.type ?? "text").toLowerCase());
}

// What an Escape does, from what stands: "collapse-strip" (the pools strip is expanded),
// "surface" (Depth shows) or null (the key is left alone and not consumed). Nothing happens
// when another handler consumed the key, in a text entry, while a dialog stands, or while
// work or an open choice would be cut short.
export function escapeAction(state) {
  if (state.consumed || state.inTextEntry || state.dialogStanding || state.workUnderWay) {
    return null;
  }
  if (state.stripExpanded) return "collapse-strip";
  if (state.depthShown) return "surface";
  return null;
}

// The work and open choices that an Escape must not cut short, by the name the page reports
// each under: the first run's tap and its hand-off of unwritten ticks, a job submission, a
// Vistrel connection action and a Vistrel playback read, a Depth chat ask and a Surface ask, a
// model install, a teach consent, the Lunderby's first-run card, a membership notice, the
// "Before you start" card, the legal document reader, and a notice being presented.
export const ESCAPE_HOLDERS = Object.freeze([
  "firstRunTap",
  "firstRunHandOff",
  "jobSubmission",
  "vistrelAction",
  "vistrelPlayback",
  "chatAsk",
  "surfaceAsk",
  "modelInstall",
  "teachConsent",
  "lunderbyCard",
  "membershipNotice",
  "legalCard",
  "legalReader",
  "noticePresented",
]);

// Whether any of them is under way. `readers` maps each name of ESCAPE_HOLDERS to a function
// answering whether that one is; a name without a reader is refused, so a holder the page
// forgot to report cannot silently let Escape through.
export function workUnderWay(readers) {
  for (const name of ESCAPE_HOLDERS) {
    if (typeof readers[name] !== "function") throw new Error(`no reader for ${name}`);
  }
  return ESCAPE_HOLDERS.some((name) => readers[name]() === true);
}
