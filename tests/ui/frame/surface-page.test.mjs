// The Surface and Depth's navigation on the page's real markup (ui/index.html), started in a
// small stand-in document with a scripted native side and a manual clock: the search, the
// door summaries with their turn-off, the readiness card at start, the typed "Watch", the
// launcher's Vistrel tile and the pool pill.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  DOOR_CANCELLING,
  DOOR_CHANGED_AFTER,
  DOOR_OFF,
  DEPTH_DOORS,
} from "../../../ui/modules/common/depth-navigation.js";
import { deferred } from "../support/fake-clock.mjs";
import { startOnMarkup } from "../support/page-harness.mjs";


const TARGET = Object.freeze({ nodeId: "node-1", socketPath: "/run/agent.sock" });

const STATUS = Object.freeze({
  status: "ok",
  nodeId: "node-1",
  eligibility: "eligible",
  policyStatus: "loaded",
  policy: { enabled: true, revision: "r1" },
  policyTarget: TARGET,
  identity: { nodeId: "node-1" },
  software: { agentVersion: "1.4.0" },
});

const NOT_READY = Object.freeze({
  status: "ok",
  readiness: {
    verdict: "not-ready",
    headline: "",
    findings: [
      { severity: "note", code: "lan_off", sentence: "Sharing here is off." },
      {
        severity: "blocking",
        code: "consent_missing",
        sentence: "Choose what this machine may do.",
        act: { kind: "open-panel", panel: "consent" },
      },
    ],
    pool: { availability: { nodes: { fresh: 1, total: 2 }, light: "red" } },
    device: { agentVersion: "1.4.1" },
  },
});

function start(answers = {}) {
  return startOnMarkup(
    {
      control_status: STATUS,
      readiness_read: NOT_READY,
      hub_health: new Error("the hub at https://hub/ is unreachable: refused"),
      vistrel_open: new Error("vistrel_bundle_unavailable: this build carries no Vistrel bundle"),
      ...answers,
    },
    { listen: () => Promise.resolve(() => {}), canListen: () => true },
  );
}

function search(page, words) {
  const field = page.byId("depth-search");
  field.value = words;
  field.dispatch("input");
}

function shownRows(page) {
  return page
    .byId("depth-nav-groups")
    .querySelectorAll("[data-section]")
    .filter((row) => !row.hidden)
    .map((row) => row.dataset.section);
}

test("the search shows only matching rows and groups, and says when the open section's row is hidden", async () => {
  const page = start();
  await page.started.settled;
  search(page, "pool cred");
  assert.deepEqual(shownRows(page), ["credits"]);
  const groups = page.byId("depth-nav-groups").querySelectorAll(".depth-nav-group");
  assert.deepEqual(
    groups.map((group) => group.hidden),
    [true, false, true, true, true, true],
  );
  assert.equal(page.byId("depth-search-reset").hidden, false);
  assert.equal(
    page.text("depth-search-status"),
    "1 matching section. The open section remains visible; clear search to find it in the list.",
  );
  // Searching never changes the section shown.
  const consent = page.doc.querySelector('.depth-section[data-section="consent"]');
  assert.equal(consent.hidden, false);

  search(page, "agents");
  assert.deepEqual(shownRows(page), ["messages", "bots", "agents"]);
  assert.equal(
    page.text("depth-search-status"),
    "3 matching sections. The open section remains visible; clear search to find it in the list.",
  );
  search(page, "nothing like this");
  assert.deepEqual(shownRows(page), []);
  assert.equal(
    page.text("depth-search-status"),
    "No matching sections. Clear search to see all 17.",
  );

  // Escape in a field holding text empties it; Clear empties it and gives the field the focus.
  page.byId("depth-search").dispatch("keydown", { key: "Escape" });
  assert.equal(page.byId("depth-search").value, "");
  assert.equal(shownRows(page).length, 17);
  assert.equal(page.text("depth-search-status"), "");
  assert.equal(page.byId("depth-search-reset").hidden, true);
  search(page, "this");
  page.byId("depth-search-reset").click();
  assert.equal(page.byId("depth-search").value, "");
  assert.equal(page.doc.activeElement, page.byId("depth-search"));
});

test("a section opened from outside while a search hides its row clears the search", async () => {
  const page = start();
  await page.started.settled;
  search(page, "pool cred");
  page.started.layers.showDepth(true);
  page.started.layers.showDepthSection("network");
  assert.equal(page.byId("depth-search").value, "");
  assert.equal(shownRows(page).length, 17);
  assert.equal(page.text("depth-nav-current"), "Network & mesh");
  // A row still shown by the search is opened without clearing it.
  search(page, "pool");
  page.started.layers.showDepthSection("credits");
  assert.equal(page.byId("depth-search").value, "pool");
});

test("every door of Consent rails carries its summary with a Turn off named for the door", async () => {
  const page = start();
  await page.started.settled;
  for (const door of DEPTH_DOORS) {
    const panel = page.byId(`${door.name}-panel`);
    const summary = panel.children[0];
    assert.equal(summary.className, "depth-door-summary", door.name);
    assert.equal(summary.children[0].textContent, door.title);
    assert.equal(summary.children[2].textContent, `What it allows: ${door.allows}`);
    const button = page.byId(`${door.name}-turn-off`);
    assert.equal(button.getAttribute("aria-label"), `Turn off ${door.title}`);
    assert.equal(page.byId(`${door.name}-turn-off-cancel`).hidden, true);
  }
  // The Vistrel section's summary stands after its heading row.
  const vistrel = page.doc.querySelector('.depth-section[data-section="vistrel"]');
  assert.equal(vistrel.children[1].className, "depth-door-summary");
  assert.equal(vistrel.children[1].children[0].textContent, "Vistrel connection");
});

test("a door's Turn off begins under the policy target read, disables under its ticket and releases it", async () => {
  const page = start({
    control_door_begin: () => ({ epoch: 7, nodeId: "node-1", policyTarget: TARGET }),
    control_door_disable: ({ epoch }) => ({ status: "off", epoch, nodeId: "node-1" }),
    control_door_cancel: () => null,
  });
  await page.started.settled;
  const statusReads = page.named("control_status").length;
  page.byId("mesh-turn-off").click();
  assert.equal(page.byId("mesh-turn-off").disabled, true);
  assert.equal(page.byId("mesh-turn-off-cancel").hidden, false);
  assert.equal(page.text("mesh-turn-off-outcome"), "Turning off this machine's door…");
  await page.clock.flush();
  assert.equal(page.text("mesh-turn-off-outcome"), DOOR_OFF);
  assert.deepEqual(page.named("control_door_begin")[0].payload, {
    target: "mesh",
    expectedTarget: TARGET,
  });
  assert.deepEqual(page.named("control_door_disable")[0].payload, { epoch: 7 });
  assert.deepEqual(
    page.named("control_door_cancel").map((c) => c.payload),
    [{ epoch: 7 }],
  );
  assert.equal(page.named("control_status").length, statusReads + 1);
  assert.equal(page.byId("mesh-turn-off").disabled, false);
  assert.equal(page.byId("mesh-turn-off-cancel").hidden, true);
});

test("a ticket for another node is cancelled at once and nothing is disabled", async () => {
  const page = start({
    control_door_begin: () => ({ epoch: 3, nodeId: "node-2" }),
    control_door_cancel: () => null,
  });
  await page.started.settled;
  page.byId("teach-turn-off").click();
  await page.clock.flush();
  assert.equal(
    page.text("teach-turn-off-outcome"),
    "Action cancelled or identity changed. A dispatched change may have completed; check current policy.",
  );
  assert.equal(page.named("control_door_disable").length, 0);
  assert.deepEqual(
    page.named("control_door_cancel").map((c) => c.payload),
    [{ epoch: 3 }],
  );
});

test("Cancel during a door action sends the cancel for the pending epoch at once and ends cancelled", async () => {
  const disabled = deferred();
  const page = start({
    control_door_begin: () => ({ epoch: 5, nodeId: "node-1" }),
    control_door_disable: () => disabled.promise,
    control_door_cancel: () => null,
  });
  await page.started.settled;
  page.byId("engine-door-turn-off").click();
  await page.clock.flush();
  page.byId("engine-door-turn-off-cancel").click();
  assert.equal(page.text("engine-door-turn-off-outcome"), DOOR_CANCELLING);
  assert.deepEqual(
    page.named("control_door_cancel").map((c) => c.payload),
    [{ epoch: 5 }],
  );
  disabled.resolve({ status: "off", epoch: 5, nodeId: "node-1" });
  await page.clock.flush();
  assert.equal(page.text("engine-door-turn-off-outcome"), DOOR_CHANGED_AFTER);
  // The running action released its ticket again at its end.
  assert.deepEqual(
    page.named("control_door_cancel").map((c) => c.payload),
    [{ epoch: 5 }, { epoch: 5 }],
  );
  assert.equal(page.byId("engine-door-turn-off").disabled, false);
});

test("the readiness card at start: the blocking finding, its act, the basis and the findings", async () => {
  const page = start();
  await page.started.settled;
  await page.clock.flush();
  assert.ok(
    page.commands().indexOf("hub_pool_record") < page.commands().lastIndexOf("readiness_read"),
  );
  assert.equal(page.text("ready-verdict"), "Not ready");
  assert.equal(page.byId("ready-light").classList.contains("bad"), true);
  assert.equal(page.text("ready-sentence"), "Choose what this machine may do.");
  assert.equal(page.byId("ready-act-button").hidden, false);
  assert.equal(page.text("ready-act-button"), "Open Consent rails");
  assert.equal(page.text("ready-basis"), "read 0 s ago · daemon 1.4.1 · pool 1/2 live · light red");
  assert.equal(page.byId("ready-findings-toggle").hidden, false);
  assert.equal(page.byId("ready-findings").children.length, 2);
  // The act opens Depth on Consent rails.
  page.byId("ready-act-button").click();
  assert.equal(page.byId("depth").hidden, false);
  assert.equal(page.doc.querySelector('.depth-section[data-section="consent"]').hidden, false);

  // The readiness turns ready at the next 30 s reading.
  page.table.readiness_read = {
    status: "ok",
    readiness: { verdict: "ready", headline: "Your pool can answer.", findings: [] },
  };
  await page.clock.advance(30_000);
  assert.equal(page.text("ready-verdict"), "Ready");
  assert.equal(page.byId("ready-light").classList.contains("ok"), true);
  assert.equal(page.byId("ready-light").classList.contains("bad"), false);
  assert.equal(page.byId("ready-act-button").hidden, true);
  assert.equal(page.byId("ready-findings-toggle").hidden, true);
  assert.equal(page.started.readiness.currentReadiness().verdict, "ready");
});

test("a typed Watch opens Vistrel and is never sent as a question; Watching is left to the Ask", async () => {
  const page = start();
  await page.started.settled;
  page.byId("surface-ask-input").value = "  Watch /home/me/film.mp4 ";
  page.byId("surface-ask-button").click();
  await page.clock.flush();
  assert.equal(page.named("vistrel_open").length, 1);
  assert.equal(page.named("vistrel_open")[0].payload, undefined);
  assert.equal(page.byId("surface-ask-input").value, "");
  const messages = page.byId("surface-answers").children;
  assert.deepEqual(
    messages.map((message) => [
      message.className,
      message.children[0].textContent,
      message.children[1].textContent,
    ]),
    [
      ["msg you", "you", "Watch /home/me/film.mp4"],
      ["msg pool", "Vistrel", "This build does not include Vistrel yet."],
    ],
  );
  assert.equal(page.text("surface-ask-status"), "This build does not include Vistrel yet.");

  page.byId("surface-ask-input").value = "Watching the pool";
  page.byId("surface-ask-button").click();
  await page.clock.flush();
  assert.equal(page.named("vistrel_open").length, 1);
  // This machine's daemon answers its status, so the question goes through it.
  assert.equal(page.named("home_ask").length, 1);
  assert.equal(page.named("home_ask")[0].payload.prompt, "Watching the pool");
  assert.equal(page.byId("surface-ask-input").value, "");
});

test("the launcher's Vistrel tile says the refusal in the apps card, and the Chat note says where Chat goes", async () => {
  const page = start();
  await page.started.settled;
  assert.equal(page.text("launcher-chat-note"), "Ask your pool");
  page.byId("launcher-vistrel").click();
  await page.clock.flush();
  assert.equal(page.text("surface-apps-status"), "This build does not include Vistrel yet.");
  page.byId("launcher-chat").click();
  assert.equal(page.doc.activeElement, page.byId("surface-ask-input"));
});

test("the pool pill: a hub that does not answer, then no pool once the identity says so", async () => {
  const page = start();
  await page.started.settled;
  await page.clock.flush();
  assert.equal(page.text("pool-pill-text"), "Hub not answering");
  assert.equal(page.byId("pool-pill").classList.contains("bad"), true);
  assert.equal(
    page.byId("pool-pill").getAttribute("title"),
    "the hub at https://hub/ is unreachable: refused",
  );

  page.table.hub_health = {
    httpStatus: 200,
    body: { status: "ready" },
    hubUrl: "https://hub.lan/",
  };
  await page.clock.advance(15_000);
  assert.equal(page.text("pool-pill-text"), "Connected");
  assert.equal(page.byId("pool-pill").classList.contains("ok"), true);
  assert.equal(page.byId("pool-pill").classList.contains("bad"), false);

  page.table.hub_health = new Error("no pool hub is configured for this app yet");
  page.table.app_identity = { platform: "Linux machine", identityPointerPresent: false };
  page.table.control_status = { ...STATUS, identity: {} };
  await page.clock.advance(30_000);
  assert.equal(page.text("pool-pill-text"), "No pool yet");
  assert.equal(page.byId("pool-pill").classList.contains("bad"), false);
});

test("the machine chip names the platform and the build the daemon runs", async () => {
  const page = start();
  await page.started.settled;
  await page.clock.flush();
  assert.equal(page.text("machine-chip"), "this Linux machine · build unknown");

  for (const [kind, words] of [
    ["developer-id", "this Linux machine · signed build"],
    ["ad-hoc", "this Linux machine · ad-hoc"],
  ]) {
    page.table.control_status = { ...STATUS, software: { codeIdentity: { kind } } };
    await page.clock.advance(3_000);
    assert.equal(page.text("machine-chip"), words);
  }
});
