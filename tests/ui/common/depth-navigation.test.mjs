// Depth's navigation: the search in which every word must match, its status words, the
// narrow window's folding, the scroll cue, and the door and Vistrel turn-off protocols
// against scripted native answers.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  DEPTH_DOORS,
  HEADING_CLEARANCE,
  DEPTH_GROUPS,
  DEPTH_SEARCH_NONE,
  DOOR_CANCELLED,
  DOOR_OFF,
  DOOR_UNAVAILABLE,
  VISTREL_ALREADY_OFF,
  VISTREL_BUSY,
  VISTREL_CANCELLED,
  VISTREL_CHECKING,
  VISTREL_DISCONNECTED,
  VISTREL_DISCONNECTING,
  VISTREL_STILL_CONNECTED,
  VISTREL_UNAVAILABLE,
  depthNavDisclosure,
  depthSearchStatus,
  filterDepthSections,
  headingScroll,
  overflowCue,
  turnOffDepthDoor,
  turnOffDepthVistrel,
  vistrelDisconnectDecision,
} from "../../../ui/modules/common/depth-navigation.js";

// The row labels as the navigation shows them.
const LABELS = new Map([
  ["machine", "My machine"],
  ["device", "This device & apps"],
  ["updates", "Updates"],
  ["advanced", "Advanced"],
  ["consent", "Consent rails"],
  ["network", "Network & mesh"],
  ["storage", "Pooled storage"],
  ["pools", "Pools"],
  ["credits", "Credits"],
  ["intelligence", "Intelligence"],
  ["work", "Work"],
  ["teach", "Teach"],
  ["messages", "Messages"],
  ["bots", "Bots"],
  ["agents", "Agents"],
  ["vistrel", "Vistrel"],
  ["social", "Social"],
]);

const ALL = DEPTH_GROUPS.flatMap((group) => group.sections);

test("seventeen sections in six groups, each with one row label", () => {
  assert.equal(DEPTH_GROUPS.length, 6);
  assert.equal(ALL.length, 17);
  assert.deepEqual([...LABELS.keys()], ALL);
});

test("a section matches a search only when every word occurs in its group name and row label", () => {
  const cases = [
    ["pool cred", ["credits"]],
    ["this", ["machine", "device", "updates", "advanced"]],
    ["agents", ["messages", "bots", "agents"]],
    // "Network" holds "work"; Work itself stands in the group "Use".
    ["pool work", ["network"]],
    ["work", ["network", "work"]],
    ["  POOL   Cred  ", ["credits"]],
    ["", ALL],
    ["   ", ALL],
    ["&", ["device", "network", "messages", "bots", "agents"]],
    ["use teach", ["teach"]],
    ["vistrel social", []],
    ["zzz", []],
  ];
  for (const [query, expected] of cases) {
    assert.deepEqual(filterDepthSections(query, LABELS), expected, `search "${query}"`);
  }
  // A plain object serves as the label map as well as a Map does.
  assert.deepEqual(filterDepthSections("pool cred", Object.fromEntries(LABELS)), ["credits"]);
});

test("the search status counts what matched and notes an open section whose row is hidden", () => {
  const cases = [
    ["", 17, false, ""],
    ["  ", 17, false, ""],
    ["zzz", 0, false, DEPTH_SEARCH_NONE],
    ["pool cred", 1, false, "1 matching section."],
    ["this", 4, false, "4 matching sections."],
    [
      "pool cred",
      1,
      true,
      "1 matching section. The open section remains visible; clear search to find it in the list.",
    ],
  ];
  for (const [query, count, openHidden, words] of cases) {
    assert.equal(depthSearchStatus(query, count, openHidden), words, `"${query}"`);
  }
  assert.equal(DEPTH_SEARCH_NONE, "No matching sections. Clear search to see all 17.");
});

test("the groups fold only in a narrow window, and Escape is used only where it closes them", () => {
  const narrow = (open, focus = "elsewhere", search = "") => ({
    open,
    narrow: true,
    focus,
    search,
  });
  const wide = { open: true, narrow: false, focus: "search", search: "x" };
  const closed = { open: false, preventDefault: false, focus: null };
  const cases = [
    [wide, "toggle", closed],
    [wide, "escape", closed],
    [wide, "search-input", closed],
    [narrow(false, "toggle"), "toggle", { open: true, preventDefault: false, focus: "toggle" }],
    [narrow(true, "toggle"), "toggle", { open: false, preventDefault: false, focus: "toggle" }],
    [
      narrow(false, "search", "cred"),
      "search-input",
      { open: true, preventDefault: false, focus: null },
    ],
    [narrow(false, "search", "   "), "search-input", closed],
    [
      narrow(true, "search", ""),
      "search-input",
      { open: true, preventDefault: false, focus: null },
    ],
    [
      narrow(true, "nav"),
      "section-chosen",
      { open: false, preventDefault: false, focus: "section-heading" },
    ],
    [narrow(false, "nav"), "section-chosen", closed],
    [narrow(false, "toggle"), "escape", closed],
    // Escape with text in the field: the field empties itself and the groups stay open.
    [narrow(true, "search", "cred"), "escape", { open: true, preventDefault: false, focus: null }],
    [narrow(true, "search", ""), "escape", { open: false, preventDefault: true, focus: "toggle" }],
    [narrow(true, "nav"), "escape", { open: false, preventDefault: true, focus: "toggle" }],
    [narrow(true, "nav"), "grew-wide", closed],
  ];
  for (const [state, event, answer] of cases) {
    assert.deepEqual(depthNavDisclosure(state, event), answer, `${JSON.stringify(state)} ${event}`);
  }
});

test("the three Escapes of a narrow window: empty the field, close the groups, then leave it alone", () => {
  let state = { open: true, narrow: true, focus: "search", search: "cred" };
  const first = depthNavDisclosure(state, "escape");
  assert.equal(first.open, true);
  assert.equal(first.preventDefault, false);
  state = { ...state, search: "" };
  const second = depthNavDisclosure(state, "escape");
  assert.deepEqual(second, { open: false, preventDefault: true, focus: "toggle" });
  state = { ...state, open: false, focus: "toggle" };
  // Not used here: the document's own Escape then leaves Depth.
  assert.equal(depthNavDisclosure(state, "escape").preventDefault, false);
});

test("a box fades its far end only while more than a pixel is left to scroll", () => {
  const cases = [
    [
      { visible: 100, content: 100, position: 0 },
      { overflows: false, fadeEnd: false },
    ],
    [
      { visible: 100, content: 101, position: 0 },
      { overflows: false, fadeEnd: false },
    ],
    [
      { visible: 100, content: 102, position: 0 },
      { overflows: true, fadeEnd: true },
    ],
    [
      { visible: 100, content: 300, position: 199 },
      { overflows: true, fadeEnd: false },
    ],
    [
      { visible: 100, content: 300, position: 198 },
      { overflows: true, fadeEnd: true },
    ],
  ];
  for (const [box, cue] of cases) assert.deepEqual(overflowCue(box), cue, JSON.stringify(box));
});

test("eleven doors, each with a title and what it allows", () => {
  assert.deepEqual(
    DEPTH_DOORS.map((door) => door.name),
    [
      "agent-access",
      "native-jobs",
      "teach",
      "app-connections",
      "engine-door",
      "engine-models",
      "compatibility-ports",
      "mesh",
      "away-hub-access",
      "guest-hub-access",
      "agent-messaging",
    ],
  );
  for (const door of DEPTH_DOORS) {
    assert.ok(door.title.length > 0 && door.allows.endsWith("."), door.name);
  }
});

// A native side for one door action: each command answers from the script (a value, or a
// function of the arguments), and every call is logged.
function doorNative(script) {
  const calls = [];
  const run = (name) => (arg) => {
    calls.push([name, arg]);
    const answer = script[name];
    if (answer instanceof Error) return Promise.reject(answer.message);
    return Promise.resolve(typeof answer === "function" ? answer(arg) : answer);
  };
  return {
    calls,
    names: () => calls.map(([name]) => name),
    begin: run("begin"),
    disable: run("disable"),
    cancel: run("cancel"),
  };
}

const NODE = "node-1";

test("a door is off only when the daemon confirms off for the same epoch and node, and its ticket is released", async () => {
  const cases = [
    {
      name: "confirmed",
      script: {
        begin: { epoch: 4, nodeId: NODE },
        disable: { status: "off", epoch: 4, nodeId: NODE },
      },
      words: DOOR_OFF,
      names: ["begin", "disable", "cancel"],
    },
    {
      name: "off under another epoch",
      script: {
        begin: { epoch: 4, nodeId: NODE },
        disable: { status: "off", epoch: 5, nodeId: NODE },
      },
      words: DOOR_UNAVAILABLE,
      names: ["begin", "disable", "cancel"],
    },
    {
      name: "off for another node",
      script: {
        begin: { epoch: 4, nodeId: NODE },
        disable: { status: "off", epoch: 4, nodeId: "node-2" },
      },
      words: DOOR_UNAVAILABLE,
      names: ["begin", "disable", "cancel"],
    },
    {
      name: "still on",
      script: {
        begin: { epoch: 4, nodeId: NODE },
        disable: { status: "on", epoch: 4, nodeId: NODE },
      },
      words: DOOR_UNAVAILABLE,
      names: ["begin", "disable", "cancel"],
    },
    {
      name: "a ticket for another node is cancelled at once and nothing is disabled",
      script: { begin: { epoch: 4, nodeId: "node-2" } },
      words: DOOR_CANCELLED,
      names: ["begin", "cancel"],
    },
    {
      name: "a ticket without a usable epoch",
      script: { begin: { epoch: 0, nodeId: NODE } },
      words: DOOR_CANCELLED,
      names: ["begin", "cancel"],
    },
    {
      name: "begin refused",
      script: { begin: new Error("Door action unavailable") },
      words: DOOR_UNAVAILABLE,
      names: ["begin"],
    },
    {
      name: "disable refused",
      script: { begin: { epoch: 9, nodeId: NODE }, disable: new Error("Door action cancelled") },
      words: DOOR_UNAVAILABLE,
      names: ["begin", "disable", "cancel"],
    },
    {
      name: "a release that fails changes nothing",
      script: {
        begin: { epoch: 4, nodeId: NODE },
        disable: { status: "off", epoch: 4, nodeId: NODE },
        cancel: new Error("Door action unavailable"),
      },
      words: DOOR_OFF,
      names: ["begin", "disable", "cancel"],
    },
  ];
  for (const { name, script, words, names } of cases) {
    const native = doorNative(script);
    const said = await turnOffDepthDoor(
      NODE,
      native.begin,
      native.disable,
      native.cancel,
      () => true,
    );
    assert.equal(said, words, name);
    assert.deepEqual(native.names(), names, name);
    const cancel = native.calls.find(([command]) => command === "cancel");
    if (cancel)
      assert.equal(cancel[1], script.begin.epoch, `${name}: released under its own epoch`);
    const disable = native.calls.find(([command]) => command === "disable");
    if (disable)
      assert.equal(disable[1], script.begin.epoch, `${name}: disabled under its own epoch`);
  }
});

test("a door action that is no longer current, or has no node, sends nothing", async () => {
  const native = doorNative({});
  assert.equal(
    await turnOffDepthDoor(NODE, native.begin, native.disable, native.cancel, () => false),
    DOOR_CANCELLED,
  );
  assert.equal(
    await turnOffDepthDoor(null, native.begin, native.disable, native.cancel, () => true),
    DOOR_UNAVAILABLE,
  );
  assert.equal(
    await turnOffDepthDoor("", native.begin, native.disable, native.cancel, () => true),
    DOOR_UNAVAILABLE,
  );
  assert.deepEqual(native.calls, []);
});

test("a door action cancelled while its disable runs ends cancelled and still releases its ticket", async () => {
  let current = true;
  const native = doorNative({
    begin: { epoch: 3, nodeId: NODE },
    disable: () => {
      current = false;
      return { status: "off", epoch: 3, nodeId: NODE };
    },
  });
  const said = await turnOffDepthDoor(
    NODE,
    native.begin,
    native.disable,
    native.cancel,
    () => current,
  );
  assert.equal(said, DOOR_CANCELLED);
  assert.deepEqual(native.names(), ["begin", "disable", "cancel"]);

  // Cancelled while the ticket is on its way: no disable is sent.
  current = true;
  const early = doorNative({
    begin: () => {
      current = false;
      return { epoch: 8, nodeId: NODE };
    },
  });
  assert.equal(
    await turnOffDepthDoor(NODE, early.begin, early.disable, early.cancel, () => current),
    DOOR_CANCELLED,
  );
  assert.deepEqual(early.names(), ["begin", "cancel"]);

  // A failure after the action stopped being current is said as cancelled, not unavailable.
  current = true;
  const failing = doorNative({
    begin: { epoch: 2, nodeId: NODE },
    disable: () => {
      current = false;
      throw new Error("boom");
    },
  });
  assert.equal(
    await turnOffDepthDoor(NODE, failing.begin, failing.disable, failing.cancel, () => current),
    DOOR_CANCELLED,
  );
});

test("the Vistrel connection's decision from the busy flag and the connection's view", () => {
  const cases = [
    [true, { phase: "idle", custody: { held: false } }, "busy"],
    [false, { phase: "requesting" }, "busy"],
    [false, { phase: "polling", custody: { held: true } }, "busy"],
    [false, { phase: "idle", custody: { held: true } }, "disconnect"],
    [false, { phase: "pending" }, "disconnect"],
    [false, { phase: "idle", custody: { held: false } }, "off"],
    [false, { phase: "denied", custody: { held: false }, refusal: null }, "off"],
    [false, { phase: "revoked", custody: { held: false } }, "off"],
    [false, { phase: "idle", custody: { held: false }, refusal: { code: "x" } }, "unavailable"],
    [false, { phase: "idle" }, "unavailable"],
    [false, { phase: "connected", custody: { held: false } }, "unavailable"],
    [false, null, "unavailable"],
  ];
  for (const [busy, view, decision] of cases) {
    assert.equal(vistrelDisconnectDecision(busy, view), decision, JSON.stringify([busy, view]));
  }
});

// A connection action answering from a list, one answer per call, with the commands logged.
function connection(...answers) {
  const commands = [];
  return {
    commands,
    action: async (command) => {
      commands.push(command);
      const answer = answers.shift();
      if (answer instanceof Error) throw answer;
      return answer;
    },
  };
}

const settled = (view) => ({ outcome: "settled", view });

test("turning Vistrel off asks the native side first and disconnects only what is connected", async () => {
  const idle = { phase: "idle", custody: { held: false } };
  const held = { phase: "idle", custody: { held: true } };
  const cases = [
    {
      name: "already off",
      answers: [settled(idle)],
      words: VISTREL_ALREADY_OFF,
      commands: ["vistrel_app_poll"],
    },
    {
      name: "disconnected",
      answers: [settled(held), settled(idle)],
      words: VISTREL_DISCONNECTED,
      commands: ["vistrel_app_poll", "vistrel_app_disconnect"],
    },
    {
      name: "still held after the disconnect",
      answers: [settled(held), settled(held)],
      words: VISTREL_STILL_CONNECTED,
      commands: ["vistrel_app_poll", "vistrel_app_disconnect"],
    },
    {
      name: "unreadable after the disconnect",
      answers: [settled(held), settled({ phase: "idle" })],
      words: VISTREL_UNAVAILABLE,
      commands: ["vistrel_app_poll", "vistrel_app_disconnect"],
    },
    { name: "poll busy", answers: ["busy"], words: VISTREL_BUSY, commands: ["vistrel_app_poll"] },
    {
      name: "poll cancelled",
      answers: ["cancelled"],
      words: VISTREL_CANCELLED,
      commands: ["vistrel_app_poll"],
    },
    {
      name: "poll failed",
      answers: ["unavailable"],
      words: VISTREL_UNAVAILABLE,
      commands: ["vistrel_app_poll"],
    },
    {
      name: "a view still requesting",
      answers: [settled({ phase: "requesting" })],
      words: VISTREL_BUSY,
      commands: ["vistrel_app_poll"],
    },
    {
      name: "the action throws",
      answers: [new Error("x")],
      words: VISTREL_UNAVAILABLE,
      commands: ["vistrel_app_poll"],
    },
  ];
  for (const { name, answers, words, commands } of cases) {
    const said = [];
    const link = connection(...answers);
    const result = await turnOffDepthVistrel(
      false,
      link.action,
      () => true,
      (text) => said.push(text),
    );
    assert.equal(result, words, name);
    assert.deepEqual(link.commands, commands, name);
    assert.equal(said[0], VISTREL_CHECKING, name);
    if (commands.length === 2) assert.equal(said[1], VISTREL_DISCONNECTING, name);
  }
});

test("turning Vistrel off while busy or no longer current sends nothing", async () => {
  const link = connection();
  assert.equal(
    await turnOffDepthVistrel(
      true,
      link.action,
      () => true,
      () => {},
    ),
    VISTREL_BUSY,
  );
  assert.equal(
    await turnOffDepthVistrel(
      () => true,
      link.action,
      () => true,
      () => {},
    ),
    VISTREL_BUSY,
  );
  assert.equal(
    await turnOffDepthVistrel(
      false,
      link.action,
      () => false,
      () => {},
    ),
    VISTREL_CANCELLED,
  );
  assert.deepEqual(link.commands, []);
});

test("a heading opened from the navigation is scrolled clear of the bands pinned over its column", () => {
  const bar = { top: 0, bottom: 112, left: 0, right: 1160 };
  const nav = { top: 80, bottom: 700, left: 40, right: 272 };
  const at = (top) => ({ top, bottom: top + 40, left: 300, right: 1100 });
  const cases = [
    // [what, heading, bands, window height, scroll]
    ["already clear below the header", at(140), [bar, nav], 736, 0],
    ["under the wrapped header", at(60), [bar, nav], 736, 60 - 112 - HEADING_CLEARANCE],
    ["touching the header's edge", at(112), [bar], 736, -HEADING_CLEARANCE],
    ["below the window", at(900), [bar, nav], 736, 900 - 112 - HEADING_CLEARANCE],
    ["cut by the window's bottom", at(720), [bar], 736, 720 - 112 - HEADING_CLEARANCE],
    ["the navigation beside it covers nothing", at(30), [nav], 736, 0],
    ["a band below it covers nothing", at(140), [{ top: 600, bottom: 650, left: 0, right: 1160 }], 736, 0],
    ["an empty band covers nothing", at(20), [{ top: 0, bottom: 0, left: 0, right: 1160 }], 736, 0],
    ["scrolled above the window, behind the header", at(-228), [bar, nav], 736, -228 - 112 - HEADING_CLEARANCE],
    ["the taller of two bands holds", at(100), [bar, { top: 0, bottom: 168, left: 0, right: 1160 }], 736, 100 - 168 - HEADING_CLEARANCE],
  ];
  for (const [what, heading, bands, height, scroll] of cases) {
    assert.equal(headingScroll(heading, bands, height), scroll, what);
  }
});
