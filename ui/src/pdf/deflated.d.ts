// A file's bytes, raw-deflated and in base64, made at build time (scripts/deflated-text.mjs).
declare module '*?deflated' {
  const base64: string;
  export default base64;
}
