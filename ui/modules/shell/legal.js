// The words of the "Before you start" card, its document reader, its decline note, the About
// line of what is on record and the five one-time notices. Pure: the card's rules
// (legal-card.js) pick the case, these functions say it.

import { acceptedAtWords, acceptedFacts, noticeWords } from "./legal-card.js";

export const LEGAL_WORDS = Object.freeze({
  eyebrow: "Before you start",
  title: "Wendlefax is in public beta",
  sentence:
    "Wendlefax is free and unfinished: expect bugs and changes, and keep your own backups.",
  boxBeta:
    "I understand Wendlefax is beta software. It may have bugs, lose data or stop working, and " +
    "I use it at my own risk.",
  boxResponsible: "I'm responsible for my computers, my data and my backups.",
  boxTerms:
    "I'm 18 or older, and I agree to the End User Licence Agreement and the Terms of Service. " +
    "I've read the Privacy Notice.",
  agree: "Agree and continue",
  quit: "Quit Wendlefax",
  decline: "Decline",
  close: "Close",
  review: "Review terms",
  agreeHint: "Tick all three boxes first",
  whatChanged: "What changed:",
  creditsBox: "I agree to the Credits Terms",
  saving: "Saving your answer on this device…",
  notRecorded: "The agent did not record the answer; nothing changed.",
  creditsNotRecorded: "The agent did not record the Credits Terms; nothing joined.",
  stopping: "Stopping Wendlefax on this device…",
  reading: "Reading the copy that came with Wendlefax…",
});

export const DOCUMENT_TITLES = Object.freeze({
  eula: "End User Licence Agreement",
  terms: "Terms of Service",
  privacy: "Privacy Notice",
  credits: "Credits Terms",
});

// The small print names the platform word.
export function smallPrint(platformWord) {
  return (
    `Your answer is saved on this ${platformWord} with the documents' versions. ` +
    "Nothing is sent to us."
  );
}

export function whatChangedLine(summary) {
  return `${LEGAL_WORDS.whatChanged} ${summary}`;
}

// The notices, each a plain text or two halves around the platform word.
export const NOTICE_WORDS = Object.freeze({
  contribute: Object.freeze([
    "When your limits allow (idle, plugged in, not too warm), this ",
    " runs work for your pool. That uses its processor, graphics, memory, power and network: " +
      "expect heat, fan noise, wear and a higher electricity bill. Stop everything now is in " +
      "the app's window and its menu.",
  ]),
  "sealed-storage":
    "Write your recovery codes down and keep them somewhere safe. Wendlefax shows them once " +
    "and never stores them, and nobody, including us, can recover sealed files without your " +
    "devices or the codes.",
  "public-pool": Object.freeze([
    "Your ",
    " will run the sandboxed work The Lunderby assigns, within the posted limits and always " +
      "after your own pool's work. Beta credits are not money: no cash value, never paid out.",
  ]),
  "pool-mesh":
    "Your devices will connect across the internet directly where they can, and otherwise " +
    "through a relay your pool's owner runs, which passes on encrypted traffic it cannot read.",
  "connected-apps":
    "Requests from connected apps pass through your pool's hub, which can read them. Sealed " +
    "files stay sealed.",
});

export function noticeText(notice, platformWord) {
  return noticeWords(NOTICE_WORDS[notice] ?? "", platformWord);
}

export const DECLINE_WORDS = Object.freeze({
  writing: "You declined the new version. Switching Contribute off on this device…",
  done:
    "You declined the new version: Contribute is off on this device, and Wendlefax asks " +
    "again when it next opens.",
  unanswered: Object.freeze({
    home: "Contribute could not be switched off: the background agent is not answering.",
    public:
      "The Lunderby's Contribute could not be switched off: its background agent is not " +
      "answering.",
  }),
  unread: Object.freeze({
    home: "Contribute is unchanged until the background agent answers.",
    public: "The Lunderby's Contribute is unchanged until its background agent answers.",
  }),
});

// The decline note once the writers have answered: the lines of what failed (no answer, then
// not read, each once), or the done words.
export function declineOutcomeWords(outcome) {
  const lines = [
    ...new Set([
      ...outcome.unanswered.map((name) => DECLINE_WORDS.unanswered[name]),
      ...outcome.unread.map((name) => DECLINE_WORDS.unread[name]),
    ]),
  ];
  return lines.length === 0 ? DECLINE_WORDS.done : lines.join(" ");
}

// What the card says when Quit was refused with W.
export function quitRefusalWords(stopRefused, words) {
  if (!stopRefused) return String(words);
  return (
    `Wendlefax did not quit — the stop did not finish: ${words}. ` +
    "Press Quit Wendlefax again to quit anyway."
  );
}

// The reader's words when the document could not be read.
export function documentUnreadableWords(error, link) {
  const published = link ? ` It is published at ${link}` : "";
  return `This install carries no copy of this document to read offline (${error}).${published}`;
}

const DECLINED_SENTENCE =
  " You declined the new version for this open; Wendlefax asks again when it next opens.";

// The About card's line of what this device has accepted. `reading` holds `read` (a reading
// came back), `status` (the good status, or null), `error` (why there is none) and
// `declined` (the re-ask was declined in this open).
export function aboutLegalWords(reading) {
  if (reading.read !== true) return "Reading what this device has accepted…";
  if (reading.status === null || reading.status === undefined) {
    const known = typeof reading.error === "string" && reading.error !== "";
    const reason = known ? `: ${reading.error}` : "";
    return `What this device has accepted could not be read${reason}`;
  }
  const declined = reading.declined === true ? DECLINED_SENTENCE : "";
  const facts = acceptedFacts(reading.status);
  if (facts === null) return `Nothing is accepted on record on this device.${declined}`;
  const documents = facts.documents.map((d) => `${d.title} ${d.version}`).join(", ");
  const when =
    facts.acceptedAt !== null
      ? `on ${acceptedAtWords(facts.acceptedAt)}`
      : "at a time not recorded";
  const credits =
    facts.creditsAcceptedAt !== null && facts.creditsAcceptedAt !== facts.acceptedAt
      ? `; the Credits Terms on ${acceptedAtWords(facts.creditsAcceptedAt)}`
      : "";
  return `Accepted on this device: ${documents} — ${when}${credits}.${declined}`;
}
