// The Daily usage card's pool view: one UTC day of settled usage by service key, 50 rows a
// page, read from the hub through `hub_daily_usage`. Every answer is untrusted: it is shown
// only when it matches the request exactly and its numbers reconcile; otherwise the view shows
// no values at all. Amounts stay decimal strings from the wire to the screen and are summed as
// big integers, never as floating point.
//
// Pure: the controller is handed a view (an object that draws what it is told and reads the day
// field) and the bridge that calls the native side; it touches no document itself.

export const POOL_USAGE_SCHEMA = "zelph.operator-pool-daily-usage/1";
export const PAGE_LIMIT = 50;
export const TEXT_LIMIT = 4096;

const AMOUNT = /^(?:0|[1-9]\d{0,99})$/;
const DAY = /^\d{4}-\d{2}-\d{2}$/;
const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const INVALID_AMOUNT = "Invalid accounting amount";

export const USAGE_WORDS = Object.freeze({
  noPool: "Daily usage unavailable: no configured pool reading.",
  badDay: "Choose a valid UTC calendar day.",
  loading: "Loading daily usage…",
  unavailable: "Daily usage unavailable. No daily values are shown; try Refresh day.",
  noRowsForDay:
    "No service-key usage rows for this UTC day. Pool totals may include work without a service key.",
  emptyPage: "No keys on this page; refresh the day to read the first page.",
  loaded: "Daily usage loaded. Completion tokens and settled credit spend are separate readings.",
});

const FAILURES = Object.freeze({
  unavailable: "Daily usage is unavailable from this hub",
  format: "Daily usage response did not match this pool, day, or report format",
  rows: "Daily usage key rows are invalid",
  totals: "Daily usage totals or pagination are inconsistent",
});

// A day "YYYY-MM-DD" that is a real UTC calendar date and not in the year 0000.
export function validUsageDay(day) {
  if (typeof day !== "string" || !DAY.test(day) || day.startsWith("0000")) return false;
  const date = new Date(`${day}T00:00:00.000Z`);
  return !Number.isNaN(date.getTime()) && date.toISOString().slice(0, 10) === day;
}

export function validAmount(value) {
  return typeof value === "string" && AMOUNT.test(value);
}

function groups(digits) {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

// An amount with a comma between each group of three digits.
export function formatUsageInteger(value) {
  if (!validAmount(value)) throw new Error(INVALID_AMOUNT);
  return groups(value);
}

// Micro-credits as credits with six decimals: 5 reads 0.000005.
export function formatUsageCredits(value) {
  if (!validAmount(value)) throw new Error(INVALID_AMOUNT);
  const padded = value.padStart(7, "0");
  return `${groups(padded.slice(0, -6))}.${padded.slice(-6)}`;
}

// The UTC day of a date, "YYYY-MM-DD".
export function utcDay(date = new Date()) {
  return date.toISOString().slice(0, 10);
}

// The day's window: its UTC midnight and the next day's, as full timestamps with milliseconds.
export function dayWindow(day) {
  const start = new Date(`${day}T00:00:00.000Z`);
  const end = new Date(start.getTime() + 86_400_000);
  return { start: start.toISOString(), end: end.toISOString() };
}

// Shared checks of both reports.
export function isObj(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function isTimestamp(value) {
  return typeof value === "string" && value.length <= 40 && Number.isFinite(Date.parse(value));
}

export function isUuid(value) {
  return typeof value === "string" && UUID.test(value);
}

export function isBoundedText(value) {
  return typeof value === "string" && value.length <= TEXT_LIMIT;
}

export function isAmounts(value) {
  return isObj(value) && validAmount(value.completionTokens) && validAmount(value.spentMicroCredits);
}

// The fields both reports share, against the request: tag, pool, day, time of reading, the
// day's window, the totals and the labels.
export function commonFieldsMatch(body, request, schema) {
  if (!validUsageDay(request?.day)) return false;
  const window = dayWindow(request.day);
  return (
    body.schemaVersion === schema &&
    body.poolId === request.poolId &&
    body.day === request.day &&
    isTimestamp(body.generatedAt) &&
    isObj(body.window) &&
    body.window.start === window.start &&
    body.window.end === window.end &&
    body.window.timeZone === "UTC" &&
    body.window.endExclusive === true &&
    isAmounts(body.totals) &&
    isAmounts(body.unassigned) &&
    isObj(body.labels) &&
    isBoundedText(body.labels.usage) &&
    isBoundedText(body.labels.pagination) &&
    isBoundedText(body.labels.appAttribution)
  );
}

// Whether unassigned + outside-page + every row's amounts equal the totals, for both amounts.
export function amountsReconcile(body, rows) {
  for (const key of ["completionTokens", "spentMicroCredits"]) {
    let sum = BigInt(body.unassigned[key]) + BigInt(body.page.omitted[key]);
    for (const row of rows) sum += BigInt(row[key]);
    if (sum !== BigInt(body.totals[key])) return false;
  }
  return true;
}

export function pageCountsMatch(total, omitted, rows) {
  return BigInt(total) === BigInt(rows.length) + BigInt(omitted);
}

// The answer's body when the hub answered 200 with one; else throws `unavailable`.
export function answerBody(value, unavailable) {
  if (!isObj(value) || value.httpStatus !== 200 || !isObj(value.body)) {
    throw new Error(unavailable);
  }
  return value.body;
}

// The page block both reports carry, its counts named for what the report lists ("Keys",
// "Apps"): the page limit, whole counts, the omitted amounts, a next cursor that is null or text
// `cursorFits` accepts, and as many rows as the page says it returned.
export function pageFieldsMatch(page, rows, counted, cursorFits) {
  return (
    Array.isArray(rows) &&
    isObj(page) &&
    page.limit === PAGE_LIMIT &&
    Number.isSafeInteger(page[`returned${counted}`]) &&
    validAmount(page[`total${counted}`]) &&
    validAmount(page[`omitted${counted}`]) &&
    isAmounts(page.omitted) &&
    (page.nextCursor === null || (typeof page.nextCursor === "string" && cursorFits(page.nextCursor))) &&
    rows.length <= PAGE_LIMIT &&
    rows.length === page[`returned${counted}`]
  );
}

// A report's status line: nothing listed that day, an empty page, or loaded.
export function pageStatus(words, total, rows) {
  if (total === "0") return words.noRowsForDay;
  return rows.length === 0 ? words.emptyPage : words.loaded;
}

// An amounts pair as one line, the spend in `unit`.
export function usageAmounts(amounts, unit) {
  return (
    `${formatUsageInteger(amounts.completionTokens)} completion tokens · ` +
    `${formatUsageCredits(amounts.spentMicroCredits)} ${unit} spent`
  );
}

// A pool report answer checked against its request; throws the first failure's words.
export function parseDailyUsage(value, request) {
  const body = answerBody(value, FAILURES.unavailable);
  const page = body.page;
  const rows = body.byServiceKey;
  const fields =
    commonFieldsMatch(body, request, POOL_USAGE_SCHEMA) &&
    (body.unitName === null || isBoundedText(body.unitName)) &&
    (body.configVersion === null ||
      (Number.isSafeInteger(body.configVersion) && body.configVersion >= 0)) &&
    typeof body.pricesPosted === "boolean" &&
    pageFieldsMatch(page, rows, "Keys", (cursor) => cursor.length >= 1 && cursor.length <= 100);
  if (!fields) throw new Error(FAILURES.format);
  let previous = null;
  for (const row of rows) {
    const sound =
      isObj(row) &&
      isAmounts(row) &&
      isUuid(row.keyId) &&
      (previous === null || row.keyId > previous) &&
      (row.name === null || isBoundedText(row.name)) &&
      (row.revokedAt === null || isTimestamp(row.revokedAt));
    if (!sound) throw new Error(FAILURES.rows);
    previous = row.keyId;
  }
  const consistent =
    pageCountsMatch(page.totalKeys, page.omittedKeys, rows) &&
    amountsReconcile(body, rows) &&
    (page.nextCursor === null || (rows.length > 0 && page.nextCursor !== request.cursor));
  if (!consistent) throw new Error(FAILURES.totals);
  return body;
}

function unitOf(body) {
  const unit = typeof body.unitName === "string" ? body.unitName.trim() : "";
  return unit === "" ? "credits (unit unavailable)" : unit;
}

// What the pool view shows of a checked answer on page `index`.
export function describeDailyUsage(body, index) {
  const unit = unitOf(body);
  const page = body.page;
  const rows = body.byServiceKey.map((row) => {
    const revoked = row.revokedAt !== null;
    return {
      name: `${row.name ?? "Unnamed service key"}${revoked ? " (revoked)" : ""}`,
      line:
        `${usageAmounts(row, unit)} · Key ID: ${row.keyId}` +
        (revoked ? ` · revoked ${row.revokedAt}` : ""),
    };
  });
  return {
    window:
      `Pool ${body.poolId} · ${body.window.start} to ${body.window.end} (end excluded), UTC · ` +
      `read ${body.generatedAt}`,
    totals: `Pool total: ${usageAmounts(body.totals, unit)}`,
    unassigned:
      `Without a service key: ${usageAmounts(body.unassigned, unit)}. Includes device/operator ` +
      "work and historical rows without key attribution.",
    labels: [
      body.labels.usage,
      body.labels.appAttribution,
      body.pricesPosted
        ? "Prices are currently posted."
        : "Prices are not currently posted. Recorded zero spend does not establish a price or cost.",
      "Prices shown here are current configuration, not a historical rate for the selected day.",
    ].join(" "),
    rows,
    page:
      `Page ${index + 1}: ${page.returnedKeys} of ${formatUsageInteger(page.totalKeys)} service ` +
      `keys. Outside this page: ${formatUsageInteger(page.omittedKeys)} keys · ` +
      `${usageAmounts(page.omitted, unit)}. Outside-page amounts include earlier pages. ` +
      `${body.labels.pagination} Refresh day returns to the first page and refreshes totals.`,
    status: pageStatus(USAGE_WORDS, page.totalKeys, rows),
    nextCursor: page.nextCursor,
  };
}

const CLEARED = Object.freeze({ window: "", totals: "", unassigned: "", labels: "", rows: [], page: "" });

// The controller of one daily usage view. `report` holds the view's words, its request's extra
// keys, its checker and its describer; `view` draws (`render(state)`) and reads the day field
// (`day()`); `bridge(request)` calls the native side. Both views share this machine.
export function createUsageController(report, view, bridge) {
  const state = {
    pool: null,
    generation: 0,
    active: false,
    pending: false,
    destroyed: false,
    cursors: [null],
    index: 0,
    nextCursor: null,
    // The day of the checked answer whose values show for the current pool and page; null
    // while no values show.
    loadedDay: null,
    // A quiet reread of the shown page is under way (see refreshCurrent).
    rereading: false,
  };
  let shown = { ...CLEARED, status: "" };

  function draw() {
    const live = state.active && !state.destroyed;
    view.render({
      ...shown,
      busy: state.pending,
      refreshDisabled: !live || state.pool === null || state.pending,
      previousDisabled: !live || state.pending || state.index === 0,
      nextDisabled: !live || state.pending || state.nextCursor === null,
    });
  }

  function clear(status) {
    shown = { ...CLEARED, status };
    state.nextCursor = null;
    state.loadedDay = null;
  }

  // What a checked answer shows, and its next cursor; throws on a failed check.
  function described(answer, request, index) {
    const view = report.describe(report.parse(answer, request), index);
    return {
      shown: {
        window: view.window ?? "",
        totals: view.totals,
        unassigned: view.unassigned,
        labels: view.labels,
        rows: view.rows,
        page: view.page,
        status: view.status,
      },
      nextCursor: view.nextCursor,
    };
  }

  async function load() {
    if (!state.active || state.destroyed) return;
    state.generation += 1;
    const mine = state.generation;
    state.pending = false;
    clear(shown.status);
    draw();
    if (state.pool === null) {
      clear(report.words.noPool);
      return draw();
    }
    const day = view.day();
    if (!validUsageDay(day)) {
      clear(report.words.badDay);
      return draw();
    }
    const request = { poolId: state.pool, day, cursor: state.cursors[state.index], ...report.extra };
    const index = state.index;
    state.pending = true;
    clear(report.words.loading);
    draw();
    let outcome;
    try {
      const answer = await bridge(request);
      outcome = { ok: true, answer };
    } catch {
      outcome = { ok: false };
    }
    const current =
      state.active &&
      !state.destroyed &&
      mine === state.generation &&
      state.pool === request.poolId &&
      view.day() === request.day;
    if (!current) return;
    try {
      if (!outcome.ok) throw new Error("rejected");
      const next = described(outcome.answer, request, index);
      shown = next.shown;
      state.nextCursor = next.nextCursor;
      state.loadedDay = request.day;
    } catch {
      clear(report.words.unavailable);
    }
    state.pending = false;
    draw();
  }

  // Reads the shown page again while its checked values stay on screen: the periodic reload
  // of a page the person may be reading. Nothing is drawn while it runs, and an answer that
  // shows the same is not drawn at all, so the card neither empties nor moves. Any load the
  // person starts meanwhile (a day, a page, Refresh day, another pool) takes the next
  // generation and this answer is dropped; a rejection or a failed check clears the values
  // and says so, as a load does.
  async function reread() {
    const day = view.day();
    const request = { poolId: state.pool, day, cursor: state.cursors[state.index], ...report.extra };
    const index = state.index;
    const mine = state.generation;
    state.rereading = true;
    let outcome;
    try {
      outcome = { ok: true, answer: await bridge(request) };
    } catch {
      outcome = { ok: false };
    }
    state.rereading = false;
    const current =
      state.active &&
      !state.destroyed &&
      !state.pending &&
      mine === state.generation &&
      state.pool === request.poolId &&
      state.index === index &&
      view.day() === request.day;
    if (!current) return;
    try {
      if (!outcome.ok) throw new Error("rejected");
      const next = described(outcome.answer, request, index);
      const same = JSON.stringify(next) === JSON.stringify({ shown, nextCursor: state.nextCursor });
      if (same) return;
      shown = next.shown;
      state.nextCursor = next.nextCursor;
    } catch {
      state.generation += 1;
      clear(report.words.unavailable);
    }
    draw();
  }

  function resetPages() {
    state.cursors = [null];
    state.index = 0;
  }

  function invalidate() {
    state.generation += 1;
    state.pending = false;
  }

  return {
    refresh() {
      resetPages();
      return load();
    },
    // Reloads the current page unless a load is under way. A page whose checked values show,
    // for the day the field still holds, is read again quietly (see reread); anything else
    // loads as usual.
    refreshCurrent() {
      if (state.pending || state.rereading) return Promise.resolve();
      const quiet =
        state.active && !state.destroyed && state.pool !== null && state.loadedDay !== null &&
        state.loadedDay === view.day();
      return quiet ? reread() : load();
    },
    next() {
      if (state.pending || state.nextCursor === null) return Promise.resolve();
      state.cursors = state.cursors.slice(0, state.index + 1);
      state.cursors.push(state.nextCursor);
      state.index += 1;
      return load();
    },
    previous() {
      if (state.pending || state.index === 0) return Promise.resolve();
      state.index -= 1;
      return load();
    },
    setPool(pool) {
      const next = isUuid(pool) ? pool : null;
      if (next === state.pool) return Promise.resolve();
      state.pool = next;
      resetPages();
      invalidate();
      if (state.active && !state.destroyed) return load();
      clear("");
      draw();
      return Promise.resolve();
    },
    setActive(flag) {
      const next = flag === true;
      if (next === state.active || state.destroyed) return Promise.resolve();
      state.active = next;
      invalidate();
      if (next) {
        resetPages();
        return load();
      }
      draw();
      return Promise.resolve();
    },
    destroy() {
      state.destroyed = true;
      state.active = false;
      invalidate();
      draw();
    },
    // For the page's tests and the view: what the controller holds now.
    snapshot: () => ({ ...state, cursors: state.cursors.slice(), shown: { ...shown } }),
  };
}

const POOL_REPORT = Object.freeze({
  words: USAGE_WORDS,
  extra: {},
  parse: parseDailyUsage,
  describe: describeDailyUsage,
});

// The pool view's controller; it sets the day field to today's UTC date (or `today`).
export function createDailyUsageController(view, bridge, today = utcDay()) {
  view.setDay?.(today);
  return createUsageController(POOL_REPORT, view, bridge);
}
