// The operator-view words: recognising the refusal, naming the machine that started the pool,
// the three sentences and the join code panel's words.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  ADD_DEVICE_LINE,
  actElsewhere,
  copyWords,
  glanceElsewhere,
  hubMachineName,
  mintRefusedWords,
  mintedCode,
  mintedWords,
  poolActWords,
  poolViewWords,
  viewElsewhere,
  viewsElsewhere,
} from "../../../ui/modules/hub/operator-views.js";
import { viewsElsewhere as probesViewsElsewhere } from "../../../ui/modules/agent/probes.js";
import { hubMachineName as rosterHubMachineName } from "../../../ui/modules/hub/roster.js";

const REFUSAL =
  "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential";

test("viewsElsewhere: the code and a colon at the start, as text or an error's message", () => {
  const cases = [
    [REFUSAL, true],
    [new Error(REFUSAL), true],
    ["operator_views_elsewhere:", true],
    ["operator_views_elsewhere", false],
    ["operator_views_elsewhere ", false],
    [` ${REFUSAL}`, false],
    [`hub: ${REFUSAL}`, false],
    [42, false],
    [null, false],
    [undefined, false],
  ];
  for (const [error, expected] of cases) assert.equal(viewsElsewhere(error), expected, String(error));
  // One recogniser for the whole page.
  assert.equal(probesViewsElsewhere, viewsElsewhere);
  assert.equal(rosterHubMachineName, hubMachineName);
});

test("hubMachineName: a host name, without .local; never loopback, numeric or other schemes", () => {
  const cases = [
    ["https://studio.local:7443/", "studio"],
    ["https://STUDIO.LOCAL./", "studio"],
    ["http://studio.local", "studio"],
    ["https://hub.example.org/pool/", "hub.example.org"],
    ["https://a/", "a"],
    ["https://localhost:7443/", null],
    ["https://127.0.0.1:7443/", null],
    ["https://192.168.1.20/", null],
    ["https://[::1]:7443/", null],
    ["ftp://studio.local/", null],
    ["https://.local/", null],
    ["", null],
    [42, null],
    [`https://${"a".repeat(2040)}.io/`, null],
    ["not a url", null],
  ];
  for (const [url, expected] of cases) assert.equal(hubMachineName(url), expected, String(url));
  const long = `https://h${"a".repeat(2049 - "https://h".length)}`;
  assert.equal(long.length, 2049);
  assert.equal(hubMachineName(long), null);
});

test("the three sentences name the machine when the page can", () => {
  assert.equal(
    viewElsewhere(null),
    "This view lives on the machine that started your pool. Open Wendlefax there to see it.",
  );
  assert.equal(
    actElsewhere("studio"),
    "This is done on studio, the machine that started your pool. Open Wendlefax there to do it.",
  );
  assert.equal(
    glanceElsewhere(null),
    "The pool-wide numbers live on the machine that started your pool; this device shows its own.",
  );
  assert.equal(
    glanceElsewhere("studio"),
    "The pool-wide numbers live on studio, the machine that started your pool; this device shows its own.",
  );
});

test("poolViewWords and poolActWords fall back to the caller's words", () => {
  assert.equal(poolViewWords(REFUSAL, "roster: down", "studio"), viewElsewhere("studio"));
  assert.equal(poolViewWords("hub down", "roster: down", "studio"), "roster: down");
  assert.equal(poolActWords(new Error(REFUSAL), "x", null), actElsewhere(null));
  assert.equal(poolActWords("other", "x", null), "x");
});

test("the mint panel's words", () => {
  assert.equal(
    mintRefusedWords(REFUSAL, hubMachineName("https://10.0.0.2:7443/")),
    "This is done on the machine that started your pool. Open Wendlefax there to do it.",
  );
  assert.equal(mintRefusedWords(new Error("a join code lives 60 through 3600 seconds"), null),
    "a join code lives 60 through 3600 seconds");
  assert.equal(
    mintedWords({ expiresAt: "2026-12-17T15:15:00Z" }),
    "minted — single use, expires 2026-12-17T15:15:00Z; paste it on the joining device's This device card. It is shown once and never logged.",
  );
  assert.match(mintedWords({}), /expires \?;/);
  assert.equal(mintedCode({ joinCode: "zelph-join-v1.abc" }), "zelph-join-v1.abc");
  assert.equal(mintedCode({}), "");
  assert.equal(copyWords("Mac"), "selected — copy with ⌘C and paste it on the joining device");
  assert.equal(copyWords("PC"), "selected — copy with Ctrl+C and paste it on the joining device");
  assert.match(ADD_DEVICE_LINE, /^to add a device: /);
});
