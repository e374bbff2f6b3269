// Small DOM helpers the panels share: building rows and option lists from words, giving a
// section heading the focus clear of the sticky headers, and bringing a panel into view
// clear of them.

import { headingScroll, revealScroll } from "./depth-navigation.js";

export function make(doc, tag, className = "", text = null) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== null) node.textContent = text;
  return node;
}

export function button(doc, label, onClick, className = "btn quiet") {
  const node = make(doc, "button", className, label);
  node.setAttribute("type", "button");
  node.addEventListener("click", onClick);
  return node;
}

// Replaces a select's options, keeping the current choice while it is still offered.
export function fillSelect(doc, select, choices) {
  const current = select.value;
  select.replaceChildren(
    ...choices.map((c) => {
      const option = make(doc, "option", "", c.label);
      option.value = c.value;
      if (c.disabled) option.disabled = true;
      return option;
    }),
  );
  // A choice no longer offered falls back to the first one, as a browser's select does.
  const kept = choices.some((c) => c.value === current && !c.disabled);
  select.value = kept ? current : (choices.find((c) => !c.disabled)?.value ?? "");
}

// Appends the nodes in order.
export function appendAll(parent, ...nodes) {
  for (const node of nodes) parent.appendChild(node);
}

// The sticky and fixed bands that can stand over the page's content: the headers, the
// navigation column and the close notice, as they lie in the window now.
function stickyBands(doc, win) {
  const bands = [];
  for (const node of doc.querySelectorAll(".glass-bar, .depth-nav, .notice")) {
    const position = win.getComputedStyle?.(node)?.position;
    if (position !== "sticky" && position !== "fixed") continue;
    const box = node.getBoundingClientRect?.();
    if (!box || box.width === 0 || box.height === 0) continue;
    bands.push({ top: box.top, bottom: box.bottom, left: box.left, right: box.right });
  }
  return bands;
}

// Focuses a heading (focusable by script only) and scrolls the document so that it sits
// clear below the sticky headers as they are drawn now: the headers change height with the
// window's width and wrap, so their measured edge is used, never a fixed clearance.
export function focusHeadingClear(heading, doc, win = globalThis) {
  heading.tabIndex = -1;
  heading.focus?.({ preventScroll: true });
  const box = heading.getBoundingClientRect?.();
  if (!box) return;
  const height = win.innerHeight ?? doc.documentElement?.clientHeight ?? 0;
  const delta = headingScroll(box, stickyBands(doc, win), height);
  if (delta !== 0) win.scrollBy?.(0, delta);
}

// Brings a node into the part of the window the sticky headers leave free ("start": its top
// just below them; "center": in the middle of that part, unless it already shows whole
// there). The engine's own scroll goes first; the measured headers then correct it.
export function revealClear(node, block, doc = node?.ownerDocument, win = doc?.defaultView ?? globalThis) {
  if (!node) return;
  const height = () => win.innerHeight ?? doc.documentElement?.clientHeight ?? 0;
  const before = node.getBoundingClientRect?.();
  if (before && block === "center" && revealScroll(before, stickyBands(doc, win), height(), block) === 0) {
    return;
  }
  node.scrollIntoView?.({ block, behavior: "auto" });
  const box = node.getBoundingClientRect?.();
  if (!box) return;
  const delta = revealScroll(box, stickyBands(doc, win), height(), block);
  if (delta !== 0) win.scrollBy?.(0, delta);
}
