// The page's module rule. Every module of ui/modules/ lives in the folder of its area, the
// same areas as src/ (common/ holds the helpers every area uses); `<name>-view.js` is a panel's
// view and exports one factory `create<Name>View(deps)` taking a single dependency object; every
// other module is pure logic and words that use no document. The frame's own helpers and the
// few small view helpers named below are the exceptions the page still carries. A module
// imports from its own folder and from the folders its area may use (MAY_IMPORT), nothing else.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { posix } from "node:path";

const MODULES = new URL("../../ui/modules/", import.meta.url);
// Paths under ui/modules/, e.g. "hub/roster.js".
const paths = readdirSync(MODULES, { recursive: true })
  .map((path) => path.split("\\").join("/"))
  .filter((path) => path.endsWith(".js"))
  .sort();
const fileName = (path) => posix.basename(path);
const folderOf = (path) => posix.dirname(path);

// The folders other than its own that each area's modules import from today. common/ imports
// nothing outside itself; a new edge between areas is a decision, made here.
const MAY_IMPORT = {
  common: [],
  frame: ["common", "agent", "hub", "shell"],
  shell: ["common", "agent"],
  agent: ["common", "frame", "hub"],
  hub: ["common", "agent", "memberships"],
  memberships: ["common", "agent", "hub"],
  grants: ["common"],
  social: ["common"],
  vistrel: ["common"],
};

// Modules that touch a document without being a panel's view: the frame (element lookup, text
// writing) and small helpers the views share. Named by file name.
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

// The relative specifiers a module imports or re-exports, static or dynamic.
function importsOf(source) {
  const text = withoutComments(source);
  const forms = [
    /^\s*(?:import|export)\s[^;]*?\sfrom\s*["']([^"']+)["']/gm,
    /^\s*import\s*["']([^"']+)["']/gm,
    /\bimport\(\s*["']([^"']+)["']\s*\)/g,
  ];
  return forms.flatMap((form) => [...text.matchAll(form)].map((match) => match[1]));
}

test("every module sits in the folder of an area, one level down", () => {
  assert.ok(paths.length > 0);
  const misplaced = paths.filter(
    (path) => path.split("/").length !== 2 || !Object.hasOwn(MAY_IMPORT, folderOf(path)),
  );
  assert.deepEqual(misplaced, []);
});

test("a module imports only from its own folder and the folders its area may use", () => {
  const wrong = [];
  for (const path of paths) {
    const folder = folderOf(path);
    const allowed = new Set([folder, ...(MAY_IMPORT[folder] ?? [])]);
    for (const specifier of importsOf(readFileSync(new URL(path, MODULES), "utf8"))) {
      if (!specifier.startsWith(".")) {
        wrong.push(`${path}: ${specifier} (not a relative path)`);
        continue;
      }
      const target = posix.normalize(posix.join(folder, specifier));
      const parts = target.split("/");
      if (parts.length !== 2 || !allowed.has(parts[0])) wrong.push(`${path}: ${specifier}`);
    }
  }
  assert.deepEqual(wrong, []);
});

test("every view exports its one factory, which takes one dependency object", async () => {
  const views = paths.filter((path) => path.endsWith("-view.js"));
  assert.ok(views.length > 0);
  const wrong = [];
  for (const path of views) {
    const module = await import(new URL(path, MODULES));
    const expected = factoryName(fileName(path)).toLowerCase();
    const factories = Object.entries(module).filter(
      ([name, value]) => typeof value === "function" && /^create\w*View$/.test(name),
    );
    const [name, factory] = factories[0] ?? [];
    if (factories.length !== 1 || name.toLowerCase() !== expected || factory.length !== 1) {
      wrong.push(`${path}: ${factories.map(([found]) => found).join(", ") || "no factory"}`);
    }
  }
  assert.deepEqual(wrong, []);
});

test("a module that is not a view uses no document", () => {
  const offending = paths
    .filter((path) => !path.endsWith("-view.js") && !DOCUMENT_HELPERS.has(fileName(path)))
    .filter((path) => DOCUMENT_USE.test(withoutComments(readFileSync(new URL(path, MODULES), "utf8"))));
  assert.deepEqual(offending, []);
});

test("no module is named with the old panel and words suffixes", () => {
  assert.deepEqual(
    paths.filter((path) => /-(?:panel|words)\.js$/.test(path)),
    [],
  );
});

test("no two modules share a file name, whatever their folders", () => {
  const seen = new Map();
  for (const path of paths) {
    const name = fileName(path);
    seen.set(name, [...(seen.get(name) ?? []), path]);
  }
  assert.deepEqual(
    [...seen.values()].filter((found) => found.length > 1),
    [],
  );
});
