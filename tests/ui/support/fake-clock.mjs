// A manual clock with the timer functions the page's polling module takes. Time moves only
// when a test calls advance(), and the timers due by then fire in order of their due time,
// with the promise jobs they start run to completion between them.

export function createFakeClock(start = 0) {
  let now = start;
  let nextId = 1;
  const timers = new Map();

  function add(callback, delay, repeat) {
    const id = nextId++;
    timers.set(id, { callback, due: now + delay, period: repeat ? delay : null });
    return id;
  }

  function nextDue(limit) {
    let found = null;
    for (const [id, timer] of timers) {
      if (timer.due > limit) continue;
      const earlier =
        found === null ||
        timer.due < found.timer.due ||
        (timer.due === found.timer.due && id < found.id);
      if (earlier) found = { id, timer };
    }
    return found;
  }

  async function flush() {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  }

  return {
    env: {
      setTimeout: (callback, delay) => add(callback, delay, false),
      clearTimeout: (id) => timers.delete(id),
      setInterval: (callback, delay) => add(callback, delay, true),
      clearInterval: (id) => timers.delete(id),
      now: () => now,
    },
    get now() {
      return now;
    },
    get pending() {
      return timers.size;
    },
    flush,
    async advance(milliseconds) {
      const limit = now + milliseconds;
      await flush();
      for (let found = nextDue(limit); found !== null; found = nextDue(limit)) {
        now = found.timer.due;
        if (found.timer.period === null) timers.delete(found.id);
        else found.timer.due += found.timer.period;
        found.timer.callback();
        await flush();
      }
      now = limit;
    },
  };
}

// A promise with its resolve and reject at hand, for answers that arrive when a test says.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}
