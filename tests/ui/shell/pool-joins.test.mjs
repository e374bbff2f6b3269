// The words of the guest join, the join card and pool creation.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  createdOutcome,
  guestJoinedWords,
  isSixDigits,
  joinedWords,
  joiningWords,
  joinRefusalWords,
} from "../../../ui/modules/shell/pool-joins.js";
import { startOnMarkup } from "../support/page-harness.mjs";

test("a guest join names the label, the device word and the admission", () => {
  assert.equal(
    guestJoinedWords({ label: "Ada's pool", deviceWord: "5ad1e7c4", admission: "pending-administrator-admission" }),
    "joined Ada's pool — your device word is 5ad1e7c4: read it to the host; nothing runs until they tap Admit. Contribute and Use stay off until you turn them on.",
  );
  assert.equal(
    guestJoinedWords({ deviceWord: null, admission: "admitted" }),
    "joined a friend's pool — your device word is ?: admitted. Contribute and Use stay off until you turn them on.",
  );
  assert.equal(
    guestJoinedWords({}),
    "joined a friend's pool — your device word is ?: . Contribute and Use stay off until you turn them on.",
  );
});

test("six digits are six ASCII digits after trimming, nothing else", () => {
  const rows = [[" 123456\n", true], ["12345", false], ["1234567", false], ["12345a", false], ["١٢٣٤٥٦", false]];
  for (const [code, six] of rows) {
    assert.equal(isSixDigits(code), six, code);
    assert.equal(joiningWords(code).includes("looking on this network"), six, code);
  }
});

test("a join's outcome is worded from its status, with the referral note", () => {
  const joined = { status: "joined", nodeId: "3f6c2a10-7b4e", poolId: "6d1f4b2e-8a3c", controlPlaneUrl: "https://h", appConfigWritten: true };
  assert.equal(
    joinedWords(joined),
    "joined — this device is node 3f6c2a10… in pool 6d1f4b2e… at https://h; admission verified; the credential is in a file under your Wendlefax folder that only your account can read; the app remembers the hub",
  );
  assert.ok(joinedWords({ ...joined, referralTokenPresented: true, referralBound: true }).endsWith("and your own claim"));
  assert.ok(joinedWords({ ...joined, referralTokenPresented: true, referralBound: false }).endsWith("the join itself is unchanged"));
  assert.equal(joinedWords({ ...joined, referralBound: true }), joinedWords(joined), "no note unless presented");
  assert.equal(
    joinedWords({ status: "pending-administrator-admission", nodeId: "abcdefghij" }),
    "enrolled as node abcdefgh… — this pool does not auto-admit; an operator must admit the device before it can work",
  );
  assert.equal(joinedWords({ status: "expired" }), "join ended: expired");
  assert.equal(joinedWords([1]), "join ended: ?");
  assert.ok(joinedWords({ status: "joined" }).startsWith("joined — this device is node … in pool … at ?;"));
});

test("a creation is done only with the pool and the daemon's activation both reported", () => {
  assert.deepEqual(createdOutcome({ poolCreated: false }), { words: "the ceremony returned no pool-created receipt", done: false });
  const created = createdOutcome({ poolCreated: true, activated: true, record: { controlPlaneUrl: "https://127.0.0.1:9443" } });
  assert.equal(created.done, true);
  assert.ok(created.words.startsWith("created — this machine is the hub at https://127.0.0.1:9443; the daemon is activated."));
  const half = createdOutcome({ poolCreated: true, activated: false, record: { isHub: false } });
  assert.equal(half.done, false);
  assert.ok(half.words.includes("at ?; the daemon's activation reported no receipt."));
});

test("a refused join reads the agent's words without its error form", () => {
  const cases = [
    [
      'join was refused: Error: "the hub refused this code: it was spent or never minted"\n',
      "join was refused: the hub refused this code: it was spent or never minted",
    ],
    ['join was refused: Error: "the code \\"abc\\" is unknown"', 'join was refused: the code "abc" is unknown'],
    ["join was refused: bad code [join code]\n", "join was refused: bad code [join code]"],
    ['join was refused: Error: "', 'join was refused: Error: "'],
    ["the nearby join was refused: those are not six digits", "the nearby join was refused: those are not six digits"],
    ['pool_ceremony_busy: Error: "x"', 'pool_ceremony_busy: Error: "x"'],
  ];
  for (const [refusal, words] of cases) assert.equal(joinRefusalWords(refusal), words, refusal);
});

test("the join card shows a refused join in the agent's words, never an error form", async () => {
  const page = startOnMarkup({
    join_pool: new Error('join was refused: Error: "the hub refused this code: it was spent or never minted"\n'),
  });
  await page.started.settled;
  page.byId("join-code").value = "zelph-join-v1.e30";
  await page.press("join-button");
  assert.equal(page.named("join_pool").length, 1);
  assert.equal(page.text("join-outcome"), "join was refused: the hub refused this code: it was spent or never minted");
});
