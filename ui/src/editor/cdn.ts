// The code editor is fetched at run time from this CDN folder, never bundled.
export const MONACO_BASE_URL = 'https://cdn.jsdelivr.net/npm/monaco-editor@0.55.1/min/vs';
