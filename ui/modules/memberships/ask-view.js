// The ask surface on the front card: the pool chip (Home, or a friend's pool whose daemon
// lets us use it) and the collection chip choose the door of each question: a membership's
// daemon, this machine's daemon or the hub. One question at a time, its answer streamed from
// the "pool-ask" frames into the answer log under the pool's chip, the routing line and the
// citations transcribed from the routing block. The words are ask.js's, the chips' options and
// the door ask-routing.js's; the frames are read by pool-ask-frames.js.

import {
  ASK_STATUS_AT_FIRST,
  NO_EVENT_BRIDGE,
  POOL_CHIP_TITLE,
  acceptedAnswerView,
  askFailureWords,
  askingStatus,
  citationsView,
  refusedAnswerView,
  routingLine,
  waitingRoutingLine,
} from "./ask.js";
import {
  HOME_MEMBERSHIP,
  askChipOptions,
  askRoute,
  chipHidden,
  collectionChipOptions,
  keptChoice,
} from "./ask-routing.js";
import { sealedServingSuffix } from "../agent/key-change.js";
import { createAskFrames } from "../hub/pool-ask-frames.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const ASK_IDS = Object.freeze({
  input: "surface-ask-input",
  status: "surface-ask-status",
  answers: "surface-answers",
  poolChip: "ask-pool-chip",
  collectionChip: "ask-collection-chip",
});

const ids = ASK_IDS;

export function createAskView({
  doc, invoke, listen, canListen, element, setText, appendSurfaceMessage, randomUUID, models,
  daemonConnected, askHold, refreshModels, hubName, refreshStatus, receipts,
  membershipRows = () => [], membershipStatus = () => null,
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

  // A chip rebuilt from its options, keeping its choice while that is still offered; hidden
  // while it has nothing to choose between.
  function fillChip(chip, options) {
    const kept = keptChoice(chip.value, options);
    replaceChildrenIfChanged(
      chip,
      ...options.map((choice) => {
        const option = doc.createElement("option");
        option.value = choice.value;
        option.textContent = choice.text;
        return option;
      }),
    );
    if (chip.value !== kept) chip.value = kept;
    chip.hidden = chipHidden(options);
  }

  // The pool chip: Home and each friend's pool whose daemon's policy lets us use it. Runs after
  // every reading of the memberships list.
  function renderAskChip() {
    const chip = element(ids.poolChip);
    if (chip.value === "" || chip.value === undefined) chip.value = HOME_MEMBERSHIP;
    const rows = membershipRows() ?? [];
    const statuses = new Map();
    for (const row of Array.isArray(rows) ? rows : []) {
      if (typeof row?.id === "string") statuses.set(row.id, membershipStatus(row.id));
    }
    fillChip(chip, askChipOptions(rows, statuses));
  }

  // The collection chip: "no collection" and each ready collection with a name. Runs after
  // every reading of the knowledge collections.
  function renderAskCollectionChip(collections) {
    fillChip(element(ids.collectionChip), collectionChipOptions(collections));
  }

  // "Use in chat" in the collections view: the next Home ask answers with that collection.
  function chooseCollection(name) {
    const chip = element(ids.collectionChip);
    if (!Array.from(chip.children ?? []).some((option) => option.value === name)) return false;
    chip.value = name;
    chip.hidden = false;
    return true;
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
      const pool = element(ids.poolChip).value;
      const choice = {
        pool,
        collection: element(ids.collectionChip).value,
        daemonConnected: daemonConnected() === true,
        membershipRows: membershipRows() ?? [],
      };
      if (pool === "" || pool === HOME_MEMBERSHIP || pool === undefined) {
        const held = await holdSentence();
        if (held !== null) {
          input.value = "";
          appendSurfaceMessage("you", question);
          appendSurfaceMessage("pool", held);
          setText(ids.status, held);
          return;
        }
      }
      await ask(question, choice);
    } finally {
      busy = false;
    }
  }

  async function ask(question, choice) {
    const input = element(ids.input);
    const askId = randomUUID();
    const route = askRoute(choice, askId, question);
    const { speaker } = route;
    input.value = "";
    appendSurfaceMessage("you", question);
    const message = appendSurfaceMessage("pool", "");
    const { who, text } = parts(message);
    const chip = doc.createElement("span");
    chip.className = "pool-chip";
    chip.textContent = route.poolLabel;
    chip.setAttribute("title", POOL_CHIP_TITLE);
    message.appendChild(chip);
    const routing = addRouting(message, { text: waitingRoutingLine(speaker), title: "" });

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
      setText(ids.status, askingStatus(route.poolLabel, speaker));
      let answer;
      try {
        answer = await invoke(route.command, route.args);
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
    renderAskChip();
    renderAskCollectionChip([]);
  }

  return {
    wire,
    surfaceAsk,
    busy: () => busy,
    renderAskChip,
    renderAskCollectionChip,
    chooseCollection,
  };
}
