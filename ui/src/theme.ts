// The one value that outlives the page: the colour theme, in local storage under "theme".
export const THEME_KEY = 'theme';

// Taken unchanged when stored (even ""); dark when nothing is stored or storage cannot be read.
export function storedTheme(): string {
  try {
    return localStorage.getItem(THEME_KEY) ?? 'dark';
  } catch {
    return 'dark';
  }
}

export function toggledTheme(theme: string): string {
  return theme === 'dark' ? 'light' : 'dark';
}

export function storeTheme(theme: string): void {
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // Storage refused (full or disabled): the window still switches, it just forgets.
  }
}
