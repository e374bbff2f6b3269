// The Agents section's crews part: how an agent connects, the connect panel for a Claude key,
// the connections with their acts, the credit of each organization, the agents with their
// two-press Remove, the "Name the agent" panel and (agents-ceiling-view.js) what an agent may
// do. In this build the controls stay hidden, the caption says so, and the page asks the
// daemon nothing about crews; the panels are wired all the same.

import {
  ADDED,
  AGENT_BADGE_MAX,
  AGENT_NAME_MAX,
  AGENT_ROLES,
  AGENTS_CONTROLS_HIDDEN,
  AGENTS_HIDDEN_CAPTION,
  AGENTS_UNREAD,
  ANCHORED,
  BALANCE_PROBLEM,
  CONNECTED,
  CONNECTIONS_UNREAD,
  CONNECTOR_TYPES,
  KEY_CLEARED,
  NO_AGENTS,
  NO_ANSWER,
  NO_CONNECTIONS,
  NO_CREDIT,
  PROVIDER_KEY_ADAPTER,
  PROVIDER_MODELS,
  READING,
  REMOVED,
  REVOKED,
  TESTING,
  connectionRow,
  creditRow,
  creditWindows,
  instanceRow,
  isRefusal,
  listReading,
  organizationChoices,
  readConnectForm,
  readDollars,
  readWords,
  refusalWords,
  testAnswerWords,
  usableConnections,
  viewOf,
} from "./agents.js";
import { createAgentsCeilingView } from "./agents-ceiling-view.js";
import { emptyListRow } from "../common/empty-rows.js";
import { button, fillSelect, make } from "../common/view-dom.js";

export const AGENTS_IDS = Object.freeze({
  controls: "crews-controls",
  caption: "crews-caption",
  connectors: "crews-connectors",
  connectionsNote: "crews-connections-note",
  connections: "crews-connections",
  creditEstimate: "crews-credit-estimate",
  creditNote: "crews-credit-note",
  credit: "crews-credit",
  agentsNote: "crews-agents-note",
  agents: "crews-agents",
});

export const CONNECT_IDS = Object.freeze({
  panel: "crews-connect-panel",
  label: "crews-connect-label",
  org: "crews-connect-org",
  newOrg: "crews-connect-new-org",
  orgName: "crews-connect-org-name",
  credit: "crews-connect-credit",
  day: "crews-connect-day",
  workspace: "crews-connect-workspace",
  key: "crews-connect-key",
  adminKey: "crews-connect-admin-key",
  checkLimit: "crews-connect-check-limit",
  checkReload: "crews-connect-check-reload",
  checkPurchased: "crews-connect-check-purchased",
  connect: "crews-connect",
  cancel: "crews-connect-cancel",
  outcome: "crews-connect-outcome",
});

export const AGENT_PANEL_IDS = Object.freeze({
  panel: "crews-agent-panel",
  connection: "crews-agent-connection",
  model: "crews-agent-model",
  name: "crews-agent-name",
  badge: "crews-agent-badge",
  role: "crews-agent-role",
  add: "crews-agent-add",
  cancel: "crews-agent-cancel",
  outcome: "crews-agent-outcome",
});

const ids = AGENTS_IDS;
const cids = CONNECT_IDS;
const aids = AGENT_PANEL_IDS;
const CHECKS = [cids.checkLimit, cids.checkReload, cids.checkPurchased];
const CONNECT_FIELDS = {
  label: cids.label, orgName: cids.orgName, credit: cids.credit, day: cids.day,
  workspace: cids.workspace, key: cids.key,
};

// deps: { invoke, element, doc, thisNode: () => node id or null, shown: () => whether the
//         section shows, hidden = AGENTS_CONTROLS_HIDDEN, sha256Hex? }
// Gives { wire, refresh, sectionShown(name), layerSwitched(inDepth), ceiling }.
export function createAgentsView(deps) {
  const { invoke, element, doc } = deps;
  const hidden = deps.hidden ?? AGENTS_CONTROLS_HIDDEN;
  const thisNode = () => deps.thisNode?.() ?? null;

  let connections = { list: [], unread: false, note: "" };
  let instances = { list: [], unread: false, note: "" };
  let readings = 0;
  // What the last act said under each list.
  const said = { [ids.connectionsNote]: "", [ids.creditNote]: "", [ids.agentsNote]: "" };
  let acting = false;
  let connecting = false;
  let adding = false;
  let connectOpener = null;
  let agentFor = null;

  const setText = (id, words) => {
    element(id).textContent = words;
  };

  function heading() {
    const node = doc.querySelector('.depth-section[data-section="agents"] h2');
    if (node) node.tabIndex = -1;
    return node;
  }

  function focusDrawn(selector) {
    const node = element(ids.controls).querySelector(selector) ?? heading();
    node?.focus?.();
  }

  const ceiling = createAgentsCeilingView({
    invoke,
    element,
    sha256Hex: deps.sha256Hex,
    closeOthers: () => closeOthers("ceiling"),
    afterSet: () => void refresh(),
    focusAfter: (instanceId) => focusDrawn(`[data-ceiling-for="${instanceId}"]`),
  });

  function closeOthers(keep) {
    if (keep !== "connect") closeConnect({ focus: false });
    if (keep !== "agent") closeAgent({ focus: false });
    if (keep !== "ceiling") ceiling.close({ focus: false });
  }

  // ---- Reading and drawing the lists.

  function readable() {
    return !hidden && (deps.shown?.() ?? true);
  }

  async function refresh() {
    if (!readable()) return;
    const mine = ++readings;
    const [listed, agents] = await Promise.allSettled([
      invoke("crews_connections_list"),
      invoke("crews_instances_list"),
    ]);
    if (mine !== readings) return;
    connections = listReading(listed.status === "fulfilled" ? listed.value : null, "connections");
    instances = listReading(agents.status === "fulfilled" ? agents.value : null, "instances");
    draw();
  }

  function note(id, reading) {
    setText(id, [said[id], reading?.unread ? reading.note : ""].filter(Boolean).join(" "));
  }

  function draw() {
    drawConnections();
    drawCredit();
    drawAgents();
  }

  function chip(words, tone = "plain") {
    return make(doc, "span", tone === "plain" ? "chip" : `chip ${tone}`, words);
  }

  function who(title, line) {
    const node = make(doc, "span", "node-who");
    node.appendChild(make(doc, "span", "node-name", title));
    if (line) node.appendChild(make(doc, "span", "sub", line));
    return node;
  }

  function labelled(node, label) {
    node.setAttribute("aria-label", label);
    return node;
  }

  // A destructive button: the first press arms it, the second acts, leaving disarms it.
  function twoPress(label, armedLabel, name, act) {
    let armed = false;
    const node = button(doc, label, () => {
      if (acting) return;
      if (!armed) {
        armed = true;
        node.textContent = armedLabel;
        node.setAttribute("aria-label", `${armedLabel}: ${name}`);
        return;
      }
      disarm();
      act();
    });
    function disarm() {
      armed = false;
      node.textContent = label;
      node.setAttribute("aria-label", `${label}: ${name}`);
    }
    node.setAttribute("aria-label", `${label}: ${name}`);
    node.addEventListener("blur", disarm);
    node.addEventListener("mouseleave", disarm);
    return node;
  }

  // One act at a time: its note says the working words, then the outcome; then both lists
  // are read again.
  async function act(noteId, working, call, success) {
    if (acting) return;
    acting = true;
    said[noteId] = working;
    setText(noteId, working);
    let words;
    try {
      const answer = await call();
      words = isRefusal(answer) ? refusalWords(answer) : success(answer);
    } catch {
      words = NO_ANSWER;
    }
    acting = false;
    said[noteId] = words;
    setText(noteId, words);
    await refresh();
  }

  function drawConnectors() {
    element(ids.connectors).replaceChildren(
      ...CONNECTOR_TYPES.map((type) => {
        const row = make(doc, "li", "node-row");
        row.appendChild(who(type.name, type.line));
        row.appendChild(chip(type.state, type.id === "provider-key" ? "ok" : "plain"));
        if (type.id === "provider-key") {
          const open = button(doc, "Connect a Claude key", () => openConnect(open));
          row.appendChild(open);
        }
        return row;
      }),
    );
  }

  function drawConnections() {
    note(ids.connectionsNote, connections);
    const node = thisNode();
    const rows = connections.list.map((view) => {
      const row = connectionRow(view, node);
      const item = make(doc, "li", "node-row");
      item.appendChild(who(row.title, row.line));
      item.appendChild(chip(row.chip, view?.status === "connected" ? "ok" : view?.status === "revoked" ? "bad" : "warn"));
      const connectionId = view.connectionId;
      if (row.test) {
        item.appendChild(labelled(button(doc, "Test", () => act(ids.connectionsNote, TESTING,
          () => invoke("crews_connection_test", { connectionId, modelId: null }),
          (answer) => testAnswerWords(answer) ?? NO_ANSWER)), `Test: ${row.title}`));
      }
      if (row.addAgent) {
        const add = labelled(button(doc, "Add an agent", () => openAgent(connectionId)), `Add an agent: ${row.title}`);
        add.setAttribute("data-add-agent", connectionId);
        item.appendChild(add);
      }
      if (row.revoke) {
        item.appendChild(twoPress("Revoke", "Press again to revoke", row.title, () => act(ids.connectionsNote, READING,
          () => invoke("crews_connection_revoke", { connectionId }), () => REVOKED)));
      }
      return item;
    });
    if (rows.length === 0) rows.push(emptyListRow(connections.unread ? CONNECTIONS_UNREAD : NO_CONNECTIONS, doc));
    element(ids.connections).replaceChildren(...rows);
  }

  function drawCredit() {
    note(ids.creditNote, null);
    const windows = creditWindows(connections.list, thisNode());
    element(ids.creditEstimate).hidden = !windows.some(({ window }) => window.reconciled !== true);
    const rows = windows.map(({ window, here }) => {
      const row = creditRow(window);
      const item = make(doc, "li", "node-row");
      item.appendChild(who(row.label, row.readout));
      item.appendChild(chip(row.chip, row.chip === "Has credit" ? "ok" : "warn"));
      if (here) {
        const field = make(doc, "input", "crews-balance");
        field.setAttribute("type", "text");
        field.setAttribute("inputmode", "decimal");
        field.setAttribute("aria-label", `Balance your Console shows: ${row.label}`);
        item.appendChild(field);
        item.appendChild(labelled(button(doc, "Correct", () => {
          const balanceMicros = readDollars(field.value, 0);
          if (balanceMicros === null) {
            said[ids.creditNote] = BALANCE_PROBLEM;
            setText(ids.creditNote, BALANCE_PROBLEM);
            field.focus?.();
            return;
          }
          return act(ids.creditNote, READING,
            () => invoke("crews_window_anchor", { windowId: window.windowId, balanceMicros }), () => ANCHORED);
        }), `Correct: ${row.label}`));
      }
      return item;
    });
    if (rows.length === 0) rows.push(emptyListRow(connections.unread ? CONNECTIONS_UNREAD : NO_CREDIT, doc));
    element(ids.credit).replaceChildren(...rows);
  }

  function drawAgents() {
    note(ids.agentsNote, instances);
    const node = thisNode();
    const rows = instances.list.map((instance) => {
      const row = instanceRow(instance, connections.list, node);
      const item = make(doc, "li", "node-row");
      item.appendChild(who(row.title, row.line));
      item.appendChild(chip(row.state.words, row.state.tone));
      const instanceId = instance.instanceId;
      if (typeof instanceId === "string" && instanceId !== "" && instance.state !== "revoked") {
        const name = String(instance.name ?? "");
        const open = labelled(button(doc, "What it may do", () => ceiling.open(instance, open)), `What it may do: ${name}`);
        open.setAttribute("data-ceiling-for", instanceId);
        item.appendChild(open);
        item.appendChild(twoPress("Remove", "Press again to remove", name, () => act(ids.agentsNote, READING,
          () => invoke("crews_instance_remove", { instanceId }), () => REMOVED)));
      }
      return item;
    });
    if (rows.length === 0) rows.push(emptyListRow(instances.unread ? AGENTS_UNREAD : NO_AGENTS, doc));
    element(ids.agents).replaceChildren(...rows);
  }

  // ---- The connect panel.

  function emptyKeys() {
    element(cids.key).value = "";
    element(cids.adminKey).value = "";
  }

  function connectReady() {
    element(cids.connect).disabled = !CHECKS.every((id) => element(id).checked);
  }

  function drawOrganization() {
    element(cids.newOrg).hidden = element(cids.org).value !== "";
  }

  function openConnect(opener) {
    closeOthers("connect");
    connectOpener = opener ?? null;
    fillSelect(doc, element(cids.org), organizationChoices(connections.list));
    drawOrganization();
    connectReady();
    setText(cids.outcome, "");
    element(cids.panel).hidden = false;
    element(cids.label).focus?.();
  }

  function closeConnect({ focus = true } = {}) {
    emptyKeys();
    const wasOpen = !element(cids.panel).hidden;
    element(cids.panel).hidden = true;
    if (focus && wasOpen) (connectOpener ?? heading())?.focus?.();
  }

  async function connect() {
    if (connecting) return;
    const read = readConnectForm({
      checks: CHECKS.map((id) => element(id).checked),
      label: element(cids.label).value,
      windowId: element(cids.org).value,
      orgName: element(cids.orgName).value,
      credit: element(cids.credit).value,
      day: element(cids.day).value,
      workspace: element(cids.workspace).value,
      key: element(cids.key).value,
      adminKey: element(cids.adminKey).value,
    });
    if (read.clearKeys) emptyKeys();
    for (const field of read.clear ?? []) element(CONNECT_FIELDS[field]).value = "";
    if (read.problem) {
      setText(cids.outcome, read.problem);
      if (read.focus) element(CONNECT_FIELDS[read.focus]).focus?.();
      return;
    }
    connecting = true;
    element(cids.connect).disabled = true;
    setText(cids.outcome, "Handing the key to this computer's key store…");
    let answer;
    let rejected = false;
    try {
      answer = await invoke("crews_connection_add", { request: read.request });
    } catch {
      rejected = true;
    }
    connecting = false;
    connectReady();
    const view = rejected ? null : viewOf(answer, "connection");
    const connectionId = typeof view?.connectionId === "string" && view.connectionId !== "" ? view.connectionId : null;
    if (connectionId === null) {
      setText(cids.outcome, rejected ? NO_ANSWER : refusalWords(answer));
      return;
    }
    for (const id of Object.values(CONNECT_FIELDS)) element(id).value = "";
    emptyKeys();
    for (const id of CHECKS) element(id).checked = false;
    connectReady();
    closeConnect({ focus: false });
    said[ids.connectionsNote] = CONNECTED;
    setText(ids.connectionsNote, CONNECTED);
    await refresh();
    openAgent(connectionId);
  }

  // ---- The "Name the agent" panel.

  function openAgent(connectionId) {
    closeOthers("agent");
    agentFor = connectionId;
    // The usable connections; the one the panel was opened for is chosen when it is among
    // them, else the first.
    const usable = usableConnections(connections.list, thisNode());
    fillSelect(doc, element(aids.connection), usable.map((c) => ({
      value: c.connectionId,
      label: typeof c.label === "string" && c.label ? c.label : "a key not listed here",
    })));
    if (usable.some((c) => c.connectionId === connectionId)) element(aids.connection).value = connectionId;
    fillSelect(doc, element(aids.model), PROVIDER_MODELS.map((m) => ({ value: m.id, label: m.name })));
    fillSelect(doc, element(aids.role), AGENT_ROLES.map((r) => ({ value: r.id, label: r.name })));
    setText(aids.outcome, "");
    element(aids.panel).hidden = false;
    element(aids.connection).focus?.();
  }

  function closeAgent({ focus = true } = {}) {
    const wasOpen = !element(aids.panel).hidden;
    element(aids.panel).hidden = true;
    const connectionId = agentFor;
    agentFor = null;
    if (focus && wasOpen) focusDrawn(`[data-add-agent="${connectionId}"]`);
  }

  async function addAgent() {
    if (adding) return;
    const connectionId = element(aids.connection).value;
    if (!connectionId) {
      setText(aids.outcome, "Choose the key it uses.");
      return;
    }
    const fields = [
      [aids.name, AGENT_NAME_MAX, `Name the agent with 1 to ${AGENT_NAME_MAX} characters, with no hidden characters.`],
      [aids.badge, AGENT_BADGE_MAX, `Give it a badge of 1 to ${AGENT_BADGE_MAX} characters, with no hidden characters.`],
    ];
    const read = [];
    for (const [id, limit, problem] of fields) {
      const words = readWords(element(id).value, limit);
      if (words.key) element(id).value = "";
      if (!words.valid) {
        setText(aids.outcome, words.key ? KEY_CLEARED : problem);
        element(id).focus?.();
        return;
      }
      read.push(words.text);
    }
    adding = true;
    element(aids.add).disabled = true;
    setText(aids.outcome, "Adding the agent…");
    let answer;
    let rejected = false;
    try {
      answer = await invoke("crews_instance_create", {
        request: {
          connectorType: "provider-key",
          name: read[0],
          badge: read[1],
          connectionId,
          modelId: element(aids.model).value,
          role: element(aids.role).value,
          adapterId: PROVIDER_KEY_ADAPTER.adapterId,
          adapterVersion: PROVIDER_KEY_ADAPTER.adapterVersion,
        },
      });
    } catch {
      rejected = true;
    }
    adding = false;
    element(aids.add).disabled = false;
    const view = rejected ? null : viewOf(answer, "instance");
    if (typeof view?.instanceId !== "string") {
      setText(aids.outcome, rejected ? NO_ANSWER : refusalWords(answer));
      return;
    }
    element(aids.name).value = "";
    element(aids.badge).value = "";
    closeAgent({ focus: false });
    said[ids.agentsNote] = ADDED;
    setText(ids.agentsNote, ADDED);
    void refresh();
    await ceiling.open(view);
  }

  // ---- Frame.

  function onEscape(panelId, close) {
    element(panelId).addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      close();
    });
  }

  function wire() {
    element(ids.controls).hidden = hidden;
    const caption = element(ids.caption);
    caption.textContent = AGENTS_HIDDEN_CAPTION;
    caption.hidden = !hidden;
    drawConnectors();
    draw();
    for (const id of CHECKS) element(id).addEventListener("change", connectReady);
    element(cids.org).addEventListener("change", drawOrganization);
    element(cids.connect).addEventListener("click", connect);
    element(cids.cancel).addEventListener("click", () => closeConnect());
    onEscape(cids.panel, () => closeConnect());
    element(aids.add).addEventListener("click", addAgent);
    element(aids.cancel).addEventListener("click", () => closeAgent());
    onEscape(aids.panel, () => closeAgent());
    ceiling.wire();
  }

  return {
    wire,
    refresh,
    ceiling,
    // Depth showed a section: the lists are read when it is this one; the key fields are
    // emptied when it is another.
    sectionShown(name) {
      if (name === "agents") return refresh();
      emptyKeys();
      return Promise.resolve();
    },
    layerSwitched(inDepth) {
      if (!inDepth) emptyKeys();
      else if (deps.shown?.()) return refresh();
      return Promise.resolve();
    },
  };
}

// The main page's one call: the section made and wired. options: { thisNode, doc, element,
// shown, hidden?, sha256Hex? }.
export function wireAgents(invoke, options) {
  const view = createAgentsView({ invoke, ...options });
  view.wire();
  return view;
}
