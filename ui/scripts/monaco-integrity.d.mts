import type { Plugin } from 'vite';

export const MONACO_VERSION: string;
export function monacoIntegrity(root?: string): Record<string, string>;
export function monacoIntegrityPlugin(): Plugin;
