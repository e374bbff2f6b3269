// The main page script: the conductor of the page. It builds each panel with the few things
// that panel uses and runs the start-up steps in their fixed order; each panel's logic lives in
// its own modules under modules/.
//
// The rule for panels: a panel is two modules, `modules/<name>.js` (pure logic and words, no
// document, imported by the node tests) and `modules/<name>-view.js` (its view), which exports
// one factory `create<Name>View(deps)`. `deps` is a narrow object holding only what that panel
// uses: the frame's helpers (`doc`, `invoke`, `listen`, `canListen`, `element`, `setText`,
// `reportOutcome`, `clock`, `timers`) and the calls it makes on other panels, written out here
// as small functions. No panel sees another panel or a shared page object, and a panel that is
// not on the page is simply not created and never called. Adding a panel is an import, its
// factory call among the panels below, and one line at each start-up step it takes part in.
// The panels of a few Depth sections that nothing else calls (Agents' crews, Social, Vistrel's
// file and handoff panels) are loaded instead when their section first shows: their modules
// are imported with import() in `laterSections` below, so the page's first script holds only
// what the Surface and the other panels need, and they are made and wired then.
// The native side is called through invoke with the command's name written out; a
// name picked from a table (the update verbs, the bandwidth tests) is written out in the table.
//
// The page is one long-lived document: the window is hidden and shown by the native side,
// never reloaded, so everything learnt here lives in memory for the whole run. Nothing but the
// theme choice is stored.
//
// Everything above the last line is importable without a document (the page tests load it in
// Node); the start-up runs only when a document exists.

import * as frame from "./modules/frame/frame.js";
import { createAccountView } from "./modules/agent/account-view.js";
import { createAppConnectionsView } from "./modules/agent/app-connections-view.js";
import { createAskView } from "./modules/memberships/ask-view.js";
import { createBotsReading } from "./modules/social/bots.js";
import { createBotsView } from "./modules/social/bots-view.js";
import { createChatView } from "./modules/hub/chat-view.js";
import { createConsentRailsView } from "./modules/agent/consent-rails-view.js";
import { createCreditsView } from "./modules/hub/credits-view.js";
import { createCreditsUsageView } from "./modules/hub/credits-usage-view.js";
import { createDepthNavigationView } from "./modules/frame/depth-navigation-view.js";
import { createDiagnosticsView } from "./modules/agent/diagnostics-view.js";
import { createGlanceView } from "./modules/frame/glance-view.js";
import { createHubIdentityView } from "./modules/hub/hub-identity-view.js";
import { createFirstRunView } from "./modules/shell/first-run-view.js";
import { createGuestsView } from "./modules/hub/guests-view.js";
import { createIdentityView } from "./modules/agent/identity-view.js";
import { createIntelligenceView } from "./modules/hub/intelligence-view.js";
import { keyChangeMachineName } from "./modules/agent/key-change.js";
import { hubMachineName } from "./modules/hub/roster.js";
import { wireKeyChange } from "./modules/agent/key-change-view.js";
import { createLanView } from "./modules/agent/lan-view.js";
import { createLayersView, refreshModalInertness } from "./modules/frame/layers-view.js";
import { workUnderWay } from "./modules/frame/layers.js";
import { createAgentAccessConfigView } from "./modules/agent/agent-access-config-view.js";
import { createLegalCardView } from "./modules/shell/legal-card-view.js";
import { createMachineComparisonView } from "./modules/agent/machine-comparison-view.js";
import { createMessagesView } from "./modules/social/messages-view.js";
import { createNearbyHostView } from "./modules/memberships/nearby-host-view.js";
import { createNativeEventsView } from "./modules/frame/native-events-view.js";
import { createOperatorViewsView } from "./modules/hub/operator-views-view.js";
import { createPolicyEdit } from "./modules/agent/policy-edit.js";
import { createActionEpoch, createTimers, startPeriodicReads } from "./modules/common/polling.js";
import { createPoolJoinsView } from "./modules/shell/pool-joins-view.js";
import { createPoolAvailabilityView } from "./modules/memberships/pool-availability-view.js";
import { createPoolsView } from "./modules/memberships/pools-view.js";
import { createPoolCeilingsView } from "./modules/memberships/pool-ceilings-view.js";
import { createPoolsStripView } from "./modules/memberships/pools-strip-view.js";
import { createProbesView } from "./modules/agent/probes-view.js";
import { createReadinessCardView } from "./modules/agent/readiness-card-view.js";
import { createRosterView } from "./modules/hub/roster-view.js";
import { createScreenApprovalView } from "./modules/grants/screen-approval-view.js";
import { createHomeLifecycleView } from "./modules/shell/home-lifecycle-view.js";
import { createLunderbyView } from "./modules/memberships/lunderby-view.js";
import { createSealedFilesView } from "./modules/agent/sealed-files-view.js";
import { createSealedRemovalView } from "./modules/hub/sealed-removal-view.js";
import { wireSealedWebDav } from "./modules/agent/sealed-webdav-view.js";
import { createSetupView } from "./modules/agent/setup-view.js";
import { createShellControlsView } from "./modules/shell/shell-controls-view.js";
import { createSiteKeysView } from "./modules/grants/site-keys-view.js";
import { createStatusView } from "./modules/agent/status-view.js";
import {
  PUBLIC_BETA_NAME,
  platformVocabulary,
  platformWordOf,
  stringFor,
  UNREAD_PLATFORM_WORD,
} from "./modules/common/strings.js";
import { createSurfaceView } from "./modules/frame/surface-view.js";
import { createTeachView } from "./modules/social/teach-view.js";
import { createTelegramBridgeView } from "./modules/social/telegram-bridge-view.js";
import { pageStorage, wireTheme } from "./modules/frame/theme.js";
import { createToolsDoorView } from "./modules/grants/tools-door-view.js";
import { createUpdatesView } from "./modules/shell/updates-view.js";
import { createVistrelPolicyRecoveryView } from "./modules/vistrel/vistrel-policy-recovery-view.js";
import { createVistrelPolicyView } from "./modules/vistrel/vistrel-policy-view.js";
import { createVistrelConnectionView } from "./modules/vistrel/vistrel-connection-view.js";
import { wireJobGroups } from "./modules/hub/job-groups-view.js";
import { createWorkView } from "./modules/hub/work-view.js";
import { createVistrelGlanceView } from "./modules/vistrel/vistrel-glance-view.js";
import { writeText } from "./modules/common/view-dom.js";

export const { BRIDGE_UNAVAILABLE, element, invoke, listen, reportOutcome, setMeter, setText } =
  frame;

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

// Every element marked data-platform-word shows the platform word (written only where it
// changed: each identity reading brings it again).
export function applyPlatformWord(doc, word) {
  for (const node of doc.querySelectorAll("[data-platform-word]")) writeText(node, word);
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
// `canListen`), the clock and the storage, the clipboard, the random source and the reader of
// a picked file; the page tests do.
export function startPage(doc, env = {}) {
  const root = globalThis;
  const clock = env.clock ?? windowClock(root);
  const storage = env.storage !== undefined ? env.storage : pageStorage(root);

  // The frame's helpers, bound to this document and native side.
  const invoke = env.call ?? ((command, payload) => frame.invoke(command, payload));
  const listen = env.listen ?? ((event, handler) => frame.listen(event, handler));
  const canListen = env.canListen ?? (() => frame.canListen());
  const element = (id) => frame.element(id, doc);
  const setText = (id, text) => frame.setText(id, text, doc);
  const reportOutcome = (id, outcome) => frame.reportOutcome(id, outcome, doc);
  const timers = createTimers(clock);

  // The page's own state (all in memory): the app context once read, the action epoch, and
  // the policy edit snapshot of the Contribute switch and the rails.
  let appContext = null;
  const actionEpoch = createActionEpoch();
  const policyEdit = createPolicyEdit({
    actionEpoch,
    lastStatus: () => lastStatus(),
    controlSocketPath: () => appContext?.controlSocketPath ?? null,
  });

  // The calls panels make on each other, bound late: each reaches its panel when called.
  const lastStatus = () => status.reading.last;
  const lastIdentity = () => identity.reading.last;
  const platformWord = () =>
    lastIdentity() ? platformWordOf(lastIdentity()) : UNREAD_PLATFORM_WORD;
  const vocabulary = () => platformVocabulary(platformWord());
  const refreshStatus = () => status.refreshStatus();
  const showDepth = (inDepth) => layers.showDepth(inDepth);
  const showDepthSection = (name) => layers.showDepthSection(name);
  const offerNotice = (notice) => legal.offerNotice(notice);
  const writeToggle = (enabled) => setup.writeToggle(enabled);
  const readingsChanged = () => setup.readingsChanged();
  const { capture: capturePolicyEdit, current: policyEditCurrent } = policyEdit;
  // Navigation and the legal layers cancel an open review card; only a daemon that is not
  // connected marks the feature not ready.
  const cancelScreenApproval = () => screenApproval.cancel();
  const stopScreenApprovalForGood = () => screenApproval.stopForGood();
  // The pool and node a Vistrel connection stands on, as the identity and the status read them.
  const vistrelIdentity = () => [
    identity.reading.last?.poolId ?? null,
    identity.reading.last?.joinedNodeId ?? null,
    identity.reading.last?.hubUrl ?? null,
    status.reading.last?.poolId ?? null,
    status.reading.last?.nodeId ?? null,
    status.reading.last?.controlPlaneUrl ?? null,
  ];

  // Every panel drawn from the status answer redraws from each one taken.
  function onStatusTaken(answer) {
    identity.renderIdentity();
    firstRun.render();
    surface.renderStatus(answer);
    probes.renderFromStatus(answer);
    roster.render();
    diagnostics.renderStatus(answer);
    appConnections.renderStatus(answer);
    sealedWebDav.render(answer?.sealedWebdav);
    keyChange?.render(Array.isArray(answer?.receipts) ? answer.receipts : []);
    sealed.renderStatus(answer);
    rails.renderStatus(answer);
    void agentAccessConfig.renderAgentAccessConfig();
    glance?.render();
    comparison?.render();
    hubIdentity.render();
    updates.renderStatus(answer);
    shellControls.renderAutostart();
    bridge.render();
    tools.render(answer);
  }

  function onStatusSettled({ connected, becameConnected }) {
    if (!connected) screenApproval.notReady();
    else if (becameConnected) screenApproval.availability();
    account.renderStatus();
  }

  function onIdentityTaken(answer) {
    applyPlatformWord(doc, platformWordOf(answer));
    firstRun.render();
    roster.render();
    updates.renderUpdates();
    shellControls.renderAutostart();
    legal.renderNotices();
  }

  // After a completed Home leave, every reading that leaned on the home pool is forgotten:
  // the status and the identity (a read under way is dropped when it answers), the daily
  // usage views' pool and the hub health they take it from, the Home row of the pools strip;
  // the Customize form waits for readings again, and the identity is read anew.
  function forgetHomeReadings() {
    status.reading.reset();
    identity.reading.reset();
    surface.forgetHubHealth();
    creditsUsage.leftHome();
    poolsStrip.forgetHomeReading();
    readingsChanged();
    return identity.refreshIdentity();
  }

  // What holds Escape back: work under way or an open choice, each read from its panel.
  function escapeHeld() {
    const shows = (id) => doc.getElementById(id)?.hidden === false;
    return workUnderWay({
      firstRunTap: () => firstRun.busy(),
      firstRunHandOff: () => firstRun.handOffPending(),
      jobSubmission: () => work.busy(),
      vistrelAction: () => vistrelConnection.busy(),
      vistrelPlayback: () => vistrelGlance.reading(),
      chatAsk: () => chat.busy(),
      surfaceAsk: () => ask.busy(),
      modelInstall: () => intelligence.installing(),
      teachConsent: () => teach.consentOpen(),
      lunderbyCard: () => lunderby.panelOpen(),
      membershipNotice: () => pools.noticeOpen(),
      legalCard: () => shows("legal-card-layer"),
      legalReader: () => shows("legal-document-layer"),
      noticePresented: () => legal.presentingNotice(),
    });
  }

  // 1. The panels, each with what it uses. The Daily usage card comes first: the layers tell it
  // when Depth › Credits shows.
  const creditsUsage = createCreditsUsageView({ doc, invoke, element, setText, clock, win: root });
  // The At a glance card and My machine's comparison, made once the panels they read exist.
  let glance = null;
  let comparison = null;
  const status = createStatusView({
    doc, invoke, element, setText, platformWord, readingsChanged, onStatusTaken, onStatusSettled,
    // Each hardware scan gives the comparison its sensed column; a rescan reads the roster.
    onScan: (settlement) => comparison?.takeScan(settlement),
    onRescan: () => roster.refreshRoster(),
    appContext: () => appContext,
    keepAppContext: (answer) => {
      appContext = answer;
    },
  });
  const identity = createIdentityView({
    invoke, element, setText, clock, lastStatus, platformWord, readingsChanged, onIdentityTaken,
  });
  const layers = createLayersView({
    doc, element, setText, cancelScreenApproval,
    screenApprovalAvailability: () => screenApproval.availability(),
    afterSectionShown: (name) => {
      depthNav.afterSectionShown(name);
      creditsUsage.reevaluate();
      void sectionReady(name);
      agents?.sectionShown(name);
    },
    readReadiness: () => readiness.refreshReadiness(),
    workUnderWay: () => escapeHeld(),
    stripExpanded: () => poolsStrip.expanded(),
    // Escape's collapse hands the focus to the strip's toggle.
    collapseStrip: () => poolsStrip.collapse({ focusToggle: true }),
    afterLayerSwitch: (inDepth) => {
      creditsUsage.reevaluate();
      poolsStrip.renderPoolsStrip();
      agents?.layerSwitched(inDepth);
    },
  });
  const events = createNativeEventsView({
    doc, invoke, listen, canListen, element, setText, reportOutcome, clock, lastStatus,
    showDepth, showDepthSection, stopScreenApprovalForGood, vocabulary, writeToggle,
    daemonConnected: () => status.reading.connected,
    legalStanding: () => legal.standing,
    showMintPanel: (visible) => operatorViews.showPanel(visible),
  });
  const setup = createSetupView({
    doc, invoke, element, setText, reportOutcome, actionEpoch, capturePolicyEdit,
    policyEditCurrent, lastIdentity, lastStatus, offerNotice, refreshStatus, vocabulary,
    identityValid: () => identity.reading.valid,
    statusValid: () => status.reading.valid,
    statusSettled: () => status.reading.settled,
    readingsIdle: () => Promise.all([status.reading.idle(), identity.reading.idle()]),
    refreshIdentity: () => identity.refreshIdentity(),
    refreshMachine: () => status.refreshMachine(),
  });
  const depthNav = createDepthNavigationView({
    doc, invoke, element, actionEpoch, lastStatus, refreshStatus, showDepthSection,
    vistrelIdentity,
    vistrelBusy: () => vistrelConnection.busy(),
    vistrelConnectionAction: (command) => vistrelConnection.action(command),
  });
  const readiness = createReadinessCardView({
    doc, invoke, element, setText, clock, timers, lastIdentity, lastStatus, showDepth,
    showDepthSection, vocabulary,
    refreshModels: () => intelligence.refreshModels(),
    afterPoolRecord: (record) => nearby.takeHubRecord(record),
  });
  const surface = createSurfaceView({
    doc, invoke, element, setText, lastIdentity, lastStatus, platformWord, showDepth,
    showDepthSection,
    currentReadiness: () => readiness.currentReadiness(),
    installUpdate: (kind) => updates.install(kind),
    // Each reading still the latest: the hub identity line and the daily usage views' pool.
    onHubHealth: (settlement, latest) => {
      if (!latest) return;
      hubIdentity.take(settlement);
      creditsUsage.takeHealth(settlement);
    },
    surfaceAsk: () => ask.surfaceAsk(),
    surfaceAskBusy: () => ask.busy(),
  });
  // Asking the pool: the Surface's ask and Depth › Intelligence with its models, catalog and
  // chat. The model reads and the catalog reads feed the readiness card's first-answer offer.
  const randomUUID = env.randomUUID ?? (() => root.crypto.randomUUID());
  const hubName = () => hubMachineName(lastIdentity()?.config?.hubUrl ?? lastIdentity()?.hubUrl);
  const intelligence = createIntelligenceView({
    doc, invoke, element, setText, platformWord, hubName,
    nodeId: () => lastStatus()?.nodeId ?? null,
    noteModels: (answer) => readiness.noteModels(answer),
    noteCatalog: (answer) => readiness.noteCatalog(answer),
  });
  const ask = createAskView({
    doc, invoke, listen, canListen, element, setText, randomUUID, hubName, refreshStatus,
    appendSurfaceMessage: (who, text) => surface.appendSurfaceMessage(who, text),
    models: () => intelligence.models(),
    daemonConnected: () => status.reading.connected,
    membershipRows: () => pools.rows() ?? [],
    membershipStatus: (id) => pools.statusOf(id),
    askHold: () => readiness.firstAnswerAskHold(),
    refreshModels: () => intelligence.refreshModels(),
    receipts: () => (Array.isArray(lastStatus()?.receipts) ? lastStatus().receipts : []),
  });
  const chat = createChatView({
    doc, invoke, listen, element, setText, clock, timers, randomUUID,
    selectedModelDigest: () => intelligence.selectedModelDigest(),
    daemonConnected: () => status.reading.connected,
  });
  // The daemon's panels: the probes (My machine), the roster (Network, Pooled storage), the
  // credits, the LAN view (Network), diagnostics (Advanced), the account (This device) and the
  // connected apps (Consent rails).
  const probes = createProbesView({
    invoke, element, setText, clock, timers, lastStatus, refreshStatus,
    refreshRoster: () => roster.refreshRoster(),
  });
  const roster = createRosterView({
    doc, invoke, element, setText, clock, lastIdentity, lastStatus, platformWord,
    afterRender: () => {
      glance?.render();
      comparison?.render();
    },
  });
  const credits = createCreditsView({
    doc, invoke, element, setText, lastIdentity,
    beforeRead: () => creditsUsage.reloadCurrent(),
    showDailyUsage: (visible) => creditsUsage.showCard(visible),
  });
  const guests = createGuestsView({ doc, invoke, element, setText, timers, lastIdentity });
  // Network: "Add a device" with its join code panel, the hub identity line and "Test
  // connection"; the At a glance card; the removal of a device that just joined here.
  const operatorViews = createOperatorViewsView({ invoke, element, setText, lastIdentity, platformWord });
  const hubIdentity = createHubIdentityView({
    element, setText, lastStatus,
    readHubHealth: () => surface.readHubHealth(),
    afterTest: () => roster.refreshRoster(),
  });
  const sealedRemoval = createSealedRemovalView({
    invoke, clock, lastIdentity,
    confirm: env.confirm ?? ((message) => root.confirm?.(message) ?? false),
    refreshRoster: () => roster.refreshRoster(),
    refreshSealedFiles: () => sealed.refreshSealedFiles(),
    renderNearby: () => nearby.render(),
  });
  // The Add a device nearby card (Surface): six digits for a device on this network, and the
  // devices that joined through them.
  const nearby = createNearbyHostView({
    doc, invoke, element, setText, timers,
    record: sealedRemoval.record,
    nearbyRemove: (nodeId) => sealedRemoval.nearbyRemove(nodeId),
  });
  // After a join or a pool creation: the hub's health and the roster again.
  const poolChanged = () => Promise.allSettled([surface.readHubHealth(), roster.refreshRoster()]);
  const lanPanel = createLanView({ doc, invoke, element, setText, clock, timers });
  const diagnostics = createDiagnosticsView({
    invoke, element, setText, clock, lastStatus, refreshStatus, showDepth, showDepthSection,
  });
  const account = createAccountView({
    invoke, element, setText, clock, lastStatus, refreshStatus, showDepthSection,
    daemonConnected: () => status.reading.connected,
    clipboard: env.clipboard,
  });
  const appConnections = createAppConnectionsView({
    doc, invoke, element, setText, lastStatus, refreshStatus, randomBytes: env.randomBytes,
    appKnowledge: (tokenId) => teach.appKnowledge(tokenId),
    appKnowledgeKey: () => teach.collectionsKey(),
    bridgeRow: (outcomeId) => bridge.appsRow(outcomeId),
    bridgeRowKey: () => bridge.appsRowKey(),
  });
  // The consent rails (Consent rails): a switch per consent, the modes and the share ceilings.
  const rails = createConsentRailsView({
    invoke, element, setText, capturePolicyEdit, policyEditCurrent, lastStatus, offerNotice,
    platformWord, refreshStatus,
  });
  // Under the Agent access switch: how a local agent client reaches this machine's agent.
  const agentAccessConfig = createAgentAccessConfigView({
    invoke, element, setText,
    appContext: () => appContext,
    keepAppContext: (answer) => {
      appContext = answer;
    },
  });
  // The sealed storage panels (Pooled storage); the key-change card (Intelligence) is made at
  // its own step below.
  const sealedWebDav = wireSealedWebDav(invoke, doc);
  const sealed = createSealedFilesView({
    doc, invoke, element, clock, timers, offerNotice, refreshStatus, readFile: env.readFile,
    onSealedFiles: () => {
      teach.drawForm();
      glance?.render();
    },
    hubMachine: () => roster.hubMachine(),
  });
  glance = createGlanceView({
    doc, element, setText, lastStatus,
    lastRoster: () => roster.lastRoster(),
    listedNodes: () => roster.listedNodes(),
    joinedDevice: () => roster.reading().elsewhere,
    sealedFiles: () => sealed.files(),
    sealedFilesNote: () => sealed.filesNote(),
    hubMachine: () => roster.hubMachine(),
  });
  comparison = createMachineComparisonView({ doc, element, setText, clock, lastStatus, roster });
  let keyChange = null;
  // The shell's controls: the Updates section, the notifications switch and start at login
  // (This device), and the "Before you start" card with its notices.
  const updates = createUpdatesView({
    invoke, element, setText, clock, lastStatus, platformWord, refreshStatus, vocabulary,
  });
  const shellControls = createShellControlsView({
    doc, invoke, element, setText, lastIdentity, lastStatus,
    applyAutostart: setup.applyAutostart,
  });
  const legal = createLegalCardView({
    doc, invoke, element, setText, cancelScreenApproval, stopScreenApprovalForGood, lastStatus,
    platformWord, writeToggle,
    lunderbyContributeWriter: () => lunderby.contributeWriter(),
    statusValid: () => status.reading.valid,
    refreshModalLayers: () => refreshModalInertness(doc),
  });
  // Depth › Pools: the memberships, each reachable one's daemon status, a guest's switches and
  // the plaintext notice, the leaves. An open notice is a choice Escape must not cut short.
  const poolCeilings = createPoolCeilingsView({
    doc,
    policyOf: (id) => (id === "home" ? lastStatus()?.policy : pools.statusOf(id)?.policy) ?? null,
    nameOf: (id) => (id === "home" ? "Your pool" : pools.rows().find((row) => row.id === id)?.label ?? id),
    beginEdit: (id) => (id === "home" ? undefined : pools.writer.capture(id)),
    write: (id, next, edit) =>
      id === "home" ? rails.writeShareCeilings(next, edit) : pools.writer.writeShareCeilings(id, next, edit),
  });
  // Each pool's availability readings follow the memberships list: home and every membership.
  const availability = createPoolAvailabilityView({
    invoke, canListen,
    onRefused: (id, words) => poolsStrip.refuseReading(id, words),
    onForgotten: (id) => poolsStrip.forgetReading(id),
  });
  const pools = createPoolsView({
    doc, invoke, element, setText, reportOutcome, actionEpoch, ceilings: poolCeilings,
    afterMemberships: () => {
      lunderby.render();
      ask.renderAskChip();
      availability.follow(pools.rows());
    },
  });
  const poolsStrip = createPoolsStripView({
    doc, invoke, listen, canListen, element, setText, reportOutcome, clock, timers, lastIdentity,
    refreshStatus,
    memberships: () => pools.rows() ?? [],
    statusOf: (id) => pools.statusOf(id),
    homeEnabled: () => lastStatus()?.policy?.enabled,
    writeHome: (enabled) => writeToggle(enabled),
    writeGuest: (id, patch) => pools.writer.writeMembershipPolicy(id, patch),
    otherWriter: (id) => (id === "public" ? lunderby.contributeWriter() : null),
    flipUse: (id, joinedNodeId, input) => pools.useFlipped(id, joinedNodeId, input),
    refreshMemberships: () => pools.refreshMemberships(),
    noticeOpen: () => pools.noticeOpen(),
    closeNotice: () => pools.closeMembershipNotice(),
    showNotice: () => {
      poolsStrip.collapse();
      showDepth(true);
      showDepthSection("pools");
    },
    homeInPool: () => Boolean(lastStatus()?.poolId ?? lastIdentity()?.config?.poolId),
    monoNow: () => (root.performance ? root.performance.now() : clock.now()),
    timeOrigin: root.performance?.timeOrigin ?? 0,
  });
  // The Lunderby card (Surface), drawn from the memberships view's reading.
  const lunderby = createLunderbyView({
    invoke, element, setText, actionEpoch, writer: pools.writer, legal,
    membership: () => {
      const row = pools.rows().find((entry) => entry?.id === "public");
      return row === undefined ? null : { row, status: pools.statusOf("public") };
    },
    refreshMemberships: () => pools.refreshMemberships(),
  });
  // Joining and creating pools: the guest join (Pools), the join card (This device) and Create
  // a pool (Network).
  const poolJoins = createPoolJoinsView({
    invoke, element, setText,
    refreshMemberships: () => pools.refreshMemberships(),
    refreshIdentity: () => identity.refreshIdentity(),
    afterJoin: () => void poolChanged(),
    afterCreate: () => {
      void poolChanged();
      void readiness.refreshPoolRecord();
    },
  });
  // The first run panel (Surface): a tap runs a ceremony, then writes the ticks through the
  // Customize form of Consent rails.
  const firstRun = createFirstRunView({
    element, setText, clock, actionEpoch, lastStatus, lastIdentity, offerNotice, refreshStatus,
    identityRead: () => identity.reading.last != null,
    createPool: (lanEnabled) => poolJoins.createPool(lanEnabled),
    joinWithCode: (code) => poolJoins.joinWithCode(code),
    applyAutostart: (enabled, lanEnabled, target) => setup.applyAutostart(enabled, lanEnabled, target),
    customizeReadingsArrived: () => setup.customizeReadingsArrived(),
    customizeApply: () => setup.customizeApply(),
    handOverTicks: (ticks) => setup.handOverTicks(ticks),
    refreshIdentity: () => identity.refreshIdentity(),
    renderIdentity: () => identity.renderIdentity(),
    refreshReadiness: () => readiness.refreshReadiness(),
    showConsentRails: () => {
      showDepth(true);
      showDepthSection("consent");
      setup.customizeOn("open");
    },
  });
  // The page's one bots reading: the Bots section draws it, then the composer, the bridge's
  // bot choice, the tool door's callers and the site keys' bot choice follow it.
  const bots = createBotsReading(invoke);
  // Social messaging: the Messages card with the courier, Bots, the Telegram bridge, Teach and
  // the Social section.
  const messages = createMessagesView({
    doc, invoke, element, setText, bots: bots.list,
    clearAnswers: () => element("surface-answers").replaceChildren(),
    appendAnswer: (who, text) => surface.appendSurfaceMessage(who, text),
  });
  const bridge = createTelegramBridgeView({
    doc, invoke, element, setText, bots: bots.list, lastStatus, refreshStatus,
  });
  const botsView = createBotsView({
    doc, invoke, element, setText, reading: bots,
    onBots: () => {
      messages.renderRecipients(bots.list());
      bridge.render();
      // Before the first status the tool door would offer only bots and keep one as its choice.
      if (lastStatus()) tools.render();
      siteKeys.botsChanged();
    },
  });
  const teach = createTeachView({
    doc, invoke, element, setText, clock, lastStatus, refreshStatus, platformWord,
    sealedFiles: () => sealed.files(),
    // The estimate's credits follow the last credits reading; the card names the embedding
    // model of the last models reading.
    ratePosted: () => credits.lastCredits()?.computeRatePosted === true,
    models: () => intelligence.models(),
    afterCollections: (collections) => {
      ask.renderAskCollectionChip(collections);
      // The bridge's state line, the Apps card and the tool door follow each reading too.
      bridge.render();
      appConnections.redraw();
      if (lastStatus()) tools.render();
    },
    useInChat: (name) => ask.chooseCollection(name),
  });
  // The screen approval entry (This device) and its join offer: hidden until availability
  // answers true.
  // Leave or forget (This device): after a completed leave the home pool's readings are read
  // again.
  const homeLifecycle = createHomeLifecycleView({
    invoke, element, setText,
    changed: () => forgetHomeReadings(),
  });
  const screenApproval = createScreenApprovalView({
    doc, invoke, element, clock, win: env.win ?? root.window ?? null,
    randomUUID: env.randomUUID ?? (() => root.crypto.randomUUID()),
  });
  // Depth › Agents: crews (hidden in this build, made when the section first shows), the tool
  // door and the site keys.
  const tools = createToolsDoorView({ invoke, element, lastStatus, refreshStatus, bots: bots.list });
  const siteKeys = createSiteKeysView({ invoke, element, bots: bots.list, clipboard: env.clipboard });
  // Depth › Vistrel: the viewing permissions and, for a damaged record, the all-off recovery.
  const win = root.window ?? null;
  const vistrelRecovery = createVistrelPolicyRecoveryView({
    doc, invoke, win,
    onRecovered: () => vistrelPolicy.refresh(),
  });
  const vistrelPolicy = createVistrelPolicyView({
    doc, invoke, win,
    setRecoveryEligible: (eligible) => vistrelRecovery.setEligible(eligible),
  });
  // Vistrel › Pool connection: the app's connection view, polled every 3 s for the page's life.
  const vistrelConnection = createVistrelConnectionView({
    invoke, element, setText, showDepthSection, refreshStatus, timers: clock,
    epoch: actionEpoch,
    identity: vistrelIdentity,
    // A confirmed connection lets the viewing permissions read the daemon's own view of them.
    confirmed: (flag) => vistrelPolicy.setConnection(flag),
  });

  // The Vistrel tile of At a glance, read every second while the page shows.
  const vistrelGlance = createVistrelGlanceView({ doc, invoke, element, setText, timers: clock });

  // Depth › Work (the recent job groups, the test job, a WebAssembly run, the results) and the
  // open group's panel are made and wired at step 7.
  let jobGroups = null;
  let work = null;

  // The sections made when they first show. Each loader imports the section's panels, makes
  // and wires them; `sectionReady(name)` gives the promise of that one loading (settled at
  // once for a section made at start). A loading that fails is tried again at the next show.
  const sectionShows = (name) =>
    doc.querySelector(`.depth-section[data-section="${name}"]`)?.hidden === false;
  let agents = null;
  let socialSpaces = null;
  const laterSections = {
    // Crews; its lists are read when the section shows, as they are at each later show.
    agents: async () => {
      const { wireAgents } = await import("./modules/grants/agents-view.js");
      agents = wireAgents(invoke, {
        doc, element,
        thisNode: () => lastStatus()?.nodeId ?? null,
        shown: () => layers.depthShown() && sectionShows("agents"),
      });
      if (sectionShows("agents")) void agents.sectionShown("agents");
    },
    social: async () => {
      const { createSocialSpacesView } = await import("./modules/social/social-spaces-view.js");
      socialSpaces = createSocialSpacesView({ doc, invoke, element });
      socialSpaces.wire();
    },
    // The file panel, then the handoff panel; each polls its status while the section shows.
    vistrel: async () => {
      const [{ createVistrelFileView }, { createVistrelHandoffView }] = await Promise.all([
        import("./modules/vistrel/vistrel-file-view.js"),
        import("./modules/vistrel/vistrel-handoff-view.js"),
      ]);
      createVistrelFileView({ invoke, doc, timers: clock });
      createVistrelHandoffView({ invoke, doc, win, timers: clock });
    },
  };
  const sectionLoads = new Map();
  function sectionReady(name) {
    if (!Object.hasOwn(laterSections, name)) return Promise.resolve();
    if (!sectionLoads.has(name)) {
      sectionLoads.set(name, laterSections[name]().catch((error) => {
        sectionLoads.delete(name);
        throw error;
      }));
    }
    return sectionLoads.get(name);
  }

  // 2. The Surface: Escape, the theme, the two layer buttons, the stop buttons, Depth's
  // navigation, then the Surface is shown.
  layers.wireEscape();
  wireTheme(element(THEME_SELECT_ID), doc.documentElement, storage);
  layers.wireLayerButtons();
  events.wireStopButtons();
  layers.wireDepthNav();
  depthNav.wireDepthNav();
  layers.showDepth(false);

  // 3. The readiness card's buttons, the messages and the pools strip (whose wiring begins the
  // Vistrel pools publication).
  readiness.wireReady();
  ask.wire();
  chat.wire();
  intelligence.wire();
  messages.wire();
  botsView.wire();
  bridge.wire();
  teach.wire();
  const stopStrip = poolsStrip.wirePoolsStrip();

  // 5. The remaining buttons of the panels, the tray's stop and the Vistrel section.
  status.wireMachine();
  setup.wireSetup();
  events.wireCloseNotice();
  events.listenForTheTrayStop();
  events.wireVistrelOpen();
  probes.wireProbes();
  roster.wire();
  nearby.wire();
  operatorViews.wire();
  hubIdentity.wire();
  creditsUsage.wire();
  lanPanel.wireLan();
  diagnostics.wireDiagnostics();
  account.wireAccount();
  appConnections.redraw();
  sealed.wire();
  rails.wire();
  agentAccessConfig.wire();
  updates.wireUpdates();
  shellControls.wireShellControls();
  pools.wire();
  poolJoins.wire();
  lunderby.wire();
  firstRun.wire();
  tools.wire();
  siteKeys.wire();
  const stopVistrelPolls = vistrelConnection.wire();
  const stopVistrelPlayback = vistrelGlance.wire();

  // 6. The identity and the daemon's status, and the saved Vistrel viewing permissions (read
  // once; the Vistrel connection's wiring tells the block through setConnection when the app
  // grant is confirmed).
  const reads = [identity.refreshIdentity(), status.refreshStatus(), vistrelPolicy.refresh()];

  // 7. The job group panel with the Work section, and the key-change card (the social spaces
  // are wired when their section first shows). A machine is named by the system the roster
  // reports for it, once a roster is read.
  jobGroups = wireJobGroups(invoke, {
    doc, hubName,
    changed: () => work.refreshGroups(),
    opener: (groupId) => work.opener(groupId),
  });
  work = createWorkView({
    doc, invoke, element, setText, clock, hubName, panel: jobGroups,
    readFile: env.readFile,
  });
  work.wire();
  keyChange = wireKeyChange(invoke, {
    doc,
    name: (nodeId) => keyChangeMachineName(nodeId, roster.rosterNodes() ?? []),
    refresh: refreshStatus,
  });

  // 8 to 10. The main action with the update banner, the launcher, the companions, and the
  // watch that reads the hub's health when the first steps come or go.
  surface.wireSurface();

  // 11. The personal pool record, then the readiness record.
  reads.push(readiness.refreshPoolRecord());

  // 12. The memberships, the pools strip's readings, the close notice, the tray menu and the
  // window state (links).
  reads.push(pools.refreshMemberships());
  poolsStrip.subscribeStrip();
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
  reads.push(status.refreshMachine().then((scan) => intelligence.noteScan(scan)));
  reads.push(intelligence.refreshModels(), intelligence.refreshCatalog());
  reads.push(lanPanel.refreshLan());
  // The address for local apps; read again only when the App connections consent changes.
  reads.push(appConnections.readAddress());
  reads.push(sealed.refreshSealedFiles());
  reads.push(roster.refreshRoster());
  reads.push(credits.refreshCredits());
  reads.push(work.refreshGroups());
  const stopGuests = guests.wireGuests();
  reads.push(messages.refreshThreads(), messages.refreshCourier());
  reads.push(botsView.refreshBots(), botsView.refreshModels());
  reads.push(screenApproval.availability());
  reads.push(siteKeys.refresh());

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
    jobGroups: () => work.refreshGroups(),
    keyringRequests: () => sealed.readKeyringRequestsWhileShown(),
    messageThreads: () => messages.refreshThreads(),
    courier: () => messages.refreshCourier(),
    bots: () => botsView.refreshBots(),
    collections: () => teach.refreshCollections(),
    models: () => Promise.all([botsView.refreshModels(), intelligence.refreshModels()]),
    modelCatalog: () => intelligence.refreshCatalog(),
    siteKeys: () => siteKeys.refresh(),
  });
  reads.push(teach.refreshCollections());

  return {
    status,
    identity,
    layers,
    events,
    setup,
    depthNav,
    readiness,
    surface,
    ask,
    chat,
    intelligence,
    diagnostics,
    account,
    appConnections,
    rails,
    sealed,
    sealedWebDav,
    roster,
    credits,
    creditsUsage,
    operatorViews,
    hubIdentity,
    glance,
    sealedRemoval,
    nearby,
    poolChanged,
    guests,
    poolsStrip,
    updates,
    shellControls,
    legal,
    pools,
    poolJoins,
    firstRun,
    homeLifecycle,
    lunderby,
    messages,
    bots: botsView,
    bridge,
    teach,
    get socialSpaces() {
      return socialSpaces;
    },
    get agents() {
      return agents;
    },
    sectionReady,
    tools,
    siteKeys,
    screenApproval,
    vistrelPolicy,
    get keyChange() {
      return keyChange;
    },
    actionEpoch,
    policyEdit,
    settled: Promise.allSettled(reads),
    stopTimers: () => {
      stopVistrelPolls();
      stopVistrelPlayback();
      stopGuests();
      stopStrip();
      stopTimers();
    },
    vistrelConnection,
    vistrelGlance,
    work,
    jobGroups,
    get appContext() {
      return appContext;
    },
  };
}

if (typeof document !== "undefined") startPage(document);
