// The Depth chat under Intelligence: one question at a time on the model picked in the model
// list, run on the pool as a hub run and followed by polling, or asked through this machine's
// daemon whenever that daemon answers. The words and the run are chat.js's.

import {
  CHAT_ERROR_LABEL,
  CHAT_MAX_TOKENS,
  PICK_A_MODEL,
  SUBMITTING,
  VIA_DAEMON_STREAMING,
  createChatRun,
  daemonChatAnswer,
  runReceipt,
} from "./chat.js";
import { askFrameText } from "./pool-ask-frames.js";
import { UNDER_WAY } from "../common/polling.js";
import { describeError } from "../common/wording.js";

export const CHAT_IDS = Object.freeze({
  log: "chat-log",
  input: "chat-input",
  button: "chat-button",
  status: "chat-status",
});

const ids = CHAT_IDS;

export function createChatView({
  doc, invoke, listen, element, setText, clock, timers, randomUUID, selectedModelDigest,
  daemonConnected,
}) {
  let busy = false;

  function appendMessage(who, text, kind) {
    const log = element(ids.log);
    const message = doc.createElement("div");
    message.className = `msg ${kind}`;
    const label = doc.createElement("span");
    label.className = "who";
    label.textContent = who;
    const body = doc.createElement("div");
    body.className = "body";
    body.textContent = text;
    message.appendChild(label);
    message.appendChild(body);
    log.appendChild(message);
    log.scrollTop = log.scrollHeight;
    return message;
  }

  function setMessage(message, who, text) {
    message.querySelector(".who").textContent = who;
    message.querySelector(".body").textContent = text;
    const log = element(ids.log);
    log.scrollTop = log.scrollHeight;
  }

  async function askThroughDaemon(reply, prompt, digest) {
    const askId = randomUUID();
    let gathered = "";
    const stop = await listen("pool-ask", (event) => {
      if (event?.askId !== askId || !Object.hasOwn(event ?? {}, "frame")) return;
      const piece = askFrameText(event.frame);
      if (piece === "") return;
      gathered += piece;
      setMessage(reply, VIA_DAEMON_STREAMING, gathered);
    });
    try {
      const answer = await invoke("home_ask", {
        askId, prompt, maxTokens: CHAT_MAX_TOKENS, collections: [], modelDigest: digest,
      });
      const view = daemonChatAnswer(answer, gathered);
      setMessage(reply, view.label, view.body);
    } finally {
      stop();
    }
  }

  async function askTheHub(reply, prompt, digest) {
    const receipt = runReceipt(
      await invoke("hub_llm_start", { prompt, modelDigest: digest, maxTokens: CHAT_MAX_TOKENS }),
    );
    if (receipt.refused) {
      setMessage(reply, "Pool · refused", receipt.refused);
      return;
    }
    setMessage(reply, receipt.label, "");
    const run = createChatRun({ label: receipt.label, acceptedAt: clock.now() });
    const polling = timers.pollUntil(
      UNDER_WAY.chatPollPeriod,
      () => invoke("hub_llm_poll", { jobId: receipt.jobId, after: run.cursor() }),
      (settlement) => {
        const step = run.poll(
          settlement.status === "fulfilled"
            ? { value: settlement.value }
            : { error: describeError(settlement.reason) },
          clock.now(),
        );
        setMessage(reply, step.label, step.body);
        return step.stop ? "done" : "carry-on";
      },
    );
    await polling.finished;
  }

  async function ask() {
    if (busy) return;
    const input = element(ids.input);
    const prompt = String(input.value ?? "").trim();
    if (prompt === "") return;
    const digest = selectedModelDigest();
    if (digest === null) {
      setText(ids.status, PICK_A_MODEL);
      return;
    }
    busy = true;
    input.value = "";
    appendMessage("You", prompt, "you");
    const reply = appendMessage(SUBMITTING, "", "pool");
    try {
      if (daemonConnected() === true) await askThroughDaemon(reply, prompt, digest);
      else await askTheHub(reply, prompt, digest);
    } catch (error) {
      setMessage(reply, CHAT_ERROR_LABEL, describeError(error));
    } finally {
      busy = false;
    }
  }

  function wire() {
    element(ids.button).addEventListener("click", () => ask());
    element(ids.input).addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault?.();
        ask();
      }
    });
  }

  return { wire, ask, busy: () => busy, appendMessage, setMessage };
}
