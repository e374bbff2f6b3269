// The main page script: the conductor of the page. It declares the page's readings, builds the
// context every panel is handed, and runs the start-up steps in their fixed order; each
// panel's logic lives in its own module under modules/.
//
// The page is one long-lived document: the window is hidden and shown by the native side,
// never reloaded, so everything learnt here lives in memory for the whole run. Nothing but the
// theme choice is stored.
//
// Everything above the last line is importable without a document (the page tests load it in
// Node); the start-up runs only when a document exists.

import {
  BRIDGE_UNAVAILABLE,
  canListen,
  element,
  invoke,
  listen,
  reportOutcome,
  setMeter,
  setText,
} from "./modules/frame.js";
import { createAccountPanel } from "./modules/account-panel.js";
import { createAppConnectionsPanel } from "./modules/app-connections-panel.js";
import { createSocialPanels } from "./modules/social-panels.js";
import { createConsentRails } from "./modules/consent-rails-panel.js";
import { createDepthNavigation } from "./modules/depth-navigation-view.js";
import { createDiagnosticsPanel } from "./modules/diagnostics-panel.js";
import { createIdentityPanel } from "./modules/identity-panel.js";
import { keyChangeMachineName, sealedServingSuffix, wireKeyChange } from "./modules/key-change.js";
import { createLanPanel } from "./modules/lan-panel.js";
import { refreshModalInertness } from "./modules/layers.js";
import { createLegalCard } from "./modules/legal-card-view.js";
import { createNativeEvents } from "./modules/native-events.js";
import { createPageLayers } from "./modules/page-layers.js";
import { createActionEpoch, createTimers, startPeriodicReads } from "./modules/polling.js";
import { createPoolsPanel } from "./modules/pools-panel.js";
import { createProbesPanel } from "./modules/probes-panel.js";
import { createRosterPanel } from "./modules/roster-panel.js";
import { createCreditsPanel } from "./modules/credits-panel.js";
import { createReadinessCard } from "./modules/readiness-card-view.js";
import { createSealedFilesPanel } from "./modules/sealed-files-panel.js";
import { wireSealedWebDav } from "./modules/sealed-webdav-panel.js";
import { createSetupPanel } from "./modules/setup-panel.js";
import { createShellControls } from "./modules/shell-controls-panel.js";
import { createStatusPanel } from "./modules/status-panel.js";
import { createSurface } from "./modules/surface-view.js";
import {
  PUBLIC_BETA_NAME,
  platformVocabulary,
  platformWordOf,
  stringFor,
  UNREAD_PLATFORM_WORD,
} from "./modules/strings.js";
import { pageStorage, wireTheme } from "./modules/theme.js";
import { createUpdatesPanel } from "./modules/updates-panel.js";

export { BRIDGE_UNAVAILABLE, element, invoke, listen, reportOutcome, setMeter, setText };

export const THEME_SELECT_ID = "theme-select";

// Writes the strings table into the markup: every element naming a key the table holds gets
// its words as text (data-string) or as its hint (data-string-placeholder); a key the table
// lacks leaves the element as shipped.
export function applyStrings(doc) {
  for (const node of doc.querySelectorAll("[data-string]")) {
    const words = stringFor(node.getAttribute("data-string"));
    if (words !== undefined) node.textContent = words;
  }
  for (const node of doc.querySelectorAll("[data-string-placeholder]")) {
    const words = stringFor(node.getAttribute("data-string-placeholder"));
    if (words !== undefined) node.setAttribute("placeholder", words);
  }
}

// Every element marked data-platform-word shows the platform word.
export function applyPlatformWord(doc, word) {
  for (const node of doc.querySelectorAll("[data-platform-word]")) node.textContent = word;
}

// The window's own timer functions and clock.
function windowClock(root) {
  return {
    now: () => Date.now(),
    setTimeout: (callback, delay) => root.setTimeout(callback, delay),
    clearTimeout: (handle) => root.clearTimeout(handle),
    setInterval: (callback, delay) => root.setInterval(callback, delay),
    clearInterval: (handle) => root.clearInterval(handle),
  };
}

// Starts the page against one document. `env` may replace the native side (`call`, `listen`,
// `canListen`), the clock and the storage; the page tests do.
export function startPage(doc, env = {}) {
  const root = globalThis;
  const call = env.call ?? ((command, payload) => invoke(command, payload));
  const clock = env.clock ?? windowClock(root);
  const storage = env.storage !== undefined ? env.storage : pageStorage(root);

  // The page's readings and state (all in memory).
  let appContext = null;
  const actionEpoch = createActionEpoch();

  const page = {
    doc,
    call,
    clock,
    listen: env.listen ?? ((event, handler) => listen(event, handler)),
    canListen: env.canListen ?? (() => canListen()),
    element: (id) => element(id, doc),
    setText: (id, text) => setText(id, text, doc),
    reportOutcome: (id, outcome) => reportOutcome(id, outcome, doc),
    now: () => clock.now(),
    actionEpoch,
    // What the "Before you start" card has learnt; the legal card keeps it up to date.
    legal: { read: false, asking: false },
    appContext: () => appContext,
    keepAppContext: (answer) => {
      appContext = answer;
    },
    platformWord: () =>
      identity.reading.last ? platformWordOf(identity.reading.last) : UNREAD_PLATFORM_WORD,
    vocabulary: () => platformVocabulary(page.platformWord()),
    lastStatus: () => status.reading.last,
    statusValid: () => status.reading.valid,
    statusSettled: () => status.reading.settled,
    daemonConnected: () => status.reading.connected,
    lastIdentity: () => identity.reading.last,
    identityValid: () => identity.reading.valid,
    refreshStatus: () => status.refreshStatus(),
    refreshIdentity: () => identity.refreshIdentity(),
    refreshMachine: () => status.refreshMachine(),
    readReadiness: () => readiness.refreshReadiness(),
    currentReadiness: () => readiness.currentReadiness(),
    firstAnswerAskHold: () => readiness.firstAnswerAskHold(),
    writeToggle: (enabled) => setup.writeToggle(enabled),
    // The policy edit snapshot of the Contribute switch: the action epoch and what the write
    // is aimed at; it stays current while neither moved.
    capturePolicyEdit: () => {
      const last = status.reading.last;
      const target = last?.policyTarget ?? null;
      return {
        ticket: actionEpoch.capture(policyEditIdentity()),
        target,
        revision: last?.policy?.revision ?? null,
      };
    },
    policyEditCurrent: (edit) =>
      edit.target !== null &&
      actionEpoch.holds(edit.ticket, policyEditIdentity()) &&
      edit.revision === (status.reading.last?.policy?.revision ?? null),
    readingsChanged: () => setup?.readingsChanged(),
    // Every panel drawn from the status answer redraws from each one taken.
    onStatusTaken: (answer) => {
      identity.renderIdentity();
      surface.renderStatus(answer);
      probes.renderFromStatus(answer);
      roster.render();
      diagnostics.renderStatus(answer);
      appConnections.renderStatus(answer);
      sealedWebDav.render(answer?.sealedWebdav);
      keyChange?.render(Array.isArray(answer?.receipts) ? answer.receipts : []);
      sealed.renderStatus(answer);
      rails.renderStatus(answer);
      updates.renderStatus(answer);
      shellControls.renderAutostart();
      social.renderStatus();
    },
    onStatusSettled: ({ connected, becameConnected }) => {
      if (!connected) page.cancelScreenApproval();
      else if (becameConnected) page.screenApprovalAvailability();
      account.renderStatus();
    },
    onIdentityTaken: (answer) => {
      applyPlatformWord(doc, platformWordOf(answer));
      roster.render();
      updates.renderUpdates();
      shellControls.renderAutostart();
      legal.renderNotices();
    },
    // Hooks of panels that other parts of the page wire; until they are, they do nothing.
    offerNotice: () => {},
    cancelScreenApproval: () => {},
    stopScreenApprovalForGood: () => {},
    screenApprovalAvailability: () => {},
    afterLayerSwitch: () => {},
    afterSectionShown: () => {},
    workUnderWay: () => false,
    stripExpanded: () => false,
    collapseStrip: () => {},
    refreshModalLayers: () => refreshModalInertness(doc),
    // The roster read that follows a disk test or an advertisement; the roster panel makes
    // it and redraws every list drawn from it. Its last nodes name machines elsewhere.
    refreshRoster: () => roster.refreshRoster(),
    rosterNodes: () => roster.rosterNodes(),
  };

  // The identity a policy continuation acts on: the policy target, the Vistrel connection,
  // the node and the control socket.
  function policyEditIdentity() {
    const last = status.reading.last;
    return [
      last?.policyTarget ?? null,
      null,
      last?.nodeId ?? null,
      appContext?.controlSocketPath ?? null,
    ];
  }

  const status = createStatusPanel(page);
  const identity = createIdentityPanel(page);
  const layers = createPageLayers(page);
  page.showDepth = layers.showDepth;
  page.showDepthSection = layers.showDepthSection;
  const events = createNativeEvents(page);
  const setup = createSetupPanel(page);
  const depthNav = createDepthNavigation(page);
  const readiness = createReadinessCard(page);
  const surface = createSurface(page, readiness);
  // The daemon's panels: the probes (My machine), the LAN view (Network), diagnostics
  // (Advanced), the account (This device) and the connected apps (Consent rails).
  // `env.clipboard` and `env.randomBytes` may replace the browser's clipboard and random
  // source (the page tests).
  const probes = createProbesPanel(page);
  // The pool's roster: the machines (Network) and the storage table (Pooled storage).
  const roster = createRosterPanel(page);
  // The pool's credit balances (Credits).
  const credits = createCreditsPanel(page);
  const lanPanel = createLanPanel(page);
  const diagnostics = createDiagnosticsPanel(page);
  const account = createAccountPanel(page, { clipboard: env.clipboard });
  const appConnections = createAppConnectionsPanel(page, { randomBytes: env.randomBytes });
  page.openDiagnostics = () => diagnostics.openDiagnostics();
  // The consent rails (Consent rails): a switch per consent, the modes and the share ceilings.
  const rails = createConsentRails(page);
  // The sealed storage panels (Pooled storage); the key-change card (Intelligence) is wired
  // at its own step below. `env.readFile` may replace reading a picked file (the page tests).
  const sealedWebDav = wireSealedWebDav(call, { doc });
  const sealed = createSealedFilesPanel(page, { readFile: env.readFile });
  let keyChange = null;
  // The shell's controls: the Updates section, the notifications switch and start at login
  // (This device), and the "Before you start" card with its notices.
  const updates = createUpdatesPanel(page);
  page.installUpdate = (kind) => updates.install(kind);
  const shellControls = createShellControls(page, { applyAutostart: setup.applyAutostart });
  const legal = createLegalCard(page);
  page.offerNotice = (notice) => legal.offerNotice(notice);
  // Depth › Pools: the memberships, each reachable one's daemon status, a guest's switches and
  // the plaintext notice, the leaves. An open notice is a choice Escape must not cut short.
  const pools = createPoolsPanel(page);
  page.refreshMemberships = () => pools.refreshMemberships();
  // Social messaging: the Messages card, Bots, Teach, the bridge and the Social section.
  const social = createSocialPanels({
    call,
    doc,
    timers: clock,
    element: page.element,
    setText: page.setText,
    lastStatus: page.lastStatus,
    refreshStatus: page.refreshStatus,
    platformWord: page.platformWord,
    sealedFiles: () => sealed.files?.() ?? [],
    clearAnswers: () => page.element("surface-answers").replaceChildren(),
    appendAnswer: (who, text) => surface.appendSurfaceMessage(who, text),
  });
  page.workUnderWay = () => pools.noticeOpen() || social.consentOpen();
  page.appKnowledge = (tokenId) => social.appKnowledge(tokenId);
  page.appKnowledgeKey = () => social.appKnowledgeKey();
  page.onSealedFiles = () => social.teach.drawForm();

  // 2. The Surface: Escape, the theme, the two layer buttons, the stop buttons, Depth's
  // navigation, then the Surface is shown.
  layers.wireEscape();
  wireTheme(page.element(THEME_SELECT_ID), doc.documentElement, storage);
  layers.wireLayerButtons();
  events.wireStopButtons();
  layers.wireDepthNav();
  depthNav.wireDepthNav();
  layers.showDepth(false);

  // 3. The readiness card's buttons and the messages.
  readiness.wireReady();
  social.wireMessages();

  // 5. The remaining buttons of the panels, the tray's stop and the Vistrel section.
  status.wireMachine();
  setup.wireSetup();
  events.wireCloseNotice();
  events.listenForTheTrayStop();
  events.wireVistrelOpen();
  probes.wireProbes();
  roster.wire();
  lanPanel.wireLan();
  diagnostics.wireDiagnostics();
  account.wireAccount();
  appConnections.redraw();
  sealed.wire();
  rails.wire();
  updates.wireUpdates();
  shellControls.wireShellControls();
  pools.wire();

  // 6. The identity and the daemon's status.
  const reads = [identity.refreshIdentity(), status.refreshStatus()];

  // 7. The key-change card. A machine is named by the system the roster reports for it, once
  // a roster is read.
  social.wireSocialSpaces();
  keyChange = wireKeyChange(call, {
    name: (nodeId) => keyChangeMachineName(nodeId, page.rosterNodes?.() ?? []),
    refresh: () => page.refreshStatus(),
    doc,
  });
  page.sealedServingSuffix = (refusal) =>
    sealedServingSuffix(refusal, {
      refresh: () => page.refreshStatus(),
      receipts: () => page.lastStatus()?.receipts ?? [],
    });

  // 8 to 10. The main action with the update banner, the launcher, the companions, and the
  // watch that reads the hub's health when the first steps come or go.
  surface.wireSurface();

  // 11. The personal pool record, then the readiness record.
  reads.push(readiness.refreshPoolRecord());

  // 12. The memberships, the close notice, the tray menu and the window state (links).
  reads.push(pools.refreshMemberships());
  events.listenForTheCloseNotice();
  events.listenForTheTrayMenu();
  reads.push(events.wireWindowState());
  reads.push(shellControls.readNotifications());

  // 13. The strings, the status line's first sentence, the build's trust word, the title.
  applyStrings(doc);
  status.wireStatusLine();
  reads.push(status.renderBuildTrust());
  doc.title = PUBLIC_BETA_NAME;
  identity.renderIdentity();

  // 14. The "Before you start" card and the legal status: the last interface wired, decided
  // before anything else is asked of the person.
  legal.wireLegalCard();
  reads.push(legal.refreshLegal());

  // 15. Once each: the hub's health and a hardware scan.
  reads.push(surface.readHubHealth());
  reads.push(status.refreshMachine());
  reads.push(lanPanel.refreshLan());
  // The address for local apps; read again only when the App connections consent changes.
  reads.push(appConnections.readAddress());
  reads.push(sealed.refreshSealedFiles());
  reads.push(roster.refreshRoster());
  reads.push(credits.refreshCredits());
  reads.push(...social.readOnce());

  // 16. The periodic reads.
  const stopTimers = startPeriodicReads(createTimers(clock), {
    status: () => status.refreshStatus(),
    memberships: () => pools.refreshMemberships(),
    identity: () => identity.refreshIdentity(),
    readiness: () => readiness.refreshReadiness(),
    hubHealth: () => surface.readHubHealth(),
    lan: () => lanPanel.refreshLan(),
    sealedFiles: () => sealed.refreshSealedFiles(),
    roster: () => roster.refreshRoster(),
    credits: () => credits.refreshCredits(),
    keyringRequests: () => sealed.readKeyringRequestsWhileShown(),
    ...social.periodicReads(),
  });
  reads.push(social.readCollections());

  return {
    page,
    status,
    identity,
    layers,
    events,
    setup,
    depthNav,
    readiness,
    surface,
    diagnostics,
    account,
    appConnections,
    rails,
    sealed,
    sealedWebDav,
    roster,
    credits,
    updates,
    shellControls,
    legal,
    pools,
    social,
    get keyChange() {
      return keyChange;
    },
    settled: Promise.allSettled(reads),
    stopTimers,
    get appContext() {
      return appContext;
    },
  };
}

if (typeof document !== "undefined") startPage(document);
