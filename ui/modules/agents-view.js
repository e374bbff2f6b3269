// The Agents section's crews part: in this build its controls stay hidden, the caption says
// so, and the page asks the daemon nothing about crews.

import { AGENTS_CONTROLS_HIDDEN, AGENTS_HIDDEN_CAPTION } from "./agents.js";

// deps: { element }. Gives { refresh }; the lists are read only while the controls
// show, which they never do in this build.
export function createAgentsView({ element }) {
  element("crews-controls").hidden = AGENTS_CONTROLS_HIDDEN;
  const caption = element("crews-caption");
  caption.textContent = AGENTS_HIDDEN_CAPTION;
  caption.hidden = !AGENTS_CONTROLS_HIDDEN;
  return {
    refresh: () => Promise.resolve(),
  };
}
