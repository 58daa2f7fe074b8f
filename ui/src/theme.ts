// The one value that outlives the page: the colour theme, in local storage under "theme".
export const THEME_KEY = 'theme';

export type ThemeName = 'dark' | 'light';

// The style sheet shows its light colours for "light" alone; the editor and the toolbar
// follow the same rule, so every other value is dark everywhere.
export function isLightTheme(theme: string): boolean {
  return theme === 'light';
}

// Dark unless "light" is stored; dark too when storage cannot be read.
export function storedTheme(): ThemeName {
  try {
    return isLightTheme(localStorage.getItem(THEME_KEY) ?? '') ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

export function toggledTheme(theme: string): ThemeName {
  return isLightTheme(theme) ? 'dark' : 'light';
}

export function storeTheme(theme: string): void {
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // Storage refused (full or disabled): the window still switches, it just forgets.
  }
}
