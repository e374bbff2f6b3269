// The Depth sections whose panels are loaded when the section first shows (Agents' crews,
// Social, Vistrel's file and handoff panels), on the page's real markup: nothing of theirs is
// called before they show, they are made once however often they show, and every way of
// showing them (the navigation, the tray's Vistrel entry) makes them.

import assert from "node:assert/strict";
import test from "node:test";

import { startOnMarkup } from "../support/page-harness.mjs";

const NODE = "node-1";

const ANSWERS = {
  control_status: { status: "ok", nodeId: NODE },
  crews_connections_list: { status: "ok", connections: [] },
  crews_instances_list: { status: "ok", instances: [] },
  social_open: { schemaVersion: 1, status: "opened", reason: "social_open_started" },
  vistrel_file_status: { status: "idle" },
  vistrel_handoff_status: { status: "idle" },
  vistrel_handoff_owner_status: { status: "idle" },
  vistrel_playback: { status: "unavailable" },
};

// Each section: its commands, and how the test sees that its panels were made and wired.
const SECTIONS = [
  {
    name: "agents",
    commands: /^crews_/,
    made: (page) => page.started.agents !== null,
    // The shipped page keeps the crews frame hidden behind its caption, which wiring writes.
    wired: async (page) => {
      assert.equal(page.text("crews-caption"), "Adding agents is not available in this build.");
      return page.started.agents;
    },
  },
  {
    name: "social",
    commands: /^social_/,
    made: (page) => page.started.socialSpaces !== null,
    // One press of Open asks once: the panel is wired once, not at each show.
    wired: async (page) => {
      const before = page.named("social_open").length;
      page.byId("social-link").value = "https://example.org/space";
      await page.press("social-open");
      assert.equal(page.named("social_open").length, before + 1);
      return page.started.socialSpaces;
    },
  },
  {
    name: "vistrel",
    commands: /^vistrel_(?:file|handoff)_/,
    made: (page) => page.named("vistrel_file_status").length > 0,
    // Shown, each panel reads its status.
    wired: async (page) => {
      assert.ok(page.named("vistrel_file_status").length > 0);
      assert.ok(page.named("vistrel_handoff_status").length > 0);
      return null;
    },
  },
];

for (const section of SECTIONS) {
  test(`the ${section.name} section is made when it first shows, and once`, async () => {
    const page = startOnMarkup(ANSWERS);
    await page.started.settled;
    await page.clock.advance(30_000);
    assert.equal(section.made(page), false, "not made before it shows");
    assert.deepEqual(page.commands().filter((c) => section.commands.test(c)), []);

    await page.openSection(section.name);
    await page.clock.advance(1);
    assert.equal(section.made(page), true);
    const panel = await section.wired(page);

    const first = page.started.sectionReady(section.name);
    page.openSection("consent");
    await page.openSection(section.name);
    await page.clock.advance(1);
    assert.equal(page.started.sectionReady(section.name), first, "the one loading is kept");
    if (panel !== null) assert.equal(await section.wired(page), panel);
    page.started.stopTimers();
  });
}

test("a section made at start is ready at once", async () => {
  const page = startOnMarkup(ANSWERS);
  await page.started.settled;
  let settled = false;
  page.openSection("credits").then(() => {
    settled = true;
  });
  await page.clock.flush();
  assert.equal(settled, true);
  page.started.stopTimers();
});

test("the tray's Vistrel entry makes the Vistrel section's panels", async () => {
  const handlers = new Map();
  const page = startOnMarkup(ANSWERS, {
    canListen: () => true,
    listen: (event, handler) => {
      handlers.set(event, handler);
      return Promise.resolve(() => handlers.delete(event));
    },
  });
  await page.started.settled;
  await page.clock.flush();
  assert.deepEqual(page.named("vistrel_file_status"), []);
  handlers.get("vistrel-from-the-tray")({});
  await page.started.sectionReady("vistrel");
  await page.clock.advance(1);
  assert.equal(page.byId("depth").hidden, false);
  assert.ok(page.named("vistrel_file_status").length > 0);
  assert.ok(page.named("vistrel_handoff_status").length > 0);
  page.started.stopTimers();
});
