// The main page on its real markup for the sealed storage panels' tests: the common harness
// with a status answer naming this machine, and the machines the tests' receipts talk about.

import { startOnMarkup } from "./page-harness.mjs";

export { drain } from "./page-harness.mjs";

export const NODE_A = "0a1b2c3d-0000-4000-8000-00000000000a";
export const NODE_B = "0b1b2c3d-0000-4000-8000-00000000000b";

export const STATUS = Object.freeze({
  status: "ok",
  nodeId: "0c1b2c3d-0000-4000-8000-00000000000c",
  eligibility: "eligible",
  policyStatus: "loaded",
  policy: { enabled: true, revision: "r1" },
  policyTarget: { nodeId: "0c1b2c3d-0000-4000-8000-00000000000c" },
  identity: { nodeId: "0c1b2c3d-0000-4000-8000-00000000000c" },
  receipts: [],
});

export function startSealedPage(answers = {}, env = {}) {
  const page = startOnMarkup({ control_status: STATUS, ...answers }, env);
  return { ...page, el: page.byId };
}
