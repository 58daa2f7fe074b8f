import type { Plugin } from 'vite';

export function deflatedText(bytes: Uint8Array): string;
export function deflatedTextPlugin(): Plugin;
