// Messages: the thread list and composer on the Surface (a read thread opens into the
// Surface's answer log), and the courier controls in Depth › Messages. Threads are read at
// start and every 10 s, the courier every 30 s. The words come from messages.js.

import {
  COURIER_ELSEWHERE_READ,
  COURIER_ELSEWHERE_WRITE,
  courierView,
  courierWritePlan,
  courierWriteWords,
  isElsewhere,
  readView,
  recipientChoices,
  sendPlan,
  sendWords,
  threadRow,
  threadsLine,
  threadsOf,
} from "./messages.js";
import { errorWords, uuidFromBytes } from "./social.js";
import { button, fillSelect, make, syncChildren } from "../common/view-dom.js";

export const MESSAGES_IDS = Object.freeze({
  line: "messages-line",
  threads: "messages-threads",
  recipient: "messages-recipient",
  text: "messages-text",
  send: "messages-send",
  outcome: "messages-outcome",
  courierState: "courier-state",
  courierHeld: "courier-held",
  courierRetention: "courier-retention",
  courierBudget: "courier-budget",
  courierHours: "courier-hours",
  courierApply: "courier-apply",
  courierOutcome: "courier-outcome",
});

const ids = MESSAGES_IDS;

function browserUuid() {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return uuidFromBytes(bytes);
}

// deps: { invoke, element, setText, doc, clearAnswers, appendAnswer(who, text) -> node,
//         bots: () => [], newId?: () => uuid }
export function createMessagesView(deps) {
  const { invoke, element, setText, doc } = deps;
  const newId = deps.newId ?? browserUuid;
  let threads = [];
  let openThreadId = null;
  // Thread reads are numbered: one that answers after a later one was drawn is dropped, so a
  // slow answer never draws an older list over a newer one.
  let threadReadsBegun = 0;
  let threadReadDrawn = 0;

  function drawThreads() {
    setText(ids.line, threadsLine(threads));
    const rows = threads.map((thread) => threadRow(thread, deps.bots(), openThreadId));
    syncChildren(element(ids.threads), rows, (row) => JSON.stringify(row), (row) => {
      const item = make(doc, "li", "node-row");
      item.appendChild(make(doc, "span", row.mono ? "node-name t-mono" : "node-name", row.name));
      for (const badge of row.badges) item.appendChild(make(doc, "span", "chip", badge));
      item.appendChild(make(doc, "span", "sub", row.count));
      item.appendChild(button(doc, row.button, () => openThread(row.threadId)));
      return item;
    });
  }

  async function refreshThreads() {
    threadReadsBegun += 1;
    const mine = threadReadsBegun;
    let read;
    try {
      read = threadsOf(await invoke("messages_threads"));
    } catch {
      read = [];
    }
    if (mine < threadReadDrawn) return;
    threadReadDrawn = mine;
    threads = read;
    drawThreads();
  }

  async function openThread(threadId) {
    try {
      const view = readView(await invoke("messages_read", { threadId }));
      if (view.error !== null) {
        setText(ids.outcome, view.error);
      } else {
        openThreadId = threadId;
        deps.clearAnswers();
        for (const m of view.messages) {
          const node = deps.appendAnswer(m.speaker, m.text);
          if (m.routing && node) {
            const line = make(doc, "div", "routing sub", m.routing.text);
            if (m.routing.title) line.title = m.routing.title;
            node.appendChild(line);
          }
        }
        setText(ids.outcome, view.outcome);
        invoke("messages_mark_read", { threadId }).catch(() => {});
      }
    } catch (error) {
      setText(ids.outcome, errorWords(error));
    }
    drawThreads();
  }

  function renderRecipients(bots) {
    fillSelect(doc, element(ids.recipient), recipientChoices(bots));
    drawThreads();
  }

  async function send() {
    const plan = sendPlan({
      recipient: element(ids.recipient).value,
      text: element(ids.text).value,
      threads,
      newId,
    });
    if (plan.error !== null) {
      setText(ids.outcome, plan.error);
      return;
    }
    try {
      const answer = await invoke("messages_send", plan.args);
      if (answer?.status === "ok") element(ids.text).value = "";
      setText(ids.outcome, sendWords(answer));
    } catch (error) {
      setText(ids.outcome, errorWords(error));
    }
    await refreshThreads();
  }

  async function refreshCourier() {
    try {
      const view = courierView(await invoke("messages_courier_read"));
      setText(ids.courierState, view.state);
      if (view.fields === null) return;
      setText(ids.courierHeld, view.held);
      setText(ids.courierRetention, view.retention);
      if (element(ids.courierBudget).value === "") element(ids.courierBudget).value = view.fields.budget;
      if (element(ids.courierHours).value === "") element(ids.courierHours).value = view.fields.hours;
    } catch (error) {
      setText(ids.courierState, isElsewhere(error) ? COURIER_ELSEWHERE_READ : errorWords(error));
    }
  }

  async function applyCourier() {
    const plan = courierWritePlan(element(ids.courierBudget).value, element(ids.courierHours).value);
    if (plan.error !== null) {
      setText(ids.courierOutcome, plan.error);
      return;
    }
    try {
      setText(ids.courierOutcome, courierWriteWords(await invoke("messages_courier_write", plan.args)));
    } catch (error) {
      setText(ids.courierOutcome, isElsewhere(error) ? COURIER_ELSEWHERE_WRITE : errorWords(error));
    }
    await refreshCourier();
  }

  function wire() {
    element(ids.send).addEventListener("click", send);
    element(ids.courierApply).addEventListener("click", applyCourier);
    renderRecipients([]);
  }

  return { wire, refreshThreads, refreshCourier, renderRecipients, openThread, send };
}
