// The policy edit snapshot that the Contribute switch, the one-press setups and the consent
// rails take before writing the policy: the action epoch's ticket with what the write is aimed
// at and the policy revision it was read at. The snapshot stays current while neither the
// epoch, the identity it acts on nor the revision moved.
//
// The identity a policy continuation acts on is the policy target, the Vistrel connection
// (none here), the node and the control socket.

// `actionEpoch` is the page's action epoch; `lastStatus()` gives the last status answer and
// `controlSocketPath()` the control socket the app context named (or null).
export function createPolicyEdit({ actionEpoch, lastStatus, controlSocketPath }) {
  function identity() {
    const last = lastStatus();
    return [last?.policyTarget ?? null, null, last?.nodeId ?? null, controlSocketPath()];
  }

  function capture() {
    const last = lastStatus();
    return {
      ticket: actionEpoch.capture(identity()),
      target: last?.policyTarget ?? null,
      revision: last?.policy?.revision ?? null,
    };
  }

  function current(edit) {
    return (
      edit.target !== null &&
      actionEpoch.holds(edit.ticket, identity()) &&
      edit.revision === (lastStatus()?.policy?.revision ?? null)
    );
  }

  return { capture, current };
}
