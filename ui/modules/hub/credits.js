// The words of the Credits section: the credits line and one line per node balance, read from
// the hub's credits answer. Pure: each function takes an answer or a refusal and gives text or
// plain data; nothing here reads the page, the clock or the native side.

import { isNumber, isObject, isText } from "../common/values.js";
import { describeError } from "../common/wording.js";
import { viewsElsewhere } from "../agent/probes.js";

export const NO_BALANCES_PRICED =
  "no balances yet — the next settled run accrues under the posted prices";
export const NO_BALANCES_UNPRICED =
  "no prices posted on this pool yet — prices are posted by hand on the hub; Depth › Advanced › From a terminal shows how";
export const NO_PRICES_LINE =
  "no prices posted · a credit is a unit of account inside this pool — no currency, no claims";

const count = (value) => (isNumber(value) ? value : 0);
const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// The unit credits are counted in: the hub's `unitName`, else "credit".
export function creditUnit(body) {
  return isText(body?.unitName) && body.unitName !== "" ? body.unitName : "credit";
}

// Micro-credits as credits with six decimals, a blank and the unit.
export function creditFigure(microCredits, unit) {
  return `${(count(microCredits) / 1_000_000).toFixed(6)} ${unit}`;
}

// One balance row: its name and its line.
export function balanceRow(balance, unit) {
  const id = isText(balance.nodeId) ? balance.nodeId.slice(0, 8) : "?";
  const runs = count(balance.servingRuns);
  const jobs = count(balance.computeJobs);
  return {
    name: `node ${id}`,
    line:
      `${creditFigure(balance.accruedMicroCredits, unit)} accrued · ` +
      `${plural(runs, "serving run", "serving runs")} · ${plural(jobs, "compute job", "compute jobs")} · ` +
      `${count(balance.tokensAttributed)} tokens attributed`,
  };
}

// What a credits answer shows: the line, and the rows (null leaves the shown rows as they
// are), or the single placeholder sentence in their place.
export function creditsView(answer) {
  if (answer?.httpStatus !== 200) {
    const status = isNumber(answer?.httpStatus) ? answer.httpStatus : "?";
    const code = isText(answer?.body?.code) ? answer.body.code : "no ledger";
    return { line: `credits: hub answered ${status} (${code})`, rows: null, placeholder: null };
  }
  const body = isObject(answer.body) ? answer.body : {};
  const unit = creditUnit(body);
  const priced = body.pricesPosted === true;
  const balances = Array.isArray(body.balances) ? body.balances.filter(isObject) : [];
  const rows = balances.map((balance) => balanceRow(balance, unit));
  const placeholder = rows.length > 0 ? null : priced ? NO_BALANCES_PRICED : NO_BALANCES_UNPRICED;
  let line = NO_PRICES_LINE;
  if (priced) {
    const models = count(body.pricedModels);
    line =
      `prices posted for ${plural(models, "model", "models")}` +
      (body.computeRatePosted === true ? " · compute rate posted" : "") +
      ` · ${creditFigure(body.spentMicroCredits, unit)} spent by the pool · ` +
      `${count(body.rowCount)} ledger rows · a unit of account inside this pool, no currency`;
  }
  return { line, rows, placeholder };
}

// What a refused credits read shows. The operator-views refusal clears the rows; any other
// leaves the rows as they are.
export function creditsRefusalView(error, elsewhereSentence) {
  if (viewsElsewhere(error)) return { line: elsewhereSentence, rows: [], placeholder: null };
  return { line: `credits: ${describeError(error)}`, rows: null, placeholder: null };
}

// The "Credits · all time" tile of At a glance, from the last credits body (null before any):
// the accrued sum, the spend line, whether its light is lit, and the hub's terms sentence.
export function creditsTile(body) {
  if (!isObject(body)) return { value: "—", spend: "", lit: false, terms: null };
  const unit = creditUnit(body);
  const balances = Array.isArray(body.balances) ? body.balances.filter(isObject) : [];
  const accrued = balances.reduce((sum, balance) => sum + count(balance.accruedMicroCredits), 0);
  const spent = count(body.spentMicroCredits);
  let spend = "no prices posted here yet — nothing spends";
  let lit = false;
  if (body.pricesPosted === true) {
    if (spent === 0) {
      spend = "spends in your own pool · none spent yet";
    } else {
      spend = `spends in your own pool · ${wholeAndFraction(spent)} ${unit} spent here`;
      lit = true;
    }
  }
  const terms = isObject(body.labels) && isText(body.labels.commonsGreenLight) ? body.labels.commonsGreenLight : null;
  return { value: `+${tileCredits(accrued)} ${unit}`, spend, lit, terms };
}

// Micro-credits as credits with up to six decimals, trailing zeros dropped, one decimal kept.
export function tileCredits(microCredits) {
  const fixed = (microCredits / 1_000_000).toFixed(6).replace(/0+$/, "");
  return fixed.endsWith(".") ? `${fixed}0` : fixed;
}

// Micro-credits as credits: the whole number and, when not whole, a point and the fraction's
// digits without trailing zeros.
function wholeAndFraction(microCredits) {
  const fixed = (microCredits / 1_000_000).toFixed(6).replace(/0+$/, "");
  return fixed.endsWith(".") ? fixed.slice(0, -1) : fixed;
}
