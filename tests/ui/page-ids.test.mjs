// Every element the page script and its modules look up is in the markup: the id tables the
// panels export, and every literal id passed to element(), setText(), getElementById() or a
// page helper. A markup that lacked one would throw "missing element" at its first use.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";

import { parseDocument } from "./support/mini-dom.mjs";

const UI = new URL("../../ui/", import.meta.url);
const doc = parseDocument(readFileSync(new URL("index.html", UI), "utf8"));
const markupIds = new Set(doc.idCounts().keys());

const scripts = [
  "main.js",
  ...readdirSync(new URL("modules/", UI), { recursive: true })
    .filter((path) => path.endsWith(".js"))
    .sort()
    .map((path) => `modules/${path}`),
];

// Ids that belong to panels the page reaches only when they exist (optional lookups).
const OPTIONAL = new Set(["first-run-panel", "first-run-join-code", "nearby-card", "add-device"]);

test("every exported id table names elements of the markup", async () => {
  const missing = [];
  for (const script of scripts) {
    const module = await import(new URL(script, UI));
    for (const [name, value] of Object.entries(module)) {
      if (!/_IDS?$/.test(name) || typeof value !== "object") continue;
      for (const id of Object.values(value)) {
        if (!markupIds.has(id) && !OPTIONAL.has(id)) missing.push(`${script} ${name}: ${id}`);
      }
    }
  }
  assert.deepEqual(missing, []);
});

test("every literal id the scripts look up is in the markup", () => {
  const lookup = /(?:element|setText|getElementById|setMeter|reportOutcome)\(\s*"([a-z0-9-]+)"/g;
  const missing = [];
  for (const script of scripts) {
    const source = readFileSync(new URL(script, UI), "utf8");
    for (const match of source.matchAll(lookup)) {
      if (!markupIds.has(match[1])) missing.push(`${script}: ${match[1]}`);
    }
    for (const match of source.matchAll(/_ID = "([a-z0-9-]+)"/g)) {
      if (!markupIds.has(match[1]) && !OPTIONAL.has(match[1])) missing.push(`${script}: ${match[1]}`);
    }
  }
  assert.deepEqual(missing, []);
});

test("every strings key the markup names is in the strings table", async () => {
  const { PLAIN_WORDS } = await import(new URL("modules/common/strings.js", UI));
  const keys = [
    ...doc.querySelectorAll("[data-string]").map((node) => node.getAttribute("data-string")),
    ...doc
      .querySelectorAll("[data-string-placeholder]")
      .map((node) => node.getAttribute("data-string-placeholder")),
  ];
  assert.ok(keys.length > 0);
  assert.deepEqual(keys.filter((key) => !Object.hasOwn(PLAIN_WORDS, key)), []);
});

test("the markup carries no inline script, no style attribute and no style element", () => {
  assert.equal(doc.querySelectorAll("style").length, 0);
  assert.deepEqual(
    doc.querySelectorAll("*").filter((node) => node.hasAttribute("style")).map((node) => node.tagName),
    [],
  );
  for (const script of doc.querySelectorAll("script")) {
    assert.ok(script.getAttribute("src"), "every script is a file");
    assert.equal(script.textContent.trim(), "");
  }
});

test("every picture and font the page names is carried", () => {
  const named = [
    ...doc.querySelectorAll("img").map((node) => node.getAttribute("src")),
    ...[...readFileSync(new URL("tokens.css", UI), "utf8").matchAll(/url\("([^"]+)"\)/g)].map(
      (match) => match[1],
    ),
  ];
  assert.ok(named.length > 17);
  for (const path of named) assert.doesNotThrow(() => readFileSync(new URL(path, UI)), path);
});
