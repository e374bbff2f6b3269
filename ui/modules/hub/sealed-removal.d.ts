// Declarations of sealed-removal.js: removing a device that just joined, after its preview.
export declare const SEALED_REMOVAL_PREVIEW_MAX_AGE_MS: 15000;
export declare const MAX_CLOCK_LEAD_MS: 5000;
export interface RemovalContext {
  poolId: string;
  hubUrl: string;
  joinedNodeId: string | null;
  offered: boolean;
}
export interface SealedRemovalInput {
  nodeId: string;
  readContext(): RemovalContext | null | Promise<RemovalContext | null>;
  preview(): unknown | Promise<unknown>;
  confirm(message: string): boolean | Promise<boolean>;
  remove(): unknown | Promise<unknown>;
  now(): number;
}
export declare function performSealedRemoval(input: SealedRemovalInput): Promise<boolean>;
export declare function sameContext(a: RemovalContext | null, b: RemovalContext | null): boolean;
export declare function confirmationText(preview: { asOf: string; files: unknown[] }): string;
export interface NearbyRecord {
  take(answer: { joinedSince?: unknown } | null | undefined): void;
  joinedSince(): { nodeId: string; deviceWord?: string; removableForSeconds?: number }[];
  offered(nodeId: string): boolean;
  removed(nodeId: string): boolean;
  markRemoved(nodeId: string): void;
  error(): string | null;
  setError(words: string | null): void;
}
export declare function createNearbyRecord(): NearbyRecord;
// The module's other exports.
export function isIdentifier(value: any): boolean;
export function asOfMillis(value: any): number;
export function decodePreview(answer: any, nodeId: any, poolId: any): any;
export function previewFresh(asOf: any, now: any): boolean;
export function removalContext(health: any, identity: any, offered: any): {
    poolId: any;
    hubUrl: any;
    joinedNodeId: any;
    offered: any;
};
export function nearbyRowButton(entry: any, record: any): string;
export const PREVIEW_SCHEMA: "zelph.operator-sealed-removal-preview/1";
export const CONTEXT_UNAVAILABLE: "device removal context is unavailable";
export const PREVIEW_UNAVAILABLE: "storage preview unavailable";
export const PREVIEW_INCOMPLETE: "storage preview is incomplete or belongs to another device or pool";
export const PREVIEW_FILES_INCOMPLETE: "storage preview has incomplete file safety facts";
export const PREVIEW_EXPIRED: "storage preview expired or pool context changed; preview again";
