// The file panel of the Vistrel section: builds its rows and buttons into the container
// "vistrel-file-panel", renders what the controller of vistrel-file.js decides, and polls the
// file job once a second while the panel is visible. It stops for good when it leaves the page.

import { FILE_WORDS as w, PANEL_ID, POLL_PERIOD_MS, createFileController } from "./vistrel-file.js";
import { writeText } from "../common/view-dom.js";

// Whether a panel counts as visible: the document shown, the panel attached, and neither it nor
// an ancestor hidden or aria-hidden.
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

// `deps`: `invoke(command, payload)`, the document `doc` and the clock `timers` (`now`,
// `setTimeout`, `clearTimeout`).
export function createVistrelFileView({ invoke, doc, timers }) {
  const container = doc.getElementById(PANEL_ID);
  if (!container) return { dispose() {} };

  const make = (tag, text, className) => {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  };
  const row = (label, value) => {
    const r = make("div", "", "row");
    r.appendChild(make("span", label, "k"));
    r.appendChild(doc.createTextNode(" "));
    r.appendChild(value);
    return r;
  };
  const statusLine = make("p", w.checking, "t-muted");
  statusLine.setAttribute("role", "status");
  const progressText = make("span", w.notStarted);
  progressText.setAttribute("id", "vistrel-file-progress-text");
  const bar = make("progress");
  bar.setAttribute("id", "vistrel-file-progress");
  bar.max = 1;
  bar.hidden = true;
  const progressValue = make("span", "", "v");
  progressValue.appendChild(progressText);
  progressValue.appendChild(doc.createTextNode(" "));
  progressValue.appendChild(bar);
  const value = (id, className = "v") => {
    const node = make("span", "", className);
    node.setAttribute("id", id);
    return node;
  };
  const size = value("vistrel-file-size");
  const digest = value("vistrel-file-digest", "v t-mono");
  digest.style.overflowWrap = "anywhere";
  const mime = value("vistrel-file-mime");
  const playback = value("vistrel-file-playback");
  const captured = value("vistrel-file-captured");
  const details = make("div", "", "rows");
  details.setAttribute("id", "vistrel-file-ready-details");
  details.hidden = true;
  details.appendChild(row(w.preparedSize, size));
  details.appendChild(row(w.digest, digest));
  details.appendChild(row(w.mime, mime));
  details.appendChild(row(w.playback, playback));
  details.appendChild(row(w.captured, captured));
  const actions = make("div", "", "actions");
  const prepare = make("button", w.prepare, "btn primary");
  prepare.setAttribute("id", "vistrel-file-prepare");
  prepare.setAttribute("type", "button");
  const cancel = make("button", w.cancel, "btn quiet");
  cancel.setAttribute("id", "vistrel-file-cancel");
  cancel.setAttribute("type", "button");
  cancel.disabled = true;
  actions.appendChild(prepare);
  actions.appendChild(cancel);
  const outcome = make("p", "", "t-muted");
  outcome.setAttribute("id", "vistrel-file-outcome");
  outcome.setAttribute("role", "status");
  container.replaceChildren(make("h3", w.heading), make("p", w.description, "t-muted"), statusLine,
    row(w.progress, progressValue), details, actions, outcome);

  function render(model) {
    writeText(statusLine, model.statusLine);
    writeText(progressText, model.progressText);
    bar.hidden = !model.barShown;
    if (model.barMax === null) {
      bar.removeAttribute("value");
      bar.max = 1;
    } else {
      bar.max = model.barMax;
      bar.value = model.barValue;
    }
    details.hidden = !model.readyShown;
    if (model.details) {
      writeText(size, model.details.size);
      writeText(digest, model.details.digest);
      writeText(mime, model.details.mime);
      writeText(playback, model.details.playback);
      writeText(captured, model.details.captured);
    }
    prepare.disabled = model.prepareDisabled;
    cancel.disabled = !model.cancelEnabled;
    writeText(cancel, model.cancelLabel);
    writeText(outcome, model.outcome);
  }

  const controller = createFileController({ invoke, render });
  let timer = null;
  let lastPoll = -Infinity;
  let observer = null;

  function schedule(delay) {
    if (controller.state.disposed || timer !== null || !visible(doc, container)) return;
    const wait = Math.max(delay, lastPoll + POLL_PERIOD_MS - timers.now());
    timer = timers.setTimeout(fire, Math.max(0, wait));
  }
  async function fire() {
    timer = null;
    if (controller.state.disposed || !visible(doc, container) || controller.state.inFlight) {
      schedule(POLL_PERIOD_MS);
      return;
    }
    lastPoll = timers.now();
    await controller.poll();
    lastPoll = timers.now();
    schedule(POLL_PERIOD_MS);
  }
  function dispose() {
    controller.dispose();
    observer?.disconnect();
    doc.removeEventListener?.("visibilitychange", onVisibility);
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  }
  function onVisibility() {
    if (!attached(doc, container)) return dispose();
    if (visible(doc, container)) {
      schedule(0);
    } else if (timer !== null) {
      timers.clearTimeout(timer);
      timer = null;
    }
  }

  prepare.addEventListener("click", async () => {
    if (await controller.prepare()) schedule(0);
  });
  cancel.addEventListener("click", async () => {
    if (await controller.cancel()) schedule(0);
  });
  doc.addEventListener("visibilitychange", onVisibility);
  const Observer = doc.defaultView?.MutationObserver;
  if (Observer) {
    observer = new Observer(onVisibility);
    observer.observe(doc, { subtree: true, attributes: true, attributeFilter: ["hidden", "aria-hidden", "class", "style"] });
  }
  controller.start();
  schedule(0);
  return { dispose };
}
