// Social messaging's panels together: the Messages card and courier, Bots, the Telegram bridge,
// Teach and the Social section, with the readings they share (the bots list feeds the
// composer and the bridge's bot choice). main.js makes it with one narrow dependency object.

import { createBotsPanel } from "./bots-view.js";
import { createMessagesPanel } from "./messages-view.js";
import { uuidFromBytes } from "./social-words.js";
import { wireSocialSpaces as wireSpaces } from "./social-spaces-view.js";
import { createTeachPanel } from "./teach-view.js";
import { createBridgeCard } from "./telegram-bridge-view.js";

function browserUuid() {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return uuidFromBytes(bytes);
}

async function browserSha256Hex(text) {
  const digest = await globalThis.crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

// deps: { call, doc, timers, element, setText, lastStatus, refreshStatus, platformWord,
//         sealedFiles, clearAnswers, appendAnswer, newId?, sha256Hex? }
export function createSocialPanels(deps) {
  const { call, doc, element, setText } = deps;
  let bots = [];
  // The pool's registered models (hub_models), for the bots' brain names and choices.
  let models = [];
  async function refreshModels() {
    try {
      const answer = await call("hub_models");
      if (answer?.httpStatus !== 200) return;
      models = Array.isArray(answer.body?.models) ? answer.body.models : [];
      botsPanel.drawBrains();
    } catch {
      // The brains keep the last list; "Let the pool choose" is always offered.
    }
  }
  const messages = createMessagesPanel({
    call,
    doc,
    element,
    setText,
    clearAnswers: deps.clearAnswers,
    appendAnswer: deps.appendAnswer,
    bots: () => bots,
    newId: deps.newId ?? browserUuid,
  });
  const bridge = createBridgeCard({
    call,
    doc,
    element,
    setText,
    bots: () => bots,
    lastStatus: deps.lastStatus,
    refreshStatus: deps.refreshStatus,
    sha256Hex: deps.sha256Hex ?? browserSha256Hex,
  });
  const botsPanel = createBotsPanel({
    call,
    doc,
    element,
    setText,
    models: () => models,
    onBots: (read) => {
      bots = read;
      messages.renderRecipients(bots);
      bridge.render();
    },
  });
  const teach = createTeachPanel({
    call,
    doc,
    element,
    setText,
    timers: deps.timers,
    sealedFiles: deps.sealedFiles,
    nodeId: () => deps.lastStatus()?.nodeId ?? null,
    machineWord: () => deps.platformWord?.() ?? "machine",
    ratePosted: () => false,
  });

  return {
    wireMessages() {
      messages.wire();
      botsPanel.wire();
      bridge.wire();
      teach.wire();
    },
    wireSocialSpaces: () => wireSpaces({ call, doc, element }),
    renderStatus: () => bridge.render(),
    // The knowledge choice of one connected app (by token id), from the app's status entry.
    appKnowledge: (tokenId) => {
      const apps = deps.lastStatus()?.apps;
      const list = Array.isArray(apps) ? apps : Array.isArray(apps?.connected) ? apps.connected : [];
      const entry = list.find((a) => a?.tokenId === tokenId);
      return teach.appKnowledge(tokenId, entry?.knowledge, deps.refreshStatus);
    },
    appKnowledgeKey: () => teach.collectionsKey(),
    consentOpen: () => teach.consentOpen(),
    // Read once at start: the threads, the courier and the bots.
    readOnce: () => [
      messages.refreshThreads(),
      messages.refreshCourier(),
      botsPanel.refreshBots(),
      refreshModels(),
    ],
    readCollections: () => teach.refreshCollections(),
    periodicReads: () => ({
      messageThreads: () => messages.refreshThreads(),
      courier: () => messages.refreshCourier(),
      bots: () => botsPanel.refreshBots(),
      collections: () => teach.refreshCollections(),
      models: () => refreshModels(),
    }),
    messages,
    bots: botsPanel,
    bridge,
    teach,
  };
}
