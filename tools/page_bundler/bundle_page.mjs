// The page's bundling: the start module with every module it imports joined into one script,
// and each module it loads later through import() joined, with what that module imports, into
// a chunk of its own named after it in chunks/ beside the script. The first script imports
// nothing more at start; a chunk carries its own copy of the small helpers it shares with the
// first script (they hold no state), so opening a section fetches exactly one file.
//
// Each script gets a source map beside it, under its own name and ".map", and ends with the
// reference to it. A map names its sources by where the page carries them (the modules of the
// page root, relative to the script), and carries none of their text.
//
//   node bundle_page.mjs <start module> <script out>
//
// Problems are printed as esbuild formats them ("[WARNING]", "[ERROR]"); an error ends the run
// with status 1. bundle_page.cmake runs this and decides what a warning means.

import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { build, formatMessages } from "esbuild";

const [entry, out] = process.argv.slice(2);
if (!entry || !out) {
  console.error("usage: node bundle_page.mjs <start module> <script out>");
  process.exit(2);
}
const chunks = path.join(path.dirname(out), "chunks");
// The page root: the start module's folder, carried at the root of the page.
const pageRoot = path.dirname(path.resolve(entry));
const outRoot = path.dirname(path.resolve(out));

// The modules loaded later: their resolved path and the chunk file each becomes.
const late = new Map();
const built = new Set();

// Keeps every import() of a module as an import of its chunk, and notes the module.
function lateModules(fromChunk) {
  return {
    name: "late-modules",
    setup(b) {
      b.onResolve({ filter: /.*/ }, async (args) => {
        if (args.kind !== "dynamic-import") return undefined;
        const found = await b.resolve(args.path, { kind: "import-statement", resolveDir: args.resolveDir });
        if (found.errors.length > 0) return { errors: found.errors };
        const name = path.basename(found.path);
        for (const [other, taken] of late) {
          if (taken === name && other !== found.path) {
            return { errors: [{ text: `two modules loaded later are both named ${name}: ${other} and ${found.path}` }] };
          }
        }
        late.set(found.path, name);
        return { path: fromChunk ? `./${name}` : `./chunks/${name}`, external: true };
      });
    },
  };
}

// A script's map with its sources named from where the script is carried: the output folder
// stands for the page root, so a source under the page root is named by its carried path
// relative to the script. The sources' text stays out.
function carriedMap(text, script) {
  const map = JSON.parse(text);
  const outDir = path.dirname(script);
  const carriedDir = path.join(pageRoot, path.relative(outRoot, outDir));
  map.sources = map.sources.map((source) =>
    path.relative(carriedDir, path.resolve(outDir, source)).split(path.sep).join("/"),
  );
  delete map.sourcesContent;
  return JSON.stringify(map);
}

async function bundle(from, to, fromChunk) {
  const result = await build({
    entryPoints: [from],
    outfile: to,
    bundle: true,
    format: "esm",
    charset: "utf8",
    logLevel: "silent",
    sourcemap: "linked",
    sourcesContent: false,
    write: false,
    plugins: [lateModules(fromChunk)],
  });
  const script = path.resolve(to);
  await mkdir(path.dirname(script), { recursive: true });
  for (const file of result.outputFiles) {
    const contents = file.path === `${script}.map` ? carriedMap(file.text, script) : file.contents;
    await writeFile(file.path, contents);
  }
  return result.warnings;
}

async function show(messages, kind) {
  if (messages.length === 0) return;
  for (const text of await formatMessages(messages, { kind, color: false })) process.stderr.write(text);
}

try {
  const warnings = await bundle(entry, out, false);
  for (let next = [...late.keys()].find((p) => !built.has(p)); next; next = [...late.keys()].find((p) => !built.has(p))) {
    built.add(next);
    warnings.push(...(await bundle(next, path.join(chunks, late.get(next)), true)));
  }
  await show(warnings, "warning");
} catch (failure) {
  await show(failure.warnings ?? [], "warning");
  if (failure.errors) await show(failure.errors, "error");
  else console.error(`[ERROR] ${failure.message ?? failure}`);
  process.exit(1);
}
