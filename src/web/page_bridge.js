// The page bridge: installed by the shell at document start in the top frame of every page it
// serves, before any page script runs. It defines one frozen global object,
// `wendlefaxBridge`, with two functions:
//
//   invoke(command, args)  -> a promise of the command's JSON answer; a refusal rejects with
//                             the command's error string itself (not an Error object). args is
//                             a plain object (camelCase keys), left out for commands without
//                             arguments, or an ArrayBuffer / typed array for a bytes payload.
//   listen(event, handler) -> a function that removes the handler again. The handler receives
//                             { event, payload } for every event the native side sends.
//
// Calls travel to the native side as script messages with a reply; every answer comes back as
// the JSON text of {"ok": value} or {"error": "text"}, parsed here, so that the page sees the
// exact value and the exact error string. Events arrive through the hidden function below,
// which the native side calls with a JSON literal (never spliced text).
(() => {
  'use strict';
  const root = globalThis;
  if (Object.prototype.hasOwnProperty.call(root, 'wendlefaxBridge')) return;
  const handlers = root.webkit && root.webkit.messageHandlers;
  const channel = handlers ? handlers.wendlefax : undefined;
  const listeners = new Map();
  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  const payloadOf = (args) => {
    if (args === undefined || args === null) return {};
    if (args instanceof ArrayBuffer) return new Uint8Array(args.slice(0));
    if (ArrayBuffer.isView(args)) {
      return new Uint8Array(args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength));
    }
    return args;
  };

  const settle = (text) => {
    let envelope;
    try {
      envelope = JSON.parse(text);
    } catch (error) {
      throw 'the shell answered something that is not JSON';
    }
    if (envelope !== null && typeof envelope === 'object' && hasOwn(envelope, 'error')) {
      throw envelope.error;
    }
    if (envelope !== null && typeof envelope === 'object' && hasOwn(envelope, 'ok')) {
      return envelope.ok;
    }
    throw 'the shell answered without a value';
  };

  const invoke = (command, args) => {
    if (!channel) return Promise.reject('the shell bridge is unavailable');
    let sent;
    try {
      sent = channel.postMessage({ command: String(command), args: payloadOf(args) });
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return Promise.resolve(sent).then(settle);
  };

  const listen = (event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    // Each registration is its own entry, so the same function listening twice is called
    // twice and each unlisten removes only its own registration.
    const entry = { handler };
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };

  const deliver = (message) => {
    if (message === null || typeof message !== 'object') return;
    const set = listeners.get(String(message.event));
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry.handler({ event: message.event, payload: message.payload });
      } catch (error) {
        // One failing listener must not keep the event from the others.
        console.error(error);
      }
    }
  };

  Object.defineProperty(root, 'wendlefaxBridge', {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
  Object.defineProperty(root, '__wendlefaxDeliver', {
    value: Object.freeze(deliver),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
