// The ask surface on the front card: one question at a time to the pool, its answer streamed
// from the "pool-ask" frames into the answer log under the pool's chip, the routing line and
// the citations transcribed from the hub's routing block. The words are ask.js's; the frames
// are read by pool-ask-frames.js.

import {
  ASK_STATUS_AT_FIRST,
  DAEMON_ASKS,
  HOME_MEMBERSHIP,
  NO_EVENT_BRIDGE,
  POOL_CHIP_TITLE,
  acceptedAnswerView,
  askCall,
  askFailureWords,
  askRoute,
  askingStatus,
  citationsView,
  poolChoices,
  refusedAnswerView,
  routingLine,
  waitingRoutingLine,
} from "./ask.js";
import { sealedServingSuffix } from "./key-change.js";
import { createAskFrames } from "./pool-ask-frames.js";

export const ASK_IDS = Object.freeze({
  input: "surface-ask-input",
  status: "surface-ask-status",
  answers: "surface-answers",
  poolChip: "ask-pool-chip",
});

const ids = ASK_IDS;

export function createAskView({
  doc, invoke, listen, canListen, element, setText, appendSurfaceMessage, randomUUID, models,
  daemonConnected, chosenCollection, askHold, refreshModels, hubName, refreshStatus, receipts,
  memberships = () => [],
}) {
  let busy = false;

  function scrollLog() {
    const log = element(ids.answers);
    log.scrollTop = log.scrollHeight;
  }

  function parts(message) {
    return { who: message.querySelector(".who"), text: message.querySelector(".text") };
  }

  function addRouting(message, line) {
    const routing = doc.createElement("p");
    routing.className = "routing";
    routing.textContent = line.text;
    if (line.title) routing.setAttribute("title", line.title);
    message.appendChild(routing);
    return routing;
  }

  function addCitations(message, view) {
    if (view === null) return;
    const block = doc.createElement("details");
    block.className = "citations";
    const summary = doc.createElement("summary");
    summary.textContent = view.summary;
    summary.setAttribute("title", view.title);
    const list = doc.createElement("ol");
    for (const line of view.lines) {
      const item = doc.createElement("li");
      item.textContent = line;
      list.appendChild(item);
    }
    block.appendChild(summary);
    block.appendChild(list);
    message.appendChild(block);
  }

  // The pool chip: Home and each guest membership an ask may go through; hidden while Home is
  // the only choice.
  function renderPoolChip() {
    const chip = element(ids.poolChip);
    const choices = DAEMON_ASKS ? poolChoices(memberships()) : poolChoices([]);
    const kept = chip.value;
    chip.replaceChildren(
      ...choices.map((choice) => {
        const option = doc.createElement("option");
        option.value = choice.id;
        option.textContent = choice.label;
        return option;
      }),
    );
    chip.value = choices.some((c) => c.id === kept) ? kept : HOME_MEMBERSHIP;
    chip.hidden = choices.length <= 1;
    return choices;
  }

  function chosenMembership() {
    const choices = renderPoolChip();
    const id = element(ids.poolChip).value;
    return choices.find((c) => c.id === id && id !== HOME_MEMBERSHIP) ?? null;
  }

  async function holdSentence() {
    let sentence = askHold();
    if (sentence === null) return null;
    try {
      await refreshModels();
    } catch {
      // The hold is asked again with what the page holds.
    }
    sentence = askHold();
    return sentence;
  }

  async function surfaceAsk() {
    if (busy) return;
    const input = element(ids.input);
    const question = String(input.value ?? "").trim();
    if (question === "") return;
    if (!canListen()) {
      setText(ids.status, NO_EVENT_BRIDGE);
      return;
    }
    busy = true;
    try {
      const membership = chosenMembership();
      if (membership === null) {
        const held = await holdSentence();
        if (held !== null) {
          input.value = "";
          appendSurfaceMessage("you", question);
          appendSurfaceMessage("pool", held);
          setText(ids.status, held);
          return;
        }
      }
      await ask(question, membership);
    } finally {
      busy = false;
    }
  }

  async function ask(question, membership) {
    const input = element(ids.input);
    const collection = membership === null ? chosenCollection() : "";
    const route = askRoute({ membership, collection, daemonConnected: daemonConnected() });
    const { speaker } = route;
    input.value = "";
    appendSurfaceMessage("you", question);
    const message = appendSurfaceMessage("pool", "");
    const { who, text } = parts(message);
    const chip = doc.createElement("span");
    chip.className = "pool-chip";
    chip.textContent = route.label;
    chip.setAttribute("title", POOL_CHIP_TITLE);
    message.appendChild(chip);
    const routing = addRouting(message, { text: waitingRoutingLine(speaker), title: "" });

    const askId = randomUUID();
    const frames = createAskFrames({ askId, speaker });
    const stop = await listen("pool-ask", (event) => {
      const step = frames.take(event);
      if (step === null) return;
      if (step.routing !== null) {
        const line = routingLine(step.routing, speaker, models());
        routing.textContent = line.text;
        routing.setAttribute("title", line.title);
        addCitations(message, citationsView(step.routing.routing, speaker));
      }
      if (step.label !== null) who.textContent = step.label;
      if (step.body !== null) text.textContent = step.body;
      if (step.scroll) scrollLog();
    });
    try {
      setText(ids.status, askingStatus(route.label, speaker));
      const [command, payload] = askCall({
        origin: route.origin,
        askId,
        prompt: question,
        membershipId: membership?.id,
        collection,
      });
      let answer;
      try {
        answer = await invoke(command, payload);
      } catch (error) {
        const words = askFailureWords(error, hubName());
        who.textContent = "pool · error";
        if (frames.text() === "") text.textContent = words;
        setText(ids.status, `ask: ${words}`);
        return;
      }
      if (answer?.refused === true) {
        const view = refusedAnswerView(answer, {
          speaker,
          textCame: frames.text() !== "",
          routingDrawn: frames.routingDrawn(),
        });
        who.textContent = view.label;
        if (view.body !== null) text.textContent = view.body;
        if (view.routing !== null) {
          frames.markRoutingDrawn();
          routing.textContent = view.routing;
        }
        setText(ids.status, view.status);
        const suffix = await sealedServingSuffix(view.refusal, { refresh: refreshStatus, receipts });
        if (suffix !== "") setText(ids.status, view.status + suffix);
        return;
      }
      const view = acceptedAnswerView(answer, speaker);
      if (view.body !== null) text.textContent = view.body;
      who.textContent = view.label;
      setText(ids.status, view.status);
      scrollLog();
    } finally {
      stop();
    }
  }

  function wire() {
    setText(ids.status, ASK_STATUS_AT_FIRST);
    renderPoolChip();
  }

  return { wire, surfaceAsk, busy: () => busy, renderPoolChip };
}
