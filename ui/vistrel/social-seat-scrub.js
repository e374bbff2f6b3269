// Runs before any other script: a "#social-seat=" fragment is taken out of the address at once
// (outside a frame) and handed over once through zelphSocialSeatHandoff; it is kept nowhere
// else.
(function scrubSocialSeat() {
  "use strict";
  var prefix = "#social-seat=";
  var hash = window.location.hash;
  if (typeof hash !== "string" || hash.indexOf(prefix) !== 0) return;
  var framed;
  try {
    framed = window.top !== window;
  } catch (error) {
    framed = true;
  }
  if (framed) return;
  var value = hash.slice(prefix.length);
  var cleared = false;
  try {
    window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search);
    cleared = window.location.hash === "";
  } catch (error) {
    cleared = false;
  }
  var claim =
    /^zelph_social_claim_v1_[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]$/;
  var outcome;
  if (!cleared) outcome = { kind: "unavailable" };
  else if (claim.test(value)) outcome = { kind: "claim", claim: value };
  else outcome = { kind: "refused" };
  value = null;
  Object.defineProperty(window, "zelphSocialSeatHandoff", {
    configurable: true,
    enumerable: false,
    writable: false,
    value: function zelphSocialSeatHandoff() {
      delete window.zelphSocialSeatHandoff;
      var given = outcome;
      outcome = null;
      return given;
    },
  });
})();
