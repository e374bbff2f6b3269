// Where a question from the Ask form goes, as pure functions of what the page last read: the
// pool chip's options (Home, and each friend's pool whose daemon says its owner lets us use
// it), the collection chip's options, and the door, command and arguments of one ask. Nothing
// here reads the page or the native side.

export const HOME_MEMBERSHIP = "home";
export const HOME_OPTION = Object.freeze({ value: HOME_MEMBERSHIP, text: "Home" });
export const NO_COLLECTION = Object.freeze({ value: "", text: "no collection" });
export const ASK_MAX_TOKENS = 512;

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const isText = (value) => typeof value === "string";

// The pool chip: "Home", then each guest membership whose daemon's status holds a policy with
// agentAccess true, in the list's order.
export function askChipOptions(membershipRows, statuses) {
  const options = [HOME_OPTION];
  for (const row of Array.isArray(membershipRows) ? membershipRows : []) {
    if (!isObject(row) || row.citizenship !== "guest" || !isText(row.id)) continue;
    const status = statuses instanceof Map ? statuses.get(row.id) : statuses?.[row.id];
    if (!isObject(status) || !isObject(status.policy) || status.policy.agentAccess !== true) continue;
    options.push({ value: row.id, text: isText(row.label) ? row.label : row.id });
  }
  return options;
}

// The collection chip: "no collection", then each ready collection that has a name.
export function collectionChipOptions(collections) {
  const options = [NO_COLLECTION];
  for (const collection of Array.isArray(collections) ? collections : []) {
    if (!isObject(collection) || collection.state !== "ready") continue;
    if (!isText(collection.name) || collection.name === "") continue;
    options.push({ value: collection.name, text: `${collection.name} · yours` });
  }
  return options;
}

// The value a rebuilt chip shows: the remembered one while it is still offered, else the first.
export function keptChoice(remembered, options) {
  return options.some((option) => option.value === remembered) ? remembered : options[0].value;
}

// A chip with nothing to choose between stays hidden.
export function chipHidden(options) {
  return options.length <= 1;
}

// The door of one ask. `choice`: {pool, collection, daemonConnected, membershipRows}. Gives
// {origin, command, args, speaker, poolLabel, membership, collection}; the hub's door ("hub")
// carries no command name.
export function askRoute(choice, askId, prompt) {
  const pool = choice?.pool;
  const membership = isText(pool) && pool !== "" && pool !== HOME_MEMBERSHIP ? pool : null;
  const collection =
    membership === null && isText(choice?.collection) && choice.collection !== ""
      ? choice.collection
      : null;
  if (membership !== null) {
    const row = (Array.isArray(choice?.membershipRows) ? choice.membershipRows : []).find(
      (candidate) => isObject(candidate) && candidate.id === membership,
    );
    return {
      origin: "daemon",
      command: "membership_ask",
      args: { askId, id: membership, prompt, maxTokens: ASK_MAX_TOKENS },
      speaker: "the membership's daemon",
      poolLabel: row && isText(row.label) ? row.label : membership,
      membership,
      collection: null,
    };
  }
  const poolLabel = collection !== null ? `Home · with ${collection}` : "Home";
  if (collection !== null || choice?.daemonConnected === true) {
    return {
      origin: "home-daemon",
      command: "home_ask",
      args: {
        askId,
        prompt,
        maxTokens: ASK_MAX_TOKENS,
        collections: collection !== null ? [collection] : [],
        modelDigest: null,
      },
      speaker: "this machine's daemon",
      poolLabel,
      membership: null,
      collection,
    };
  }
  // The hub's own door: the streamed pool ask.
  return {
    origin: "hub",
    command: "hub_pool_ask",
    args: { askId, prompt, maxTokens: ASK_MAX_TOKENS },
    speaker: "the hub",
    poolLabel,
    membership: null,
    collection: null,
  };
}

// Whether an event's payload belongs to this ask: its askId, and a frame.
export function frameOfAsk(payload, askId) {
  if (!isObject(payload) || payload.askId !== askId || !("frame" in payload)) return null;
  return payload.frame;
}

// " · custody: word (n)" when sealedTo is a number, " · custody: word" otherwise, nothing
// without a word.
export function custodySuffix(word, sealedTo) {
  if (word === undefined || word === null || word === "") return "";
  return typeof sealedTo === "number" ? ` · custody: ${word} (${sealedTo})` : ` · custody: ${word}`;
}
