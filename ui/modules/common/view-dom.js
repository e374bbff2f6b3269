// Small DOM helpers the panels share: building rows and option lists from words, redrawing
// them without touching what did not change, giving a section heading the focus clear of the
// sticky headers, and bringing a panel into view clear of them.
//
// The panels redraw on their readings' periods, mostly with the same answers. The engine paints
// on the CPU here, so every node replaced or text rewritten costs a layout and a repaint, and a
// list emptied and filled again can move the person's scroll position and drop the focus. A
// redraw of the same reading therefore leaves the same nodes in place, and a changed reading
// replaces only the rows that changed.

import { headingScroll, revealScroll } from "./depth-navigation.js";

// Writes a node's text unless it already holds exactly these words as plain text.
export function writeText(node, text) {
  const words = String(text);
  const children = node.childNodes ?? [];
  const plain = children.length === 0 || (children.length === 1 && children[0].nodeType === 3);
  if (!(plain && node.textContent === words)) node.textContent = words;
}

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

// Whether the select already offers exactly these choices, in this order.
function offersExactly(select, choices) {
  const options = Array.from(select.childNodes).filter((node) => node.nodeType === 1);
  return (
    options.length === choices.length &&
    options.every((option, at) => {
      const choice = choices[at];
      return (
        option.tagName === "OPTION" &&
        option.value === String(choice.value) &&
        option.textContent === String(choice.label) &&
        option.disabled === Boolean(choice.disabled)
      );
    })
  );
}

// Replaces a select's options, keeping the current choice while it is still offered. The same
// choices leave the options as they are, so an open list or a focused select is not disturbed.
export function fillSelect(doc, select, choices) {
  const current = select.value;
  if (offersExactly(select, choices)) {
    const kept = choices.some((c) => c.value === current && !c.disabled);
    if (!kept) select.value = choices.find((c) => !c.disabled)?.value ?? "";
    return;
  }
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

// The key each drawn child was drawn from (see syncChildren).
const DRAWN_FROM = new WeakMap();

// Brings the parent's children in line with `items`: each item is known by `keyOf(item)`, a
// text that holds everything `draw(item)` reads, so that two items of one key draw the same
// node with the same behaviour. A child already drawn from a key is kept as it is (the same
// node, its focus, its scroll, no repaint); only items of a key not shown yet are drawn, and
// children whose key is gone are removed. Nothing is touched when the keys are the ones shown,
// in the same order. Gives whether anything changed.
export function syncChildren(parent, items, keyOf, draw) {
  const before = Array.from(parent.childNodes);
  const spare = new Map();
  for (const child of before) {
    const key = DRAWN_FROM.get(child);
    if (key === undefined) continue;
    if (!spare.has(key)) spare.set(key, []);
    spare.get(key).push(child);
  }
  const wanted = items.map((item) => {
    const key = keyOf(item);
    const kept = spare.get(key)?.shift();
    if (kept !== undefined) return kept;
    const node = draw(item);
    DRAWN_FROM.set(node, key);
    return node;
  });
  const same = wanted.length === before.length && wanted.every((node, at) => node === before[at]);
  if (same) return false;
  // Children kept in place stay where they are; only what moved, came or went is touched.
  const keep = new Set(wanted);
  for (const child of before) if (!keep.has(child)) child.remove();
  wanted.forEach((node, at) => {
    const now = parent.childNodes[at] ?? null;
    if (now !== node) parent.insertBefore(node, now);
  });
  return true;
}

// A node's inline style as one text (a plain object's fields where the document has no style
// declarations).
function styleText(node) {
  const style = node.style;
  if (style === undefined || style === null) return "";
  return typeof style.cssText === "string" ? style.cssText : JSON.stringify(style);
}

// Whether two nodes show the same: the same tag, attributes, text, form state and children.
function sameNode(a, b) {
  if (a.nodeType !== b.nodeType) return false;
  if (a.nodeType !== 1) return a.textContent === b.textContent;
  if (a.tagName !== b.tagName || a.childNodes.length !== b.childNodes.length) return false;
  for (const field of ["value", "checked", "disabled", "hidden", "title", "colSpan", "tabIndex"]) {
    if (a[field] !== b[field]) return false;
  }
  if (styleText(a) !== styleText(b)) return false;
  const names = (node) => Array.from(node.attributes, (attr) => attr.name ?? attr[0]).sort();
  const aNames = names(a);
  const bNames = names(b);
  if (aNames.length !== bNames.length) return false;
  for (let at = 0; at < aNames.length; at += 1) {
    if (aNames[at] !== bNames[at]) return false;
    if (a.getAttribute(aNames[at]) !== b.getAttribute(aNames[at])) return false;
  }
  for (let at = 0; at < a.childNodes.length; at += 1) {
    if (!sameNode(a.childNodes[at], b.childNodes[at])) return false;
  }
  return true;
}

// Puts the nodes in place of the parent's children, child by child: a child that already shows
// exactly what its new node would (same place, same tags, attributes, texts and form state) is
// kept and the new node dropped, so a redraw of the same reading changes nothing on screen and
// a changed one replaces only the rows that changed. Only for nodes that show words and carry
// no listeners of their own, since the nodes kept are the old ones. Gives whether anything
// changed.
export function replaceChildrenIfChanged(parent, ...nodes) {
  const before = Array.from(parent.childNodes);
  let changed = false;
  nodes.forEach((node, at) => {
    const old = before[at];
    if (old !== undefined && sameNode(old, node)) return;
    changed = true;
    parent.insertBefore(node, old ?? null);
    old?.remove();
  });
  for (const extra of before.slice(nodes.length)) {
    extra.remove();
    changed = true;
  }
  return changed;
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
