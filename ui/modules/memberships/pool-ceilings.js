// The words of the share-ceiling editors under each row of Depth › Pools: the home pool's
// (this machine's own policy) and each membership's (that membership daemon's policy). The
// ceilings themselves are read and checked as on Consent rails.

import { CEILINGS, ceilingsFailureWords, ceilingsNext, ceilingsOutcomeWords, ceilingsShown } from "../agent/consent-rails.js";

export const POOL_CEILINGS_APPLY = "Apply ceilings";
export const POOL_CEILINGS_SAVING = "share ceilings: saving…";
export const POOL_CEILINGS_NO_POLICY = "share ceilings: this pool's daemon has reported no policy yet";

// The fields of one editor, in order, with their accessible names for a pool's name.
export function ceilingFields(poolName) {
  return CEILINGS.map(({ field, name }) => ({
    field,
    label: `${name === "disk" ? "Disk" : name} (%)`,
    accessibleName: `${poolName}: ${name === "disk" ? "disk" : name} share ceiling percent`,
  }));
}

// The values the fields show for a policy (100 for a ceiling not given), as texts.
export function ceilingTexts(policy) {
  const shown = ceilingsShown(policy);
  return Object.fromEntries(CEILINGS.map(({ field }) => [field, String(shown[field])]));
}

// What Apply writes, or the words that stop it: { next } or { error }.
export function ceilingsToWrite(typed, policy) {
  if (policy === null || policy === undefined) return { error: POOL_CEILINGS_NO_POLICY };
  return ceilingsNext(typed, policy);
}

export function ceilingsAppliedWords(next, answer) {
  return ceilingsOutcomeWords(next, answer);
}

export function ceilingsRefusedWords(error) {
  return ceilingsFailureWords(error);
}
