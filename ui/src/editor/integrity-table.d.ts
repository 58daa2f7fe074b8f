// SHA-384 integrity of each code-editor file, keyed by its path below the CDN's base URL;
// made at build time from the pinned package (scripts/monaco-integrity.mjs).
declare module 'virtual:monaco-integrity' {
  const table: Readonly<Record<string, string>>;
  export default table;
}
