// Every command name the page calls must be in the native command table. The names are
// collected from the page's call sites: a call of invoke (or of the page's wrappers around it,
// call, ask and action) with a literal first argument, a COMMAND constant, and a `command:`
// property of a call description. Built-in shell commands ("area:command") are not in the
// table and are left out.
//
//   node page_command_names.mjs <wendlefax-invoke> <ui folder>
//
// The table comes from `wendlefax-invoke --list`. Exits 1, naming every unknown name, when the
// page calls a name the table lacks, or when too few call sites were found to mean anything.

import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

const [invokeTool, uiRoot] = process.argv.slice(2);
if (!invokeTool || !uiRoot) {
  console.error("usage: node page_command_names.mjs <wendlefax-invoke> <ui folder>");
  process.exit(2);
}

const table = new Map();
for (const line of execFileSync(invokeTool, ["--list"], { encoding: "utf8" }).split("\n")) {
  if (!line) continue;
  const [name, kind] = line.split(" ");
  table.set(name, kind);
}

function* scripts(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* scripts(path);
    else if (entry.name.endsWith(".js") || entry.name.endsWith(".mjs")) yield path;
  }
}

const patterns = [
  /\b(?:invoke|call|ask|action)\(\s*["'`]([A-Za-z0-9_:]+)["'`]/g,
  /\b[A-Z0-9_]*COMMAND[A-Z0-9_]*\s*=\s*["'`]([A-Za-z0-9_:]+)["'`]/g,
  /\bcommand:\s*["'`]([A-Za-z0-9_:]+)["'`]/g,
];

const called = new Map();  // name -> first place it is called
for (const file of scripts(uiRoot)) {
  const text = readFileSync(file, "utf8");
  for (const pattern of patterns) {
    for (const match of text.matchAll(pattern)) {
      const name = match[1];
      if (name.includes(":")) continue;
      const line = text.slice(0, match.index).split("\n").length;
      if (!called.has(name)) called.set(name, `${relative(uiRoot, file)}:${line}`);
    }
  }
}

// Names the page already calls for commands this build does not have yet; each answers
// "Command {name} not found" until its area lands. A name leaves this list when it lands
// (the check fails while it stays listed), so the list can only shrink.
const notYetBuilt = new Map([]);
for (const name of notYetBuilt.keys()) {
  if (table.has(name)) {
    console.error(`${name} is in the table now; take it off the not-yet-built list`);
    process.exitCode = 1;
  }
}

const unknown = [...called].filter(([name]) => !table.has(name) && !notYetBuilt.has(name));
for (const [name, where] of unknown) {
  console.error(`the page calls ${name} (${where}), which the command table lacks`);
}
// The page calls dozens of commands; finding only a handful means the patterns no longer see
// the page's call sites, and the check would pass without checking.
const fewest = 40;
if (called.size < fewest) {
  console.error(`only ${called.size} called names found in ${uiRoot}; expected at least ${fewest}`);
  process.exit(1);
}
if (table.size === 0) {
  console.error("wendlefax-invoke --list printed no commands");
  process.exit(1);
}
if (unknown.length > 0 || process.exitCode === 1) process.exit(1);
console.log(`${called.size} command names the page calls are all in the table of ${table.size}`);
