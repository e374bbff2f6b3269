// The Social section's logic: the requests, the words for every answer of social_open, the
// shortcut form's rules in order, removal with its focus, and one ask at a time.

import assert from "node:assert/strict";
import test from "node:test";

import {
  addShortcut,
  canonicalUuid,
  createOneAsk,
  entryRequest,
  parseSpaceLink,
  removeShortcut,
  SOCIAL_CONTROLS_HIDDEN,
  SOCIAL_SHORTCUTS_MAX,
  SOCIAL_WORDS,
  socialOpenWords,
  spaceRequest,
} from "../../../ui/modules/social/social-spaces.js";

const SPACE = "3f2a9c1e-7b4d-4e8a-9f6c-1d2e3f4a5b6c";
const ROOM = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

test("the controls stay hidden in this build and the requests name only a target", () => {
  assert.equal(SOCIAL_CONTROLS_HIDDEN, true);
  assert.deepEqual(entryRequest(), { request: { schemaVersion: 1, target: { kind: "entry" } } });
  assert.deepEqual(spaceRequest(SPACE), {
    request: { schemaVersion: 1, target: { kind: "space", spaceId: SPACE } },
  });
});

test("the words for each answer never show an address or a code", () => {
  const cases = [
    [{ schemaVersion: 1, status: "opened", reason: "social_open_started" }, SOCIAL_WORDS.opened],
    [{ schemaVersion: 1, status: "refused", reason: "social_open_space_invalid" }, SOCIAL_WORDS.refused],
    [{ schemaVersion: 1, status: "unavailable", reason: "social_open_browser_unavailable" }, SOCIAL_WORDS.browser],
    [{ schemaVersion: 1, status: "unavailable", reason: "social_origin_unset" }, SOCIAL_WORDS.notSetUp],
    [{ schemaVersion: 1, status: "unavailable", reason: "social_origin_invalid" }, SOCIAL_WORDS.notSetUp],
    [{ schemaVersion: 1, status: "weird" }, SOCIAL_WORDS.noAnswer],
    [{ schemaVersion: 2, status: "opened" }, SOCIAL_WORDS.noAnswer],
    [{ status: "opened" }, SOCIAL_WORDS.noAnswer],
    [[], SOCIAL_WORDS.noAnswer],
    ["opened", SOCIAL_WORDS.noAnswer],
    [undefined, SOCIAL_WORDS.noAnswer],
  ];
  for (const [answer, words] of cases) assert.equal(socialOpenWords(answer), words, JSON.stringify(answer));
});

test("canonical identifiers and social links", () => {
  assert.ok(canonicalUuid(SPACE));
  for (const bad of [SPACE.toUpperCase(), `{${SPACE}}`, "00000000-0000-0000-0000-000000000000", SPACE.slice(1)]) {
    assert.equal(canonicalUuid(bad), false, bad);
  }
  assert.deepEqual(parseSpaceLink(SPACE), { spaceId: SPACE, room: false });
  assert.deepEqual(parseSpaceLink(`https://any.host:8443/social/join#space=${SPACE}`), { spaceId: SPACE, room: false });
  assert.deepEqual(parseSpaceLink(`https://[::1]/social/join#space=${SPACE}&room=${ROOM}`), { spaceId: SPACE, room: true });
  for (const bad of [
    `http://host/social/join#space=${SPACE}`,
    `https://host/social/join?space=${SPACE}`,
    `https://ho st/social/join#space=${SPACE}`,
    `https://host/social/join#space=${SPACE}&room=nope`,
    `https://host/other#space=${SPACE}`,
  ]) {
    assert.equal(parseSpaceLink(bad), null, bad);
  }
});

test("adding a shortcut checks the link, then the name, then the list, in that order", () => {
  const cases = [
    ["  https://host/social/join#invite=abc  ", "Team", SOCIAL_WORDS.invitation, true],
    [`zelph_token ${SPACE}`, "", SOCIAL_WORDS.invitation, true],
    ["not a link", "", SOCIAL_WORDS.pasteLink, false],
    [SPACE, "   ", SOCIAL_WORDS.nameFirst, false],
    [SPACE, "x".repeat(61), SOCIAL_WORDS.badName, false],
    [SPACE, "Team\u200bRoom", SOCIAL_WORDS.badName, false],
    [SPACE, "Tab\there", SOCIAL_WORDS.badName, false],
  ];
  for (const [link, name, words, clearLink] of cases) {
    const result = addShortcut([], link, name);
    assert.equal(result.words, words, link);
    assert.equal(result.clearLink, clearLink, link);
    assert.deepEqual(result.shortcuts, []);
  }
  const emoji = "😀".repeat(60);
  const added = addShortcut([], ` ${SPACE} `, ` ${emoji} `);
  assert.equal(added.words, SOCIAL_WORDS.added);
  assert.equal(added.clearBoth, true);
  assert.deepEqual(added.shortcuts, [{ spaceId: SPACE, name: emoji }]);
  assert.equal(addShortcut(added.shortcuts, `https://h/social/join#space=${SPACE}`, "Again").words, SOCIAL_WORDS.duplicate);

  const room = addShortcut([], `https://h/social/join#space=${SPACE}&room=${ROOM}`, "Room link");
  assert.equal(room.words, SOCIAL_WORDS.addedRoom);
  assert.deepEqual(room.shortcuts, [{ spaceId: SPACE, name: "Room link" }]);

  const full = Array.from({ length: SOCIAL_SHORTCUTS_MAX }, (_, i) => ({
    spaceId: `3f2a9c1e-7b4d-4e8a-9f6c-${String(i).padStart(12, "0")}`,
    name: `s${i}`,
  }));
  assert.equal(addShortcut(full, SPACE, "one more").words, SOCIAL_WORDS.full);
});

test("removing moves the focus to the row in its place, else the one before, else the field", () => {
  const list = [{ spaceId: "a", name: "A" }, { spaceId: "b", name: "B" }, { spaceId: "c", name: "C" }];
  assert.deepEqual(removeShortcut(list, 1), { shortcuts: [list[0], list[2]], focus: 1, words: SOCIAL_WORDS.removed });
  assert.equal(removeShortcut(list, 2).focus, 1);
  assert.equal(removeShortcut([list[0]], 0).focus, null);
});

test("one ask at a time: a press while one is out changes nothing", async () => {
  const oneAsk = createOneAsk();
  let release;
  let asks = 0;
  const first = oneAsk.run(() => {
    asks += 1;
    return new Promise((resolve) => {
      release = resolve;
    });
  });
  assert.equal(oneAsk.busy(), true);
  assert.equal(await oneAsk.run(() => {
    asks += 1;
  }), null);
  release("done");
  assert.equal(await first, "done");
  assert.equal(asks, 1);
  assert.equal(oneAsk.busy(), false);
});
