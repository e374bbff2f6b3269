// The page's cadence: every period it reads on, the timers that carry those reads, the
// reading epochs that drop stale answers, and the action epoch that stops a continuation
// from acting on a reading that changed under it.
//
// The native side pushes no readings, so the page asks on fixed periods. A repeating timer
// fires whether or not its previous read has answered; a slow native side therefore sees
// overlapping requests, and the readings guard themselves with epochs. Timer functions are
// handed in by the caller (the window's own in the page), so nothing here touches the page
// or the real clock on its own.

export const READINESS_POLL_MILLISECONDS = 30_000;
export const READINESS_STALE_MILLISECONDS = 60_000;
export const STRIP_FRESHNESS_MILLISECONDS = 15_000;
export const SURFACE_STOP_ARM_MILLISECONDS = 6_000;
// The stop button gets its idle label back a little after its arming has lapsed, so the
// label never flips back while a second tap could still count.
export const SURFACE_STOP_RESTORE_MILLISECONDS = 6_050;
export const FIRST_RUN_DAEMON_WAIT_MILLISECONDS = 30_000;
export const CHAT_POLL_FAILURES_BEFORE_GIVING_UP = 30;

// The repeating reads and their periods, by the name the page starts them under.
export const PERIODS = Object.freeze({
  playback: 1_000, // vistrel_playback; skipped while one runs or while the page is hidden
  poolsStrip: 1_000, // redraw, then vistrel_pools_publish
  status: 3_000, // control_status
  memberships: 3_000, // memberships_list, then each reachable membership's status
  vistrelConnection: 3_000, // vistrel_app_poll
  jobGroups: 10_000, // hub_job_groups
  messageThreads: 10_000, // messages_threads
  guests: 10_000, // guests_list then guest_serving_read; only while Depth › Pools shows
  sealedFiles: 15_000, // hub_sealed_files
  collections: 15_000, // collections_list, control_consume_pool
  siteKeys: 15_000, // site_keys_list
  hubHealth: 15_000, // hub_health
  roster: 15_000, // hub_node_roster
  modelCatalog: 15_000, // hub_model_catalog
  keyringRequests: 20_000, // hub_keyring_requests; only while the approval panel shows
  lan: 20_000, // control_lan_status
  readiness: READINESS_POLL_MILLISECONDS, // readiness_read
  models: 30_000, // hub_models
  credits: 30_000, // hub_credits
  identity: 30_000, // app_identity
  courier: 30_000, // messages_courier_read
  bots: 30_000, // bots_list: the one read the bots, the composer, the bridge, tools and keys share
});

// Delays of the one-shot reads that follow the page's own actions.
export const FOLLOW_UP_DELAYS = Object.freeze({
  hubRestart: Object.freeze([3_000, 8_000, 15_000]), // readiness, three times
  sealPut: 8_000, // status, then sealed files
  sealGet: 8_000, // status
  keyringRequest: 4_000, // status
  keyringApprove: 6_000, // keyring requests
  diskTestAll: 5_000, // roster
  storageBudgetWrite: 3_000, // status, then roster
  advertise: 4_000, // status, then roster
  bandwidthProbe: Object.freeze([6_000, 15_000]), // LAN status, twice
});

// Periods and limits of the timers that run while something is under way.
export const UNDER_WAY = Object.freeze({
  catalogInstallPeriod: 2_000,
  nearbyHostPeriod: 2_000,
  chatPollPeriod: 2_000,
  chatPollLimit: 15 * 60_000,
  jobGroupPeriod: 2_000,
  jobGroupLimit: 10 * 60_000,
  firstRunReadBackPeriod: 1_000,
  firstRunReadBackLimit: FIRST_RUN_DAEMON_WAIT_MILLISECONDS,
});

// Calls a read and gives its settlement as a promise that never rejects; a read that throws
// before it returns counts as a refusal.
function settle(read) {
  let pending;
  try {
    pending = Promise.resolve(read());
  } catch (error) {
    pending = Promise.reject(error);
  }
  return pending.then(
    (value) => ({ status: "fulfilled", value }),
    (reason) => ({ status: "rejected", reason }),
  );
}

// The page's timers over injected timer functions: `setInterval`, `clearInterval`,
// `setTimeout`, `clearTimeout` and `now` (milliseconds).
export function createTimers(env) {
  // A repeating read. `skip()` true leaves a tick out; `exclusive` leaves a tick out while
  // the previous read has not settled. Gives a function that stops the timer.
  function repeat(period, read, { skip, exclusive = false } = {}) {
    let running = false;
    const handle = env.setInterval(() => {
      if (skip?.()) return;
      if (exclusive && running) return;
      running = true;
      settle(read).then(() => {
        running = false;
      });
    }, period);
    return () => env.clearInterval(handle);
  }

  // One read after each of the delays (one number or a list). Gives a function that cancels
  // the reads that have not fired yet.
  function after(delays, action) {
    const handles = [delays].flat().map((delay) => env.setTimeout(action, delay));
    return () => handles.forEach((handle) => env.clearTimeout(handle));
  }

  // A chained read: each read is scheduled `period` after the previous one settled, and only
  // while `goOn(settlement)` says the thing it watches is still live. At most one read is
  // scheduled or running at a time, however often it is kicked.
  function chain(period, read, goOn) {
    let handle = null;
    let running = false;
    let stopped = false;
    function schedule() {
      if (stopped || handle !== null || running) return;
      handle = env.setTimeout(() => {
        handle = null;
        running = true;
        settle(read).then((settlement) => {
          running = false;
          if (goOn(settlement)) schedule();
        });
      }, period);
    }
    return {
      kick() {
        stopped = false;
        schedule();
      },
      stop() {
        stopped = true;
        if (handle !== null) env.clearTimeout(handle);
        handle = null;
      },
      get active() {
        return handle !== null || running;
      },
    };
  }

  // Polls while something is under way: a read every `period` after the previous settled,
  // until `judge(settlement)` says "done", `maxFailures` consecutive reads were judged
  // "failed" (ends "gave-up"), `limit` milliseconds passed since the start (ends
  // "timed-out"), or `stop()` is called (ends "stopped"). Any other verdict carries on. The
  // first read is sent at once. `finished` resolves with how it ended.
  function pollUntil(period, read, judge, { maxFailures = Infinity, limit = Infinity } = {}) {
    const started = env.now();
    let failures = 0;
    let handle = null;
    let ended = false;
    let resolveFinished;
    const finished = new Promise((resolve) => {
      resolveFinished = resolve;
    });
    function end(how) {
      if (ended) return;
      ended = true;
      if (handle !== null) env.clearTimeout(handle);
      handle = null;
      resolveFinished(how);
    }
    function poll() {
      handle = null;
      settle(read).then((settlement) => {
        if (ended) return;
        const verdict = judge(settlement);
        if (verdict === "done") return end("done");
        failures = verdict === "failed" ? failures + 1 : 0;
        if (failures >= maxFailures) return end("gave-up");
        if (env.now() - started >= limit) return end("timed-out");
        handle = env.setTimeout(poll, period);
      });
    }
    poll();
    return { finished, stop: () => end("stopped") };
  }

  return { repeat, after, chain, pollUntil };
}

// Starts the page's repeating reads by name with their periods from PERIODS. `reads` maps a
// name to its read; `options` maps a name to its repeat options (skip, exclusive). A name
// PERIODS lacks is refused, so a misspelt read cannot silently never run. Gives a function
// that stops them all.
export function startPeriodicReads(timers, reads, options = {}) {
  const stops = Object.entries(reads).map(([name, read]) => {
    if (!Object.hasOwn(PERIODS, name)) throw new Error(`no period for the read ${name}`);
    return timers.repeat(PERIODS[name], read, options[name]);
  });
  return () => stops.forEach((stop) => stop());
}

// A reading guarded by its epoch, such as the daemon's status or this machine's identity.
// Every read takes the next epoch; an answer is taken only when no later read has begun since,
// so a slow answer never overwrites a newer one. A refusal is dropped once a later read has
// settled (or the reading was reset); while every later read is still under way it is taken:
// a native side that fails each read only after a wait longer than the timer's period would
// otherwise never be seen failing, and a refusal changes no answer a panel draws from. Hooks,
// all optional:
// - onBegin(): a read began and the reading is marked invalid;
// - onTaken(answer, valid): a current answer was taken (`isValid` judges it);
// - onRefused(error): a read failed and no later one has settled; the last answer is kept;
// - onSettled({ connected, becameConnected }): an answer or a refusal was taken.
// `connected` is true while the last settled read was answered with a valid answer.
// `idle()` waits until no read is under way, so a check made after it finds `valid` telling of
// an answer rather than of a read that has not answered yet.
// How many reads in a row `idle()` waits for at the most.
const IDLE_ROUNDS = 3;

export function createReading({
  read,
  isValid = () => true,
  onBegin,
  onTaken,
  onRefused,
  onSettled,
} = {}) {
  // The last read begun, until it has settled.
  let underWay = null;
  const reading = {
    epoch: 0,
    last: null,
    valid: false,
    settled: false,
    connected: false,
    // The latest epoch that settled, or that a reset left behind.
    settledEpoch: 0,
    refresh() {
      const run = readOnce();
      underWay = run;
      const done = () => {
        if (underWay === run) underWay = null;
      };
      run.then(done, done);
      return run;
    },
    async idle() {
      // A native side slower than the timer's period keeps a read under way at all times: after
      // a few reads the caller takes the reading as it stands rather than wait for ever.
      for (let round = 0; underWay !== null && round < IDLE_ROUNDS; round += 1) {
        await underWay.catch(() => {});
      }
    },
    // Forgets the reading (a completed Home leave): a read still under way is dropped when
    // it answers.
    reset() {
      reading.epoch += 1;
      reading.settledEpoch = reading.epoch;
      reading.valid = false;
      reading.last = null;
    },
  };

  async function readOnce() {
    reading.epoch += 1;
    const mine = reading.epoch;
    reading.valid = false;
    onBegin?.();
    const settlement = await settle(read);
    const current = settlement.status === "fulfilled"
      ? mine === reading.epoch
      : mine > reading.settledEpoch;
    if (!current) return "stale";
    reading.settledEpoch = mine;
    const wasConnected = reading.connected;
    let outcome;
    if (settlement.status === "fulfilled") {
      const valid = isValid(settlement.value) === true;
      reading.last = settlement.value;
      reading.valid = valid;
      reading.connected = valid;
      onTaken?.(settlement.value, valid);
      outcome = "taken";
    } else {
      reading.connected = false;
      onRefused?.(settlement.reason);
      outcome = "refused";
    }
    reading.settled = true;
    onSettled?.({
      connected: reading.connected,
      becameConnected: reading.connected && !wasConnected,
    });
    return outcome;
  }
  return reading;
}

// Whether two JSON values are the same, whatever the order of their objects' keys.
export function sameJson(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    return a.length === b.length && a.every((item, index) => sameJson(item, b[index]));
  }
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && sameJson(a[key], b[key]));
}

// The action epoch. Every protective or cancelling action advances it; every continuation
// that outlives a click captures it together with the identity of what it acts on (policy
// target, node id, control socket path, Vistrel connection) and gives up when either moved.
export function createActionEpoch() {
  const epoch = {
    current: 0,
    advance() {
      epoch.current += 1;
      return epoch.current;
    },
    capture(identity) {
      return { epoch: epoch.current, identity: structuredClone(identity ?? null) };
    },
    holds(ticket, identityNow) {
      return ticket.epoch === epoch.current && sameJson(ticket.identity, identityNow ?? null);
    },
  };
  return epoch;
}
