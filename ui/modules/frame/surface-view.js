// The Surface on the page: the pool pill read from the hub's health, the one main action and
// the update banner, the launcher, the typed "Watch" and the Pemblo companions. The decisions
// live in main-action.js, launcher.js, surface.js and pemblo-companion.js.

import { identityInPool } from "../agent/identity.js";
import {
  VISTREL_DROP_HINT,
  VISTREL_OPENED,
  VISTREL_SPEAKER,
  isWatchIntent,
  wireLauncher,
} from "./launcher.js";
import { MAIN_ACTION_ATTRIBUTE, wireMainAction } from "./main-action.js";
import { browserEnvironment, wireCompanions } from "./pemblo-companion.js";
import { vistrelOpenRefusal } from "../shell/stopping.js";
import { PLAIN_WORDS } from "../common/strings.js";
import {
  CHAT_NOTES,
  POOL_PILL_CLASSES,
  chatTarget,
  firstStepsMoved,
  machineChipWords,
  poolPillView,
} from "./surface.js";

export const SURFACE_IDS = Object.freeze({
  surface: "surface",
  depth: "depth",
  legalLayer: "legal-card-layer",
  poolPill: "pool-pill",
  poolPillText: "pool-pill-text",
  banner: "surface-update",
  bannerLine: "surface-update-line",
  bannerRelaunch: "surface-update-relaunch",
  bannerButton: "surface-update-button",
  readyLight: "ready-light",
  readyVerdict: "ready-verdict",
  readyAct: "ready-act-button",
  askForm: "surface-ask-form",
  askInput: "surface-ask-input",
  askStatus: "surface-ask-status",
  answers: "surface-answers",
  machineChip: "machine-chip",
});

// Elements of panels that belong to other parts of the page: the first steps and the Updates
// section's install buttons. Until they are on the page they count as not shown.
export const OPTIONAL_PANEL_ELEMENTS = Object.freeze({
  firstRun: "first-run-panel",
  firstRunHandoff: "first-run-finish",
  appInstall: "app-update-install-button",
  appInstallRow: "app-update-row",
  packageInstall: "package-update-install-button",
  daemonInstall: "update-apply-button",
  relaunch: "update-relaunch",
});

const ids = SURFACE_IDS;

export function createSurfaceView({
  doc, invoke, element, setText, installUpdate, lastIdentity, lastStatus, platformWord, showDepth,
  showDepthSection, surfaceAsk, surfaceAskBusy, currentReadiness, companionEnvironment,
  onHubHealth, win = globalThis,
}) {
  let mainAction = null;
  let launcher = null;
  let companions = null;

  const optional = (id) => doc.getElementById(id);

  function firstRunShown() {
    const panel = optional(OPTIONAL_PANEL_ELEMENTS.firstRun);
    return Boolean(panel) && panel.hidden !== true;
  }

  // The identity has been read and this machine is in no pool.
  function inNoPool() {
    const identity = lastIdentity();
    return identity !== null && !identityInPool(lastStatus(), identity);
  }

  function drawPoolPill(view) {
    const pill = element(ids.poolPill);
    for (const name of POOL_PILL_CLASSES) pill.classList.toggle(name, view.tone === name);
    pill.setAttribute("title", view.title);
    setText(ids.poolPillText, view.words);
  }

  // The hub's health read: the pool pill, then the panels that follow each reading
  // (`onHubHealth(settlement, latest)`, latest false for a reading a newer one overtook).
  // Gives the settlement.
  let healthGeneration = 0;
  function readHubHealth() {
    healthGeneration += 1;
    const mine = healthGeneration;
    return invoke("hub_health")
      .then(
        (value) => ({ status: "fulfilled", value }),
        (reason) => ({ status: "rejected", reason }),
      )
      .then((settlement) => {
        drawPoolPill(poolPillView(settlement, inNoPool()));
        onHubHealth?.(settlement, mine === healthGeneration);
        return settlement;
      });
  }

  async function openVistrelOutcome() {
    try {
      await invoke("vistrel_open");
      return { opened: true, sentence: VISTREL_OPENED };
    } catch (reason) {
      return { opened: false, sentence: vistrelOpenRefusal(reason) };
    }
  }

  // Opens the Vistrel window and answers the sentence to say; each caller says it where it
  // speaks.
  async function openVistrel() {
    return (await openVistrelOutcome()).sentence;
  }

  function appendSurfaceMessage(who, text) {
    const answers = element(ids.answers);
    const message = doc.createElement("div");
    message.className = who === "you" ? "msg you" : "msg pool";
    const label = doc.createElement("span");
    label.className = "who";
    label.textContent = who;
    const body = doc.createElement("div");
    body.className = "text";
    body.textContent = text;
    message.appendChild(label);
    message.appendChild(body);
    answers.appendChild(message);
    answers.scrollTop = answers.scrollHeight;
    return message;
  }

  // The typed "Watch": a local launch, never sent to a pool; the rest of the text is never
  // used as a path, an address or a prompt. Every other Ask belongs to the asking panel.
  function wireAsk() {
    const form = optional(ids.askForm);
    if (!form) return;
    const input = element(ids.askInput);
    form.addEventListener("submit", async (event) => {
      event.preventDefault?.();
      const text = String(input.value ?? "").trim();
      if (!isWatchIntent(text)) {
        surfaceAsk?.();
        return;
      }
      if (surfaceAskBusy?.() === true) return;
      input.value = "";
      appendSurfaceMessage("you", text);
      const outcome = await openVistrelOutcome();
      appendSurfaceMessage(VISTREL_SPEAKER, outcome.opened ? VISTREL_DROP_HINT : outcome.sentence);
      setText(ids.askStatus, outcome.sentence);
    });
  }

  function wireBanner() {
    element(ids.bannerButton).addEventListener("click", () => {
      const kind = mainAction.updateKind();
      if (kind === null) return;
      installUpdate?.(kind);
      showDepth(true);
      showDepthSection("updates");
      const heading = doc.querySelector('.depth-section[data-section="updates"] h2');
      if (heading) {
        heading.tabIndex = -1;
        heading.focus?.();
      }
    });
  }

  function wireTheMainAction() {
    const root = element(ids.surface);
    mainAction = wireMainAction(root, {
      legalLayer: optional(ids.legalLayer),
      depth: element(ids.depth),
      firstRun: optional(OPTIONAL_PANEL_ELEMENTS.firstRun),
      firstRunHandoff: optional(OPTIONAL_PANEL_ELEMENTS.firstRunHandoff),
      install: {
        app: optional(OPTIONAL_PANEL_ELEMENTS.appInstall),
        package: optional(OPTIONAL_PANEL_ELEMENTS.packageInstall),
        daemon: optional(OPTIONAL_PANEL_ELEMENTS.daemonInstall),
      },
      installRow: {
        app: optional(OPTIONAL_PANEL_ELEMENTS.appInstallRow),
        package: optional(OPTIONAL_PANEL_ELEMENTS.packageInstall)?.parentElement ?? null,
        daemon: optional(OPTIONAL_PANEL_ELEMENTS.daemonInstall)?.parentElement ?? null,
      },
      relaunch: optional(OPTIONAL_PANEL_ELEMENTS.relaunch),
      readyLight: element(ids.readyLight),
      readyVerdict: element(ids.readyVerdict),
      readyAct: element(ids.readyAct),
      poolPill: element(ids.poolPill),
      banner: element(ids.banner),
      bannerLine: element(ids.bannerLine),
      bannerRelaunch: element(ids.bannerRelaunch),
      bannerButton: element(ids.bannerButton),
      statusRendered: () => lastStatus() !== null,
      currentReading: () => currentReadiness(),
      sentences: {
        app: PLAIN_WORDS.updateBannerApp,
        package: PLAIN_WORDS.updateBannerPackage,
        daemon: PLAIN_WORDS.updateBannerDaemon,
      },
    });
    wireBanner();
  }

  function wireTheLauncher() {
    launcher = wireLauncher(
      {
        chatTarget: () => chatTarget(firstRunShown()),
        targetElement: (target) => {
          if (target === "focusFirstRun") {
            const heading =
              optional(OPTIONAL_PANEL_ELEMENTS.firstRun)?.querySelector("h2, h1") ?? null;
            if (heading) heading.tabIndex = -1;
            return heading;
          }
          return optional(ids.askInput);
        },
        openVistrel,
        chatNote: CHAT_NOTES,
      },
      doc,
    );
  }

  // Where Chat goes, and whether the pool pill must agree with the first steps, both change
  // exactly when the main action moves into or out of them.
  function watchMainAction() {
    const root = element(ids.surface);
    let before = root.getAttribute(MAIN_ACTION_ATTRIBUTE);
    const Observer = win.MutationObserver;
    if (typeof Observer !== "function") return;
    new Observer(() => {
      const now = root.getAttribute(MAIN_ACTION_ATTRIBUTE);
      if (now === before) return;
      const moved = firstStepsMoved(before, now);
      before = now;
      launcher.refresh();
      if (moved) readHubHealth();
    }).observe(root, { attributes: true, attributeFilter: [MAIN_ACTION_ATTRIBUTE] });
  }

  // Start-up steps 8 to 10: the main action and the banner, the launcher and the companions,
  // and the watch on the main action.
  function wireSurface() {
    wireTheMainAction();
    wireAsk();
    wireTheLauncher();
    companions = wireCompanions(doc, companionEnvironment ?? browserEnvironment(win, doc));
    watchMainAction();
  }

  // The machine chip, from each status answer the page takes.
  function renderStatus(status) {
    setText(ids.machineChip, machineChipWords(status, platformWord()));
  }

  return {
    wireSurface,
    renderStatus,
    readHubHealth,
    openVistrel,
    // A reading under way is no longer the latest (a completed Home leave).
    forgetHubHealth: () => {
      healthGeneration += 1;
    },
    appendSurfaceMessage,
    mainAction: () => mainAction,
    launcher: () => launcher,
    companions: () => companions,
  };
}
