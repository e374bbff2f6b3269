// Declarations of key-change.js.
export function keyChangeOffers(receipts: any): string[];
export function forgetOutcomeWords(answer: any): "Done. This device forgot the key it remembered for that machine; your next question trusts the key your pool's hub shows for it then." | "This device remembered no key for that machine; your next question remembers the one your pool's hub shows." | "Wendlefax did not answer. Nothing was forgotten; try again." | "Wendlefax could not forget the key. Nothing changed; try again.";
export function forgetRefusalWords(error: any): "That machine is not waiting on a decision any more. Ask your pool again; if its key is still new, it shows here." | "Wendlefax did not answer. Nothing was forgotten; try again.";
export function keyChangeMachineName(nodeId: any, rosterNodes: any): string;
export function isSealedServingUnavailable(refusal: any): boolean;
export function sealedServingSuffix(refusal: any, { refresh, receipts }: {
    refresh: any;
    receipts: any;
}): Promise<string>;
export const KEY_CHANGE_FORGET_COMMAND: "control_sealed_pins_forget";
export const DROPPED_EVENT: "sealed-recipient-dropped";
export const KEY_CHANGED_REASON: "recipient_attestation_changed";
export const FORGOTTEN_EVENT: "sealed-pins-forgotten";
export const SEALED_SERVING_UNAVAILABLE: "sealed_serving_unavailable";
export const KEY_CHANGE_WORDS: Readonly<{
    why: "Its identity key changed, and its old key did not sign the change, so your questions are not sealed to it.";
    trust: "Trust its new key…";
    done: "Done. This device forgot the key it remembered for that machine; your next question trusts the key your pool's hub shows for it then.";
    notPinned: "This device remembered no key for that machine; your next question remembers the one your pool's hub shows.";
    notOffered: "That machine is not waiting on a decision any more. Ask your pool again; if its key is still new, it shows here.";
    noAnswer: "Wendlefax did not answer. Nothing was forgotten; try again.";
    unwritable: "Wendlefax could not forget the key. Nothing changed; try again.";
    surface: "A machine's identity key changed, so your question was not sealed to it. Depth › Intelligence shows which machine and what you can do.";
}>;
