// The Bots section of Depth: the bots list with a budget editor and Retire per live bot, and the
// "New bot" form. Its list is the page's one bots reading (bots.js), read at start and every
// 30 s and again after every action; each read is drawn here and then told to onBots, which
// feeds the composer, the bridge, the tool door and the site keys.

import {
  botActionWords,
  botStateLine,
  brainChoices,
  budgetValue,
  createBotArgs,
  hostedWords,
  isLive,
  POOL_CHOOSES,
} from "./bots.js";
import { errorWords } from "./social.js";
import { appendAll, button, fillSelect, make, syncChildren } from "../common/view-dom.js";

export const BOTS_IDS = Object.freeze({
  line: "bots-line",
  rows: "bots-rows",
  name: "bot-new-name",
  persona: "bot-new-persona",
  brain: "bot-new-brain",
  budget: "bot-new-budget",
  longest: "bot-new-longest",
  create: "bot-new-create",
  outcome: "bot-new-outcome",
});

const ids = BOTS_IDS;

// deps: { invoke, element, setText, doc, reading: createBotsReading(...), onBots: () => void }
export function createBotsView(deps) {
  const { invoke, element, setText, doc, reading } = deps;
  // The pool's registered models (hub_models), for the bots' brain names and choices.
  let models = [];

  // A bot's row is known by the bot and the brain names it is drawn with, so each reading that
  // brings the same bot keeps its row: a budget being typed, its focus and its last outcome
  // stay as they are.
  function drawRows() {
    const key = (bot) => JSON.stringify([bot ?? null, botStateLine(bot, models)]);
    syncChildren(element(ids.rows), reading.list(), key, (bot) => {
      const row = make(doc, "li", "node-row");
      row.appendChild(make(doc, "span", "node-name", bot?.name || "—"));
      row.appendChild(make(doc, "span", "sub", botStateLine(bot, models)));
      row.appendChild(make(doc, "span", "sub", hostedWords(bot)));
      if (isLive(bot)) {
        const field = make(doc, "input", "bot-budget");
        field.setAttribute("type", "number");
        field.min = "0";
        field.max = "100000000";
        field.step = "1";
        field.value = String(bot.dailyCompletionTokenBudget ?? 0);
        field.setAttribute("aria-label", `Completion tokens per day for ${bot.name || "this bot"}`);
        const outcome = make(doc, "span", "sub");
        outcome.setAttribute("role", "status");
        const act = (command, args, success) => async () => {
          try {
            outcome.textContent = botActionWords(await invoke(command, args()), success);
          } catch (error) {
            outcome.textContent = errorWords(error);
          }
          await refreshBots();
        };
        appendAll(row,
          field,
          button(doc, "Set budget", act("bot_update", () => ({ botId: bot.botId, dailyCompletionTokenBudget: budgetValue(field.value) }), "budget posted")),
          button(doc, "Retire", act("bot_revoke", () => ({ botId: bot.botId }), "retired")),
          outcome,
        );
      }
      return row;
    });
  }

  function drawBrains() {
    fillSelect(doc, element(ids.brain), [{ value: "", label: POOL_CHOOSES }, ...brainChoices(models)]);
  }

  reading.onChange(() => {
    setText(ids.line, reading.line());
    drawRows();
    deps.onBots();
  });

  async function refreshBots() {
    await reading.refresh();
  }

  async function create() {
    const args = createBotArgs({
      name: element(ids.name).value,
      persona: element(ids.persona).value,
      brain: element(ids.brain).value,
      budget: element(ids.budget).value,
      longest: element(ids.longest).value,
    });
    try {
      const answer = await invoke("bot_create", args);
      setText(ids.outcome, botActionWords(answer, "created"));
      if (answer?.status === "ok") {
        element(ids.name).value = "";
        element(ids.persona).value = "";
      }
    } catch (error) {
      setText(ids.outcome, errorWords(error));
    }
    await refreshBots();
  }

  async function refreshModels() {
    try {
      const answer = await invoke("hub_models");
      if (answer?.httpStatus !== 200) return;
      models = Array.isArray(answer.body?.models) ? answer.body.models : [];
      drawBrains();
    } catch {
      // The brains keep the last list; "Let the pool choose" is always offered.
    }
  }

  function wire() {
    element(ids.create).addEventListener("click", create);
    drawBrains();
  }

  return { wire, refreshBots, refreshModels, drawBrains, bots: () => reading.list() };
}
