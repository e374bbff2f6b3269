// The handoff panel of the Vistrel section: builds the destination list, the review block,
// the buttons, the progress bar and the receipt area into "vistrel-handoff-panel", draws the
// ticket's QR picture on a canvas, and runs the two polls (the owner's view and the native
// view) once a second while the panel is visible. The logic is vistrel-handoff.js's.

import { HANDOFF_WORDS as w, PANEL_ID, POLL_PERIOD_MS, createHandoffController, qrLayout } from "./vistrel-handoff.js";
import { replaceChildrenIfChanged, writeText } from "../common/view-dom.js";

function attached(doc, panel) {
  let node = panel;
  while (node.parentElement) node = node.parentElement;
  return node === doc.documentElement;
}

function visible(doc, panel) {
  if (doc.hidden || doc.visibilityState === "hidden" || !attached(doc, panel)) return false;
  for (let node = panel; node; node = node.parentElement) {
    if (node.hidden || node.getAttribute("aria-hidden") === "true") return false;
  }
  return true;
}

// `deps`: `invoke(command, payload)`, the document `doc`, the window `win` (for pagehide;
// optional) and the clock `timers` (`now`, `setTimeout`, `clearTimeout`).
export function createVistrelHandoffView({ invoke, doc, win = null, timers }) {
  const container = doc.getElementById(PANEL_ID);
  if (!container) return { dispose() {} };

  const make = (tag, text, className) => {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  };
  const button = (text, className) => {
    const node = make("button", text, className);
    node.setAttribute("type", "button");
    return node;
  };
  const statusLine = make("p", w.checking, "t-muted");
  statusLine.setAttribute("role", "status");
  const select = make("select", "", "pool-chip");
  select.setAttribute("aria-label", w.destinationName);
  const reviewBlock = make("div", "", "rows");
  reviewBlock.hidden = true;
  const destRow = make("div", "", "row");
  const destValue = make("span", "", "v");
  destRow.appendChild(make("span", w.destination, "k"));
  destRow.appendChild(destValue);
  const cardRow = make("div", "", "row");
  const card = make("pre", "", "v t-mono");
  card.style.whiteSpace = "pre-wrap";
  card.style.overflowWrap = "anywhere";
  cardRow.appendChild(make("span", w.ownerReview, "k"));
  cardRow.appendChild(card);
  const ackLabel = make("label");
  const ack = make("input");
  ack.setAttribute("type", "checkbox");
  ackLabel.appendChild(ack);
  ackLabel.appendChild(make("span", ` ${w.acknowledge}`));
  for (const node of [destRow, cardRow, ackLabel]) reviewBlock.appendChild(node);
  const actions = make("div", "", "actions");
  const prepare = button(w.prepare, "btn primary");
  const approve = button(w.approve, "btn primary");
  const upload = button(w.upload, "btn primary");
  const cancel = button(w.cancel, "btn quiet");
  const revoke = button(w.revoke, "btn quiet");
  for (const node of [prepare, approve, upload, cancel, revoke]) actions.appendChild(node);
  const bar = make("progress");
  bar.max = 1;
  bar.hidden = true;
  const outcome = make("p", "", "t-muted");
  outcome.setAttribute("role", "status");
  const receipt = make("div");
  receipt.hidden = true;
  const link = make("a", w.openLink);
  link.setAttribute("target", "_blank");
  link.setAttribute("rel", "noopener noreferrer");
  const field = make("input");
  field.setAttribute("readonly", "");
  field.setAttribute("aria-label", w.linkName);
  const canvas = make("canvas");
  canvas.setAttribute("aria-label", w.qrName);
  for (const node of [link, field, canvas]) receipt.appendChild(node);
  container.replaceChildren(make("h3", w.heading), make("p", w.description, "t-muted"), statusLine, select,
    reviewBlock, actions, bar, outcome, receipt);

  function renderDestinations(destinations, selected) {
    const first = make("option", w.chooseEntry);
    first.value = "";
    const options = [first];
    for (const d of destinations) {
      const option = make("option", d.label);
      option.value = d.deviceId;
      options.push(option);
    }
    // Drawn at each poll: the same destinations leave the list (and an open choice) alone.
    replaceChildrenIfChanged(select, ...options);
    if (select.value !== selected) select.value = selected;
    // With no enrolled device there is nothing to choose.
    select.disabled = destinations.length === 0;
  }

  function render(m) {
    writeText(statusLine, m.statusLine);
    renderDestinations(m.destinations, m.selected);
    reviewBlock.hidden = !m.reviewShown;
    if (m.destinationLabel !== null) writeText(destValue, m.destinationLabel);
    if (m.card !== null) writeText(card, m.card);
    ack.checked = m.checked;
    approve.disabled = !m.approveEnabled;
    upload.disabled = !m.uploadEnabled;
    prepare.disabled = !m.prepareEnabled;
    cancel.disabled = !m.cancelEnabled;
    revoke.disabled = !m.revokeEnabled;
    writeText(revoke, m.revokeLabel);
    bar.hidden = !m.barShown;
    if (m.barMax !== null) {
      bar.max = m.barMax;
      bar.value = m.barValue;
    }
    writeText(outcome, m.outcome);
  }

  function drawQr(qr) {
    const context = qr ? canvas.getContext?.("2d") : null;
    if (!qr || !context) {
      canvas.hidden = true;
      canvas.width = 0;
      canvas.height = 0;
      return;
    }
    const { module, side } = qrLayout(qr.width);
    canvas.width = side;
    canvas.height = side;
    canvas.hidden = false;
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, side, side);
    context.fillStyle = "#000000";
    for (let y = 0; y < qr.width; y += 1) {
      for (let x = 0; x < qr.width; x += 1) {
        if (qr.modules[y * qr.width + x]) context.fillRect((x + 4) * module, (y + 4) * module, module, module);
      }
    }
  }

  function showReceipt(ticket) {
    if (!ticket) {
      receipt.hidden = true;
      link.removeAttribute("href");
      field.value = "";
      drawQr(null);
      return;
    }
    receipt.hidden = false;
    link.setAttribute("href", ticket.link);
    field.value = ticket.link;
    drawQr(ticket.qr);
  }

  const pollTimers = { owner: null, native: null };
  const stopTimer = (kind) => {
    if (pollTimers[kind] !== null) timers.clearTimeout(pollTimers[kind]);
    pollTimers[kind] = null;
  };
  let controller = null;
  const schedule = (kind) => {
    stopTimer(kind);
    pollTimers[kind] = timers.setTimeout(() => {
      pollTimers[kind] = null;
      if (kind === "owner") controller.refreshOwner();
      else controller.refreshNative();
    }, POLL_PERIOD_MS);
  };
  controller = createHandoffController({
    invoke, render, showReceipt, visible: () => visible(doc, container), schedule, timers,
  });

  let observer = null;
  function stopWatching() {
    observer?.disconnect();
    doc.removeEventListener?.("visibilitychange", onVisibility);
  }
  function onVisibility() {
    if (!attached(doc, container)) {
      controller.dispose();
      stopWatching();
      stopTimer("owner");
      stopTimer("native");
      return;
    }
    if (doc.hidden || doc.visibilityState === "hidden") {
      stopTimer("owner");
      stopTimer("native");
      return;
    }
    controller.refreshOwner();
    controller.refreshNative();
  }
  function unload() {
    stopWatching();
    stopTimer("owner");
    stopTimer("native");
    controller.dispose();
  }

  select.addEventListener("change", () => controller.select(select.value));
  ack.addEventListener("change", () => controller.check(ack.checked));
  prepare.addEventListener("click", () => controller.prepare());
  approve.addEventListener("click", () => controller.approve());
  upload.addEventListener("click", () => controller.upload());
  cancel.addEventListener("click", () => controller.cancel());
  revoke.addEventListener("click", () => controller.revoke());
  doc.addEventListener("visibilitychange", onVisibility);
  const Observer = doc.defaultView?.MutationObserver;
  if (Observer) {
    observer = new Observer(onVisibility);
    observer.observe(doc, { subtree: true, attributes: true, attributeFilter: ["hidden", "aria-hidden", "class", "style"] });
  }
  win?.addEventListener("pagehide", unload, { once: true });
  controller.start();
  return { dispose: unload };
}
