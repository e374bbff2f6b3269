// The Surface's one main action: which single button is painted gold, and the update banner
// that goes with it. The decision is a pure function of what the page shows; `wireMainAction`
// reads those facts from the page as its renderers left them, re-decides after every batch of
// changes and is the only writer of the Surface's data-main-action.

// The actions in the order of their precedence's table; the style sheet paints exactly the
// button the current one names.
export const MAIN_ACTIONS = Object.freeze(["none", "finish", "create", "update", "ready", "ask"]);

export const MAIN_ACTION_ATTRIBUTE = "data-main-action";

// The action from seven facts, by precedence: a modal card or Depth in front leaves nothing to
// press on the Surface; the first steps come before an update, an update before the fix the
// readiness card offers, and asking only once the pool can answer.
export function mainAction(inputs) {
  if (inputs.legalLayerShown || inputs.depthShown) return "none";
  if (inputs.firstRunShown && inputs.firstRunUnfinished) return "finish";
  if (inputs.firstRunShown) return "create";
  if (inputs.updateReady) return "update";
  if (!inputs.askCanAnswer) return inputs.readyActShown ? "ready" : "none";
  return "ask";
}

// Whether a readiness record says the pool answers.
export function readingAnswers(reading) {
  if (reading === null || typeof reading !== "object") return false;
  return reading.answers === true || reading.verdict === "ready" || reading.verdict === "attention";
}

export const INSTALL_KINDS = Object.freeze(["app", "package", "daemon"]);

// Which install the banner stands for: nothing until the daemon's status has been rendered
// once (until then Depth's install buttons stand as shipped and say nothing), then the first
// kind whose row and button show and whose button is enabled.
export function updateInstallTarget(inputs) {
  if (!inputs?.statusRendered) return null;
  for (const kind of INSTALL_KINDS) {
    const install = inputs[kind];
    if (install?.rowShown && install?.shown && install?.enabled) return kind;
  }
  return null;
}

// Text with its white space folded to single spaces and trimmed.
export function foldedWords(text) {
  return String(text ?? "")
    .replace(/\s+/g, " ")
    .trim();
}

// An element shows when it exists and its own hidden attribute is off. Ancestors do not
// count: Depth's install buttons live in a layer that is hidden while the Surface shows.
function ownShown(node) {
  return Boolean(node) && node.hidden !== true;
}

function lightHas(node, name) {
  return Boolean(node?.classList?.contains(name));
}

// The elements of the banner's install of each kind: the button and the element whose
// visibility stands for its row.
function installFacts(els, kind) {
  const button = els.install?.[kind] ?? null;
  const row = els.installRow?.[kind] ?? null;
  return {
    rowShown: row === null ? ownShown(button) : ownShown(row),
    shown: ownShown(button),
    enabled: Boolean(button) && button.disabled !== true,
  };
}

// Wires the decision on the Surface `root`. `els` holds the elements it reads — `legalLayer`,
// `depth`, `firstRun`, `firstRunHandoff`, `install` and `installRow` (by kind), `relaunch`,
// `readyLight`, `readyVerdict`, `readyAct`, `poolPill` — and the banner's `banner`,
// `bannerLine`, `bannerRelaunch` and `bannerButton`; the readings `statusRendered()` and
// `currentReading()`; the banner's `sentences` by kind; and, for tests, `observe(targets,
// callback)` in place of the page's mutation observer. Elements of panels this page does not
// carry may be null: they count as not shown. Gives `action()`, `updateKind()` and `decide()`.
export function wireMainAction(root, els) {
  function updateKind() {
    return updateInstallTarget({
      statusRendered: els.statusRendered?.() === true,
      app: installFacts(els, "app"),
      package: installFacts(els, "package"),
      daemon: installFacts(els, "daemon"),
    });
  }

  function relaunchWords() {
    return ownShown(els.relaunch) ? foldedWords(els.relaunch.textContent) : "";
  }

  function askCanAnswer() {
    const light = els.readyLight;
    return (
      readingAnswers(els.currentReading?.() ?? null) &&
      (lightHas(light, "ok") || lightHas(light, "busy")) &&
      !lightHas(els.poolPill, "bad")
    );
  }

  function keepBanner(firstRunShown, kind, relaunch) {
    const banner = els.banner;
    if (!banner) return;
    const offered = kind !== null && relaunch === "";
    banner.hidden = firstRunShown || !(offered || relaunch !== "");
    if (els.bannerLine) {
      els.bannerLine.hidden = !offered;
      const words = offered ? (els.sentences?.[kind] ?? "") : "";
      if (els.bannerLine.textContent !== words) els.bannerLine.textContent = words;
    }
    if (els.bannerRelaunch) {
      els.bannerRelaunch.hidden = relaunch === "";
      if (els.bannerRelaunch.textContent !== relaunch) els.bannerRelaunch.textContent = relaunch;
    }
    if (els.bannerButton) {
      els.bannerButton.hidden = !offered;
      if (offered) {
        const words = foldedWords(els.install?.[kind]?.textContent);
        if (words !== "" && els.bannerButton.textContent !== words) {
          els.bannerButton.textContent = words;
        }
      }
    }
  }

  function decide() {
    const kind = updateKind();
    const relaunch = relaunchWords();
    const firstRunShown = ownShown(els.firstRun);
    const next = mainAction({
      legalLayerShown: ownShown(els.legalLayer),
      depthShown: ownShown(els.depth),
      firstRunShown,
      firstRunUnfinished: firstRunShown && ownShown(els.firstRunHandoff),
      updateReady: kind !== null && relaunch === "",
      askCanAnswer: askCanAnswer(),
      readyActShown: ownShown(els.readyAct),
    });
    if (root.getAttribute(MAIN_ACTION_ATTRIBUTE) !== next) {
      root.setAttribute(MAIN_ACTION_ATTRIBUTE, next);
    }
    keepBanner(firstRunShown, kind, relaunch);
    return next;
  }

  // What is watched: the attributes that show, enable or light the elements read, and the
  // words of the relaunch line and of the readiness verdict (whose words can change while
  // its light stays busy).
  const attributeTargets = [
    els.legalLayer,
    els.depth,
    els.firstRun,
    els.firstRunHandoff,
    ...INSTALL_KINDS.map((kind) => els.install?.[kind]),
    els.installRow?.app,
    els.readyLight,
    els.readyAct,
    els.poolPill,
  ].filter(Boolean);
  const targets = [
    ...attributeTargets.map((node) => ({
      node,
      options: { attributes: true, attributeFilter: ["hidden", "disabled", "class"] },
    })),
  ];
  if (els.relaunch) {
    targets.push({
      node: els.relaunch,
      options: {
        attributes: true,
        attributeFilter: ["hidden"],
        childList: true,
        characterData: true,
        subtree: true,
      },
    });
  }
  if (els.readyVerdict) {
    targets.push({
      node: els.readyVerdict,
      options: { childList: true, characterData: true, subtree: true },
    });
  }
  const observe = els.observe ?? observeWithMutations(root);
  observe(targets, () => decide());
  decide();

  return {
    action: () => root.getAttribute(MAIN_ACTION_ATTRIBUTE) ?? "none",
    updateKind,
    decide,
  };
}

// One mutation observer over every target: the decision runs once per batch of changes,
// after the renderer that made them has finished its work.
function observeWithMutations(root) {
  return (targets, callback) => {
    const view = root.ownerDocument?.defaultView ?? globalThis;
    const Observer = view.MutationObserver;
    if (typeof Observer !== "function") return;
    const observer = new Observer(() => callback());
    for (const { node, options } of targets) observer.observe(node, options);
  };
}
