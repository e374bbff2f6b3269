// The page's module rule: `modules/<name>-view.js` is a panel's view and exports one factory
// `create<Name>View(deps)` taking a single dependency object; every other module is pure logic
// and words that use no document. The frame's own helpers and the few small view helpers
// named below are the exceptions the page still carries.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";

const MODULES = new URL("../../ui/modules/", import.meta.url);
const names = readdirSync(MODULES).filter((name) => name.endsWith(".js"));

// Modules that touch a document without being a panel's view: the frame (element lookup, text
// writing) and small helpers the views share.
const DOCUMENT_HELPERS = new Set([
  "frame.js",
  "empty-rows.js",
  "launcher.js",
  "main-action.js",
  "pemblo-companion.js",
  "view-dom.js",
  "stopping.js",
  "theme.js",
]);

const DOCUMENT_USE =
  /\b(?:createElement|addEventListener|getElementById|querySelector(?:All)?|classList|replaceChildren|appendChild)\b|\.(?:hidden|textContent|inert)\s*=[^=]/;

function withoutComments(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
}

function factoryName(file) {
  const words = file.replace(/-view\.js$/, "").split("-");
  return `create${words.map((word) => word[0].toUpperCase() + word.slice(1)).join("")}View`;
}

test("every view exports its one factory, which takes one dependency object", async () => {
  const views = names.filter((name) => name.endsWith("-view.js"));
  assert.ok(views.length > 0);
  const wrong = [];
  for (const file of views) {
    const module = await import(new URL(file, MODULES));
    const expected = factoryName(file).toLowerCase();
    const factories = Object.entries(module).filter(
      ([name, value]) => typeof value === "function" && /^create\w*View$/.test(name),
    );
    const [name, factory] = factories[0] ?? [];
    if (factories.length !== 1 || name.toLowerCase() !== expected || factory.length !== 1) {
      wrong.push(`${file}: ${factories.map(([found]) => found).join(", ") || "no factory"}`);
    }
  }
  assert.deepEqual(wrong, []);
});

test("a module that is not a view uses no document", () => {
  const offending = names
    .filter((name) => !name.endsWith("-view.js") && !DOCUMENT_HELPERS.has(name))
    .filter((name) => DOCUMENT_USE.test(withoutComments(readFileSync(new URL(name, MODULES), "utf8"))));
  assert.deepEqual(offending, []);
});

test("no module is named with the old panel and words suffixes", () => {
  assert.deepEqual(
    names.filter((name) => /-(?:panel|words)\.js$/.test(name)),
    [],
  );
});
