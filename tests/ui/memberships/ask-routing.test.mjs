import { test } from "node:test";
import assert from "node:assert/strict";

import {
  askChipOptions,
  askRoute,
  chipHidden,
  collectionChipOptions,
  custodySuffix,
  frameOfAsk,
  keptChoice,
} from "../../../ui/modules/memberships/ask-routing.js";

const rows = [
  { id: "guest-1", label: "Ada's pool", citizenship: "guest" },
  { id: "guest-2", label: "Bo's pool", citizenship: "guest" },
  { id: "public", label: "Lunderby", citizenship: "worker" },
  { id: "guest-3", citizenship: "guest" },
];

test("the pool chip offers only guest pools whose daemon grants agent access", () => {
  const statuses = new Map([
    ["guest-1", { policy: { agentAccess: true } }],
    ["guest-2", { policy: { agentAccess: false } }],
    ["public", { policy: { agentAccess: true } }],
    ["guest-3", { policy: { agentAccess: true } }],
  ]);
  assert.deepEqual(askChipOptions(rows, statuses), [
    { value: "home", text: "Home" },
    { value: "guest-1", text: "Ada's pool" },
    { value: "guest-3", text: "guest-3" },
  ]);
  assert.equal(chipHidden(askChipOptions(rows, new Map())), true);
  assert.equal(chipHidden(askChipOptions(rows, statuses)), false);
});

test("a chosen pool that disappears falls back to Home", () => {
  const options = askChipOptions(rows, { "guest-1": { policy: { agentAccess: true } } });
  assert.equal(keptChoice("guest-1", options), "guest-1");
  assert.equal(keptChoice("guest-2", options), "home");
});

test("the collection chip offers ready collections with a name", () => {
  assert.deepEqual(
    collectionChipOptions([
      { name: "notes", state: "ready" },
      { name: "drafts", state: "indexing" },
      { state: "ready" },
    ]),
    [
      { value: "", text: "no collection" },
      { value: "notes", text: "notes · yours" },
    ],
  );
});

test("an ask is routed by its origin", () => {
  const cases = [
    {
      name: "a membership never carries a collection",
      choice: { pool: "guest-1", collection: "notes", daemonConnected: false, membershipRows: rows },
      want: {
        origin: "daemon",
        command: "membership_ask",
        args: { askId: "a", id: "guest-1", prompt: "q", maxTokens: 512 },
        speaker: "the membership's daemon",
        poolLabel: "Ada's pool",
      },
    },
    {
      name: "a collection goes through this machine's daemon even when it is not connected",
      choice: { pool: "home", collection: "notes", daemonConnected: false },
      want: {
        origin: "home-daemon",
        command: "home_ask",
        args: { askId: "a", prompt: "q", maxTokens: 512, collections: ["notes"], modelDigest: null },
        speaker: "this machine's daemon",
        poolLabel: "Home · with notes",
      },
    },
    {
      name: "a connected daemon takes a Home ask",
      choice: { pool: "", collection: "", daemonConnected: true },
      want: {
        origin: "home-daemon",
        command: "home_ask",
        args: { askId: "a", prompt: "q", maxTokens: 512, collections: [], modelDigest: null },
        speaker: "this machine's daemon",
        poolLabel: "Home",
      },
    },
    {
      name: "otherwise the hub",
      choice: { pool: "home", collection: "", daemonConnected: false },
      want: {
        origin: "hub",
        command: "hub_pool_ask",
        args: { askId: "a", prompt: "q", maxTokens: 512 },
        speaker: "the hub",
        poolLabel: "Home",
      },
    },
    {
      name: "a membership missing from the list is labelled by its id",
      choice: { pool: "guest-9", membershipRows: rows },
      want: {
        origin: "daemon",
        command: "membership_ask",
        args: { askId: "a", id: "guest-9", prompt: "q", maxTokens: 512 },
        speaker: "the membership's daemon",
        poolLabel: "guest-9",
      },
    },
  ];
  for (const { name, choice, want } of cases) {
    const route = askRoute(choice, "a", "q");
    for (const key of Object.keys(want)) assert.deepEqual(route[key], want[key], `${name}: ${key}`);
  }
});

test("frames of other asks are ignored and custody words carry a count", () => {
  assert.deepEqual(frameOfAsk({ askId: "a", frame: { x: 1 } }, "a"), { x: 1 });
  assert.equal(frameOfAsk({ askId: "b", frame: {} }, "a"), null);
  assert.equal(frameOfAsk({ askId: "a" }, "a"), null);
  assert.equal(custodySuffix("sealed", 3), " · custody: sealed (3)");
  assert.equal(custodySuffix("sealed", "members"), " · custody: sealed");
  assert.equal(custodySuffix(null, 3), "");
});
