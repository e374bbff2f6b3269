// The page's bots: the reading of bots_list that the tool door's caller choice and the site
// keys' bot choice share. No document is touched here.

// Gives { list, refresh }. `list()` is the last bots read; a refused or malformed answer, or a
// read that throws, leaves none, so no choice offers a bot the daemon no longer vouches for.
export function createBotsReading(invoke) {
  let bots = [];
  return {
    list: () => bots,
    async refresh() {
      try {
        const answer = await invoke("bots_list");
        bots = answer?.status === "ok" && Array.isArray(answer.bots) ? answer.bots : [];
      } catch {
        bots = [];
      }
      return bots;
    },
  };
}
