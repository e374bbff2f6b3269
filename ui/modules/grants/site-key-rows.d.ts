// Declarations of site-key-rows.js.
export function siteKeyRowsOf(answer: any): any;
export function botNameOf(botId: any, bots: any): any;
export function siteKeyRow(row: any, bots: any): {
    text: string;
    keyId: any;
    revocable: boolean;
};
export function renderSiteKeyRows(rows: any, bots: any): {
    text: string;
    keyId: any;
    revocable: boolean;
}[];
export function botOptions(bots: any): {
    value: any;
    label: string;
}[];
export function originLines(text: any): string[];
export function fieldNumber(text: any): number;
export function gatherFacts({ label, origins, botId, perMinute, perDay, maxAnswerTokens }: {
    label: any;
    origins: any;
    botId: any;
    perMinute: any;
    perDay: any;
    maxAnswerTokens: any;
}): {
    label: string;
    allowedOrigins: string[];
    botId: string;
    perMinute: number;
    perDay: number;
    maxAnswerTokens: number;
};
export function mintedKeyOf(answer: any): any;
export function revokeOutcome(answer: any): any;
export const SITE_KEYS_HELP: "A site key lets your website talk to your pool: one script tag on your page, and its visitors get a chat with a bot you name, answered through a gateway you run yourself \u2014 Wendlefax does not host one for your site. The key is PUBLIC \u2014 it sits in your page's source \u2014 so the card the daemon writes says what that means before anything is minted. Zero on either limit refuses every visitor; revoke refuses the next request.";
export const KEY_SHOWN_ONCE: "Copy it now. The hub keeps only a keyed digest and can never show it again; if it is lost, revoke it and mint another.";
export const GATEWAY_WORDS: "To show this chat on your page you need a gateway you run yourself, with its site chat switched on: Wendlefax does not host one for your site, and this app does not know your gateway's address, so it writes no script tag for you. Your page loads /site/widget.js from your gateway and carries this key in that script's data-site-key attribute.";
export const FACTS_FIRST: "a label, at least one origin and a bot first";
export const MINTED: "minted \u2014 the key is shown once; copy it now";
export const NO_KEY_SHOWN: "no key is shown; mint one first";
export const COPIED: "copied \u2014 your page carries it in the chat script's data-site-key attribute";
export const COPY_FAILED: "copy failed; select the key and copy it by hand";
export const REVOKED: "revoked \u2014 the next request from that page refuses; an answer already streaming finishes";
