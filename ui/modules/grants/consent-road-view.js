// The consent road the Tools and Site keys panels walk alike: the outcome line, the one pending
// request between "Read the card" and Allow or Cancel, and the consent box showing the card's
// words. The panel keeps what it asks for and what it does with the answer.

import { allowUnderCard, answerWords, cardOf, errorWords, sha256Hex } from "./consent-card.js";

// deps: { element, outcome, box, cardText, digest? } — the ids of the outcome line, the
// consent box and the card's text.
export function createConsentRoadView({ element, outcome, box, cardText, digest = sha256Hex }) {
  let pending = null;
  const say = (words) => {
    element(outcome).textContent = words;
  };

  // Runs one step of the panel; a rejected call ends it with its words in the outcome line.
  async function step(run) {
    try {
      await run();
    } catch (error) {
      say(errorWords(error));
    }
  }

  const hideBox = () => {
    element(box).hidden = true;
  };

  // Shows the card of a card answer and holds the request it covers with the card's digest;
  // an answer without a card says its words.
  function offer(answer, request) {
    const card = cardOf(answer);
    if (!card) return say(answerWords(answer));
    element(cardText).textContent = card.text;
    pending = { ...request, cardSha256: card.sha256 };
    element(box).hidden = false;
    say("");
  }

  // Takes the pending request and closes the box, then allows under the card as shown:
  // `record(request)` the consent, and `send(request)` once that succeeded. Gives
  // allowUnderCard's result, or null when nothing was pending.
  async function allow({ record, send }) {
    const request = pending;
    pending = null;
    hideBox();
    if (!request) return null;
    return allowUnderCard({
      shownText: element(cardText).textContent,
      expectedSha256: request.cardSha256,
      record: () => record(request),
      send: () => send(request),
      digest,
    });
  }

  const cancel = () => {
    pending = null;
    hideBox();
  };

  return { say, step, offer, allow, cancel, pending: () => pending };
}
