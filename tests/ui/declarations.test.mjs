// The page modules' type declarations: the main page's script and the modules below ship a
// `.d.ts` beside them, and every declaration file says what its module exports, no more and
// no less: each value the module exports is declared, each value declared is exported, and a
// function's `length` (its arguments before the first default) lies between the arguments its
// declaration requires and all it names. No page loads a declaration: the main page and the
// modules name none.

import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";

const UI = new URL("../../ui/", import.meta.url);
const MODULES = new URL("modules/", UI);

// The page modules that ship their declarations, by the name each is known by, with the
// files under ui/modules/ that make it (its rules and its view).
const DECLARED_MODULES = {
  agents: ["grants/agents.js", "grants/agents-view.js", "grants/agents-ceiling-view.js"],
  "credits-app-usage": ["hub/credits-app-usage.js"],
  "credits-usage": ["hub/credits-usage.js", "hub/credits-usage-view.js"],
  "depth-navigation": ["common/depth-navigation.js", "frame/depth-navigation-view.js"],
  "home-lifecycle": ["shell/home-lifecycle.js", "shell/home-lifecycle-view.js"],
  "job-groups": ["hub/job-groups.js", "hub/job-groups-view.js"],
  "key-change": ["agent/key-change.js", "agent/key-change-view.js"],
  launcher: ["frame/launcher.js"],
  "legal-card": ["shell/legal-card.js", "shell/legal-card-view.js"],
  "main-action": ["frame/main-action.js"],
  "operator-views": ["hub/operator-views.js", "hub/operator-views-view.js"],
  "pemblo-companion": ["frame/pemblo-companion.js"],
  "plain-words": ["common/decisions.js"],
  "screen-approval": ["grants/screen-approval.js", "grants/screen-approval-view.js", "grants/screen-approval-controller.js"],
  "sealed-removal": ["hub/sealed-removal.js", "hub/sealed-removal-view.js"],
  "sealed-webdav-panel": ["agent/sealed-webdav.js", "agent/sealed-webdav-view.js"],
  "site-key-rows": ["grants/site-key-rows.js"],
  "social-spaces": ["social/social-spaces.js", "social/social-spaces-view.js"],
  "vistrel-file": ["vistrel/vistrel-file.js", "vistrel/vistrel-file-view.js"],
  "vistrel-handoff": ["vistrel/vistrel-handoff.js", "vistrel/vistrel-handoff-view.js"],
  "vistrel-policy": ["vistrel/vistrel-policy.js", "vistrel/vistrel-policy-view.js"],
  "vistrel-policy-recovery": ["vistrel/vistrel-policy-recovery.js", "vistrel/vistrel-policy-recovery-view.js"],
};

// The entries the page's wiring calls by name, and the constants named with them.
const NAMED_EXPORTS = [
  ["shell/legal-card.js", "topLegalLayer", 2],
  ["hub/job-groups-view.js", "wireJobGroups", 1],
  ["agent/key-change-view.js", "wireKeyChange", 1],
  ["agent/sealed-webdav-view.js", "wireSealedWebDav", 1],
  ["agent/key-change.js", "KEY_CHANGE_FORGET_COMMAND", null],
];

const declarationOf = (path) => path.replace(/\.js$/, ".d.ts");

// Every declaration file of the page's scripts, by its path under ui/: the main page's and
// those under modules/, e.g. "modules/hub/job-groups.d.ts".
const declarationFiles = [
  "main.d.ts",
  ...readdirSync(MODULES, { recursive: true })
    .map((path) => path.split("\\").join("/"))
    .filter((path) => path.endsWith(".d.ts"))
    .map((path) => `modules/${path}`),
].sort();

function withoutComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\/\/[^\n]*/g, "");
}

// The index just past the bracket that closes the one at `open`.
function closing(text, open) {
  const pairs = { "(": ")", "[": "]", "{": "}", "<": ">" };
  const stack = [];
  for (let at = open; at < text.length; at += 1) {
    const ch = text[at];
    if (ch === '"' || ch === "'" || ch === "`") {
      at = text.indexOf(ch, at + 1);
      continue;
    }
    if (ch === "=" && text[at + 1] === ">") {
      at += 1;
      continue;
    }
    if (pairs[ch]) stack.push(pairs[ch]);
    else if (ch === stack.at(-1)) {
      stack.pop();
      if (stack.length === 0) return at + 1;
    }
  }
  throw new Error(`unbalanced bracket at ${open}`);
}

// The parameters of a parameter list's text, split at its top-level commas.
function parameters(list) {
  const found = [];
  let start = 0;
  for (let at = 0; at < list.length; at += 1) {
    const ch = list[at];
    if ("([{<".includes(ch)) {
      at = closing(list, at) - 1;
    } else if (ch === '"' || ch === "'") {
      at = list.indexOf(ch, at + 1);
    } else if (ch === ",") {
      found.push(list.slice(start, at));
      start = at + 1;
    }
  }
  found.push(list.slice(start));
  return found.map((parameter) => parameter.trim()).filter((parameter) => parameter !== "");
}

// The arguments a parameter list requires (those before the first optional or rest one) and
// all it names but a rest.
function arity(list) {
  let required = 0;
  let optional = false;
  let all = 0;
  for (const parameter of parameters(list)) {
    if (parameter.startsWith("...")) break;
    const head = parameter.startsWith("{") || parameter.startsWith("[")
      ? parameter.slice(closing(parameter, 0))
      : parameter;
    if (/^\s*[\w$]*\s*\?/.test(head)) optional = true;
    if (!optional) required += 1;
    all += 1;
  }
  return { required, all };
}

// The values a declaration file declares: name → the arity of a function ({ required, all }),
// or null for any other value. Types and interfaces have no value and are left out.
export function declaredValues(text) {
  const source = withoutComments(text);
  const values = new Map();
  const head = /^export\s+(?:declare\s+)?(?:async\s+)?(function|const|let|var|class|enum|namespace|interface|type)\s+([\w$]+)/gm;
  for (const match of source.matchAll(head)) {
    const [, kind, name] = match;
    if (kind === "interface" || kind === "type") continue;
    if (kind !== "function") {
      values.set(name, null);
      continue;
    }
    let at = match.index + match[0].length;
    while (/\s/.test(source[at])) at += 1;
    if (source[at] === "<") at = closing(source, at);
    assert.equal(source[at], "(", `${name}: no parameter list`);
    const found = arity(source.slice(at + 1, closing(source, at) - 1));
    // Overloads: the module's function answers to every form.
    const known = values.get(name);
    values.set(name, known ? { required: Math.min(known.required, found.required), all: Math.max(known.all, found.all) } : found);
  }
  for (const match of source.matchAll(/^export\s+(?:declare\s+)?\{([^}]*)\}/gm)) {
    for (const item of match[1].split(",")) {
      const name = item.trim().split(/\s+as\s+/).at(-1);
      if (name && !name.startsWith("type ")) values.set(name, null);
    }
  }
  return values;
}

test("the reading of a declaration counts the arguments a function requires and names", () => {
  const text = [
    "// export function commented(a: string): void;",
    "export declare function none(): void;",
    "export function two(a: string, b: { c: (d: number, e: string) => void }): void;",
    "export function optional(a: string, b?: number, c?: string): void;",
    "export function rest(a: string, ...more: string[]): void;",
    "export function destructured({ a, b }: { a: string; b?: number }, { c }?: { c: string }): void;",
    "export function generic<T extends Map<string, number>>(value: T, pick: (v: T) => [T, T]): T;",
    "export const WORDS: Readonly<{ a: \"x, y\"; b: string }>;",
    "export interface Shape { a: string }",
    "export type Invoke = (command: string) => Promise<unknown>;",
    "export { here, there as elsewhere };",
  ].join("\n");
  assert.deepEqual(
    Object.fromEntries(declaredValues(text)),
    {
      none: { required: 0, all: 0 },
      two: { required: 2, all: 2 },
      optional: { required: 1, all: 3 },
      rest: { required: 1, all: 1 },
      destructured: { required: 1, all: 2 },
      generic: { required: 2, all: 2 },
      WORDS: null,
      here: null,
      elsewhere: null,
    },
  );
});

test("each page module ships its declarations beside every file that makes it", () => {
  const missing = Object.values(DECLARED_MODULES)
    .flat()
    .filter((path) => !existsSync(new URL(path, MODULES)) || !existsSync(new URL(declarationOf(path), MODULES)));
  assert.deepEqual(missing, []);
  // And no declaration stands without its module.
  assert.deepEqual(
    declarationFiles.filter((path) => !existsSync(new URL(path.replace(/\.d\.ts$/, ".js"), UI))),
    [],
  );
});

test("every declaration file declares exactly what its module exports, with the same arity", async () => {
  assert.ok(declarationFiles.length >= Object.values(DECLARED_MODULES).flat().length);
  const wrong = [];
  for (const path of declarationFiles) {
    const modulePath = path.replace(/\.d\.ts$/, ".js");
    const declared = declaredValues(readFileSync(new URL(path, UI), "utf8"));
    const exported = await import(new URL(modulePath, UI));
    for (const [name, value] of Object.entries(exported)) {
      if (!declared.has(name)) {
        wrong.push(`${modulePath}: ${name} is exported but not declared`);
        continue;
      }
      const form = declared.get(name);
      if (form === null) continue;
      if (typeof value !== "function") wrong.push(`${modulePath}: ${name} is declared a function`);
      else if (value.length < form.required || value.length > form.all) {
        wrong.push(`${modulePath}: ${name} takes ${value.length}, declared ${form.required} to ${form.all}`);
      }
    }
    for (const name of declared.keys()) {
      if (!Object.hasOwn(exported, name)) wrong.push(`${path}: ${name} is declared but not exported`);
    }
  }
  assert.deepEqual(wrong, []);
});

test("the page's wiring finds its entries under their names", async () => {
  for (const [path, name, arity] of NAMED_EXPORTS) {
    const exported = await import(new URL(path, MODULES));
    assert.ok(Object.hasOwn(exported, name), `${path} exports ${name}`);
    if (arity !== null) assert.equal(exported[name].length, arity, name);
    assert.ok(declaredValues(readFileSync(new URL(declarationOf(path), MODULES), "utf8")).has(name), name);
  }
  const keyChange = await import(new URL("agent/key-change.js", MODULES));
  assert.equal(keyChange.KEY_CHANGE_FORGET_COMMAND, "control_sealed_pins_forget");
  const main = readFileSync(new URL("main.js", UI), "utf8");
  for (const name of ["wireJobGroups", "wireKeyChange", "wireSealedWebDav"]) {
    assert.match(main, new RegExp(`\\b${name}\\(invoke\\b`), `the main page calls ${name}`);
  }
});

test("no page loads a declaration", () => {
  const scripts = readdirSync(UI, { recursive: true })
    .map((path) => path.split("\\").join("/"))
    .filter((path) => /\.(?:js|html)$/.test(path) && !path.startsWith("vistrel/"));
  assert.ok(scripts.includes("index.html") && scripts.includes("main.js"));
  const naming = scripts.filter((path) => /\.d\.ts\b/.test(withoutComments(readFileSync(new URL(path, UI), "utf8"))));
  assert.deepEqual(naming, []);
});
