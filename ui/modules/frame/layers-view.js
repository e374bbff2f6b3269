// The layer switch between the Surface and Depth, the one section Depth shows, and the
// document's Escape handler, applied to the page's markup. The decisions (what Escape does,
// which section names exist) live in layers.js and depth-navigation.js.
//
// The hooks of other panels (the screen approval's cancel and availability, the pools strip's
// state and collapse, the calls after a layer switch or a section shown, the work under way)
// are called only when given: a panel that is not on the page is not called.

import { DEPTH_SECTIONS, resolvedDepthSection } from "../common/depth-navigation.js";
import {
  LEGAL_LAYER_IDS,
  SCREEN_APPROVAL_LAYER_ID,
  escapeAction,
  isTextEntry,
  legalInertPlan,
  legalRuleApplies,
} from "./layers.js";
import { focusHeadingClear } from "../common/view-dom.js";

// Whether an element or one of its ancestors is hidden.
function insideHidden(node) {
  for (let at = node; at; at = at.parentElement) {
    if (at.hidden === true) return true;
  }
  return false;
}

// Whether any dialog or alert dialog stands: neither inside a hidden element nor a closed
// dialog element.
export function dialogStanding(doc) {
  const dialogs = doc.querySelectorAll('[role="dialog"], [role="alertdialog"], dialog');
  for (const dialog of dialogs) {
    if (String(dialog.tagName).toUpperCase() === "DIALOG" && dialog.open !== true) continue;
    if (!insideHidden(dialog)) return true;
  }
  return false;
}

// Applies the legal rule to the body's children: called whenever a legal layer or the screen
// approval card is shown or hidden.
export function refreshModalInertness(doc) {
  const children = [...doc.body.children];
  const shown = new Set(
    LEGAL_LAYER_IDS.filter((id) => doc.getElementById(id)?.hidden === false),
  );
  const approval = doc.getElementById(SCREEN_APPROVAL_LAYER_ID);
  if (!legalRuleApplies(shown.size > 0, approval?.hidden === false)) return;
  const plan = legalInertPlan(
    children.map((child) => child.id || null),
    shown,
  );
  children.forEach((child, index) => {
    child.inert = plan[index];
  });
}

export const PAGE_LAYER_IDS = Object.freeze({
  surface: "surface",
  depth: "depth",
  gearButton: "gear-button",
  surfaceReturn: "surface-return",
  navCurrent: "depth-nav-current",
  navGroups: "depth-nav-groups",
});

const ids = PAGE_LAYER_IDS;

export function createLayersView({
  doc, win = globalThis, element, setText, afterLayerSwitch, afterSectionShown, cancelScreenApproval, collapseStrip,
  readReadiness, screenApprovalAvailability, stripExpanded, workUnderWay,
}) {
  function depthShown() {
    return element(ids.depth).hidden !== true;
  }

  function sectionContainer(name) {
    return element(ids.depth).querySelector(`.depth-section[data-section="${name}"]`);
  }

  function shownSection() {
    return DEPTH_SECTIONS.map(sectionContainer).find((node) => node && !node.hidden) ?? null;
  }

  // Gives the shown section's first heading the focus (focusable by script only), clear of
  // the sticky headers.
  function focusDepthSection() {
    const heading = shownSection()?.querySelector("h2");
    if (!heading) return;
    focusHeadingClear(heading, doc, win);
  }

  // Shows Depth (true) or the Surface (false).
  function showDepth(inDepth) {
    const wasDepth = depthShown();
    const changed = wasDepth !== inDepth;
    if (changed) cancelScreenApproval?.();
    element(ids.surface).hidden = inDepth;
    element(ids.depth).hidden = !inDepth;
    doc.body.classList.toggle("depth", inDepth);
    afterLayerSwitch?.(inDepth);
    if (changed) {
      if (inDepth) focusDepthSection();
      else element(ids.gearButton).focus?.();
    }
    if (!inDepth) readReadiness();
  }

  function navRows() {
    return [...element(ids.navGroups).querySelectorAll("[data-section]")];
  }

  // Shows one section of Depth; it does not show the Depth layer itself.
  function showDepthSection(name) {
    const resolved = resolvedDepthSection(name);
    if (resolved === null) return;
    const container = sectionContainer(resolved);
    if (!container) return;
    const opening = container.hidden === true;
    if (opening) {
      cancelScreenApproval?.();
      if (resolved === "network") screenApprovalAvailability?.();
    }
    for (const other of DEPTH_SECTIONS) {
      const node = sectionContainer(other);
      if (node) node.hidden = other !== resolved;
    }
    for (const row of navRows()) {
      if (row.dataset.section === resolved) {
        row.setAttribute("aria-current", "page");
        setText(ids.navCurrent, row.textContent.replace(/\s+/g, " ").trim());
      } else {
        row.removeAttribute("aria-current");
      }
    }
    afterSectionShown?.(resolved);
    if (opening && depthShown()) focusDepthSection();
  }

  function wireDepthNav() {
    for (const row of navRows()) {
      row.addEventListener("click", () => showDepthSection(row.dataset.section));
    }
  }

  function wireLayerButtons() {
    element(ids.gearButton).addEventListener("click", () => showDepth(true));
    element(ids.surfaceReturn).addEventListener("click", () => showDepth(false));
  }

  // Escape: collapses the pools strip, else leaves Depth, else is left to the page.
  function wireEscape() {
    doc.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      const action = escapeAction({
        consumed: event.defaultPrevented === true,
        inTextEntry: isTextEntry(event.target),
        dialogStanding: dialogStanding(doc),
        workUnderWay: workUnderWay?.() ?? false,
        stripExpanded: stripExpanded?.() ?? false,
        depthShown: depthShown(),
      });
      if (action === null) return;
      event.preventDefault();
      if (action === "collapse-strip") collapseStrip?.();
      else showDepth(false);
    });
  }

  return {
    showDepth,
    showDepthSection,
    depthShown,
    focusDepthSection,
    wireDepthNav,
    wireLayerButtons,
    wireEscape,
  };
}
