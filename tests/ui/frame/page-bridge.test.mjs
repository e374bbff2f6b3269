// The bridge script the shell installs in every page (src/web/page_bridge.js), run in a fresh
// script context with a stand-in for WebKit's script message channel.

import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const BRIDGE_SOURCE = readFileSync(
  new URL("../../../src/web/page_bridge.js", import.meta.url),
  "utf8",
);

// A page with the bridge installed. `answer(message)` stands in for the native side: it gets
// each posted message and gives what the reply promise resolves with (the envelope text).
function pageWithBridge(answer, { channel = true } = {}) {
  const posted = [];
  const errors = [];
  const page = {
    console: { error: (error) => errors.push(error) },
  };
  if (channel) {
    page.webkit = {
      messageHandlers: {
        wendlefax: {
          postMessage(message) {
            posted.push(message);
            return answer(message);
          },
        },
      },
    };
  }
  const context = vm.createContext(page);
  vm.runInContext(BRIDGE_SOURCE, context);
  return {
    context,
    posted,
    errors,
    run: (code) => vm.runInContext(code, context),
    bridge: vm.runInContext("globalThis.wendlefaxBridge", context),
  };
}

// Values made in the page's script context, as plain values of this one.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

const ok = (value) => Promise.resolve(JSON.stringify({ ok: value }));
const refused = (text) => Promise.resolve(JSON.stringify({ error: text }));

test("invoke resolves with the answer and posts the command with its arguments", async () => {
  const page = pageWithBridge((message) => ok({ echoed: message.command }));
  assert.deepEqual(plain(await page.bridge.invoke("app_context")), { echoed: "app_context" });
  await page.bridge.invoke("control_policy_write", { enabled: true });
  assert.equal(page.posted[0].command, "app_context");
  assert.deepEqual(plain(page.posted[0].args), {}, "no arguments travel as an empty object");
  assert.deepEqual(plain(page.posted[1].args), { enabled: true });
});

test("a refusal rejects with the command's error string itself", async () => {
  const page = pageWithBridge(() => refused("stop_busy: a stop is already running"));
  await assert.rejects(page.bridge.invoke("control_shutdown"), (error) => {
    assert.equal(error, "stop_busy: a stop is already running");
    return true;
  });
});

test("answers of null, false and nothing distinguish from refusals", async () => {
  for (const value of [null, false, 0, "", []]) {
    const page = pageWithBridge(() => ok(value));
    assert.deepEqual(plain(await page.bridge.invoke("x_command_name")), value);
  }
});

test("a bytes payload travels as a copy of exactly the viewed bytes", async () => {
  const page = pageWithBridge(() => ok(null));
  page.run(`
    const whole = new Uint8Array([9, 1, 2, 3, 9]);
    globalThis.done = wendlefaxBridge.invoke("seal_put_bytes", whole.subarray(1, 4));
    globalThis.whole = whole;
  `);
  await page.run("globalThis.done");
  const sent = page.posted[0].args;
  assert.equal(sent.constructor.name, "Uint8Array");
  assert.deepEqual([...sent], [1, 2, 3]);
  assert.notEqual(sent.buffer, page.run("whole.buffer"), "the page's buffer is not handed over");
  page.run(`
    globalThis.done2 = wendlefaxBridge.invoke("seal_put_bytes", new Uint8Array([7]).buffer);
  `);
  await page.run("globalThis.done2");
  assert.deepEqual([...page.posted[1].args], [7]);
});

test("broken answers and failing posts reject instead of resolving", async () => {
  const notJson = pageWithBridge(() => Promise.resolve("<html>"));
  await assert.rejects(notJson.bridge.invoke("app_context"), (e) => {
    assert.equal(e, "the shell answered something that is not JSON");
    return true;
  });
  const empty = pageWithBridge(() => Promise.resolve("{}"));
  await assert.rejects(empty.bridge.invoke("app_context"), (e) => {
    assert.equal(e, "the shell answered without a value");
    return true;
  });
  const throwing = pageWithBridge(() => {
    throw new Error("DataCloneError: the value could not be cloned");
  });
  await assert.rejects(throwing.bridge.invoke("app_context", {}), (e) => {
    assert.equal(e, "DataCloneError: the value could not be cloned");
    return true;
  });
  const gone = pageWithBridge(() => Promise.reject(new Error("the view went away")));
  await assert.rejects(gone.bridge.invoke("app_context"));
});

test("without the shell's channel every call rejects at once", async () => {
  const page = pageWithBridge(null, { channel: false });
  await assert.rejects(page.bridge.invoke("app_context"), (e) => {
    assert.equal(e, "the shell bridge is unavailable");
    return true;
  });
});

test("the bridge object is frozen and cannot be replaced by the page", () => {
  const page = pageWithBridge(() => ok(1));
  assert.ok(Object.isFrozen(page.bridge));
  assert.deepEqual(Object.keys(page.bridge).sort(), ["invoke", "listen"]);
  page.run(`try { globalThis.wendlefaxBridge = { invoke: () => 1 }; } catch (e) {}`);
  page.run(`try { wendlefaxBridge.invoke = () => 1; } catch (e) {}`);
  assert.equal(page.run("wendlefaxBridge"), page.bridge);
  assert.equal(page.run("wendlefaxBridge.invoke"), page.bridge.invoke);
  page.run(`
    try {
      delete globalThis.__wendlefaxDeliver;
      globalThis.__wendlefaxDeliver = 1;
    } catch (e) {}
  `);
  assert.equal(page.run("typeof globalThis.__wendlefaxDeliver"), "function");
  // A second installation (the script injected again) keeps the first bridge.
  vm.runInContext(BRIDGE_SOURCE, page.context);
  assert.equal(page.run("wendlefaxBridge"), page.bridge);
});

test("events reach every listener until each unlistens its own registration", () => {
  const page = pageWithBridge(() => ok(null));
  const heard = [];
  const first = (e) => heard.push(["first", e.event, e.payload]);
  const unlistenFirst = page.bridge.listen("pool-ask", first);
  const unlistenAgain = page.bridge.listen("pool-ask", first);
  page.bridge.listen("link-opened", (e) => heard.push(["link", e.event, e.payload]));
  page.bridge.listen("pool-ask", () => {
    throw new Error("a broken listener");
  });
  // Exactly the script the native side evaluates: one JSON literal.
  page.run(
    `globalThis.__wendlefaxDeliver({"event":"pool-ask","payload":{"askId":"a1","frame":{"n":1}}});`,
  );
  page.run(`globalThis.__wendlefaxDeliver({"event":"link-opened","payload":null});`);
  unlistenFirst();
  unlistenFirst();
  page.run(`globalThis.__wendlefaxDeliver({"event":"pool-ask","payload":2});`);
  unlistenAgain();
  page.run(`globalThis.__wendlefaxDeliver({"event":"pool-ask","payload":3});`);
  page.run(`globalThis.__wendlefaxDeliver({"event":"close-notice","payload":4});`);
  page.run(`globalThis.__wendlefaxDeliver("not an event");`);
  assert.deepEqual(JSON.parse(JSON.stringify(heard)), [
    ["first", "pool-ask", { askId: "a1", frame: { n: 1 } }],
    ["first", "pool-ask", { askId: "a1", frame: { n: 1 } }],
    ["link", "link-opened", null],
    ["first", "pool-ask", 2],
  ]);
  assert.equal(page.errors.length, 3, "the broken listener is reported, the others still hear");
  assert.throws(() => page.bridge.listen("pool-ask", "not a function"), { name: "TypeError" });
});
