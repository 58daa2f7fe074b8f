// Every class the script puts on an element is defined in the sheet, and every class the sheet
// defines is used.
import { describe, expect, it } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';

// Vitest runs from the ui/ folder.
const src = join(process.cwd(), 'src');

function sheetClasses(css: string): Set<string> {
  const rules = css.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\{[^{}]*\}/g, '{}');
  return new Set([...rules.matchAll(/\.(-?[A-Za-z_][\w-]*)/g)].map((m) => m[1]));
}

const words = (text: string) => text.split(/\s+/).filter((w) => /^[A-Za-z_][\w-]*$/.test(w));
const literals = (code: string) =>
  [...code.matchAll(/'([^'\n]*)'|"([^"\n]*)"|`([^`]*)`/g)].map((m) => (m[1] ?? m[2] ?? m[3]).replace(/\$\{[^}]*\}/g, ' '));

// Balanced braces from `start`, which holds "{".
function braced(code: string, start: number): string {
  let depth = 0;
  for (let i = start; i < code.length; ++i) {
    if (code[i] === '{') ++depth;
    else if (code[i] === '}' && --depth === 0) return code.slice(start + 1, i);
  }
  return '';
}

export function scriptClasses(code: string): Set<string> {
  const found: string[] = [];
  for (const m of code.matchAll(/\bclass(?:Name)?\s*=\s*"([^"]*)"/g)) found.push(...words(m[1]));
  for (const m of code.matchAll(/\bclass(?:Name)?\s*=\s*\{/g)) {
    for (const l of literals(braced(code, m.index + m[0].length - 1))) found.push(...words(l));
  }
  for (const m of code.matchAll(/\.className\s*=\s*(['"`])([^'"`]*)\1/g)) found.push(...words(m[2]));
  for (const m of code.matchAll(/classList\.(?:add|toggle|replace)\(([^)]*)\)/g)) {
    for (const l of literals(m[1])) found.push(...words(l));
  }
  return new Set(found);
}

function scriptFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = join(dir, e.name);
    if (e.isDirectory()) return scriptFiles(full);
    if (!/\.tsx?$/.test(e.name) || /\.test\.tsx?$/.test(e.name)) return [];
    return [full];
  });
}

describe('style classes', () => {
  const defined = sheetClasses(readFileSync(join(src, 'style.css'), 'utf8'));
  const usedBy = new Map<string, string[]>();
  for (const file of scriptFiles(src)) {
    for (const c of scriptClasses(readFileSync(file, 'utf8'))) {
      usedBy.set(c, [...(usedBy.get(c) ?? []), relative(src, file)]);
    }
  }

  it('finds class names in the forms the components write them', () => {
    const code = `<div class="a b-c" /> <p class={x ? 'd' : "e"} /> <i class={\`f \${g}\`} /> el.className = 'h'; el.classList.add('i', "j");`;
    expect([...scriptClasses(code)].sort()).toStrictEqual(['a', 'b-c', 'd', 'e', 'f', 'h', 'i', 'j']);
  });

  it('every class the script uses is defined in the sheet', () => {
    const undefinedClasses = [...usedBy].filter(([c]) => !defined.has(c)).map(([c, files]) => `${c} (${files.join(', ')})`);
    expect(undefinedClasses).toStrictEqual([]);
  });

  it('every class the sheet defines is used', () => {
    const unused = [...defined].filter((c) => !usedBy.has(c));
    expect(unused).toStrictEqual([]);
  });
});

// A hovered secondary button keeps its label readable in both themes.
describe('secondary button hover', () => {
  const css = readFileSync(join(src, 'style.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  const block = (selector: string) => {
    const at = css.indexOf(`${selector} {`);
    return at < 0 ? '' : braced(css, css.indexOf('{', at));
  };
  const value = (body: string, name: string) => new RegExp(`${name}:\\s*([^;]+);`).exec(body)?.[1].trim() ?? '';
  const luminance = (hex: string) => {
    const full = hex.length === 4 ? hex.replace(/#(.)(.)(.)/, '#$1$1$2$2$3$3') : hex;
    const [r, g, b] = [1, 3, 5].map((i) => {
      const c = parseInt(full.slice(i, i + 2), 16) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a: string, b: string) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };

  it.each([
    ['dark', ':root', '.btn-secondary:hover:not(:disabled)'],
    ['light', "[data-theme='light']", "[data-theme='light'] .btn-secondary:hover:not(:disabled)"],
  ])('%s theme', (_theme, variables, hover) => {
    const fill = value(block(hover), 'background');
    const text = value(block(variables), '--text');
    expect(fill).toMatch(/^#[0-9a-f]{3,6}$/i);
    expect(contrast(fill, text)).toBeGreaterThan(4.5);
  });
});
