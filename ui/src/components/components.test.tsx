import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from 'preact';
import { ErrorLog } from './ErrorLog';
import { Toolbar } from './Toolbar';
import { MIN_PANE_PX, splitShare } from './Divider';
import type { ToolbarProps } from './props';

const host = () => {
  const el = document.createElement('div');
  document.body.appendChild(el);
  return el;
};

afterEach(() => {
  document.body.innerHTML = '';
});

function toolbar(overrides: Partial<ToolbarProps> = {}) {
  const calls: string[] = [];
  const cb = (name: string) => () => calls.push(name);
  const props: ToolbarProps = {
    onOpen: cb('open'),
    onSave: cb('save'),
    onSaveAs: cb('saveAs'),
    onCompile: cb('compile'),
    onExport: cb('export'),
    onInsertImage: cb('image'),
    onOpenSettings: cb('settings'),
    onToggleTheme: cb('theme'),
    theme: 'dark',
    currentPath: null,
    hasPdf: true,
    isCompiling: false,
    isTranslating: false,
    ...overrides,
  };
  const el = host();
  render(<Toolbar {...props} />, el);
  return { el, calls, buttons: [...el.querySelectorAll('button')] };
}

describe('Toolbar', () => {
  it('has three groups and seven buttons with their labels, tooltips, classes and icons', () => {
    const { el, buttons, calls } = toolbar();
    expect([...el.firstElementChild!.children].map((c) => c.className)).toStrictEqual(['toolbar-left', 'toolbar-center', 'toolbar-right']);
    expect(el.querySelector('.toolbar-title')!.textContent).toBe('Pendrake');
    const table = buttons.map((b) => [b.textContent, b.title, b.className, b.querySelector('svg')!.getAttribute('width')]);
    expect(table).toStrictEqual([
      ['Open', 'Open .tex file (Ctrl+O)', 'btn btn-secondary', '14'],
      ['Save', 'Save .tex (Ctrl+S) \u2014 double-click for Save As', 'btn btn-secondary', '14'],
      ['Compile', 'Compile LaTeX (Ctrl+Enter)', 'btn btn-primary', '14'],
      ['Export PDF', 'Export compiled PDF to file', 'btn btn-secondary', '14'],
      ['Insert from Image', 'Insert LaTeX from handwritten image', 'btn btn-secondary', '14'],
      ['', 'Switch to light mode', 'btn btn-icon', '16'],
      ['', 'Settings', 'btn btn-icon', '16'],
    ]);
    for (const b of buttons) {
      const svg = b.querySelector('svg')!;
      expect([svg.getAttribute('viewBox'), svg.getAttribute('fill'), svg.getAttribute('stroke'), svg.getAttribute('stroke-width')]).toStrictEqual(['0 0 24 24', 'none', 'currentColor', '2']);
      expect(b.disabled).toBe(false);
    }
    // The icon-only buttons are named by their tooltips.
    expect(buttons.slice(5).map((b) => b.getAttribute('aria-label'))).toStrictEqual(['Switch to light mode', 'Settings']);
    for (const b of buttons) b.click();
    expect(calls).toStrictEqual(['open', 'save', 'compile', 'export', 'image', 'theme', 'settings']);
  });

  it.each([
    [null, 'Untitled', 'Unsaved document'],
    ['/tmp/notes/thesis.tex', 'thesis.tex', '/tmp/notes/thesis.tex'],
    ['/tmp/a.b/thesis.final.tex', 'thesis.final.tex', '/tmp/a.b/thesis.final.tex'],
  ])('the path %s shows as %s with the tooltip %s', (currentPath, name, tooltip) => {
    const { el } = toolbar({ currentPath });
    const span = el.querySelector('.toolbar-filename')!;
    expect([span.textContent, span.getAttribute('title')]).toStrictEqual([name, tooltip]);
  });

  it.each([
    ['dark', 'Switch to light mode', 8],
    ['light', 'Switch to dark mode', 0],
    ['', 'Switch to light mode', 8],
    ['sepia', 'Switch to light mode', 8],
  ])('theme %j: the theme button reads %s', (theme, title, rays) => {
    const { buttons } = toolbar({ theme });
    expect(buttons[5].title).toBe(title);
    expect(buttons[5].querySelectorAll('line')).toHaveLength(rays);
  });

  it.each([
    ['isCompiling', 2, 'Compiling...'],
    ['isTranslating', 4, 'Translating...'],
  ])('%s: the button is disabled and busy, its tooltip unchanged', (flag, index, busy) => {
    const idle = toolbar().buttons[index];
    const { buttons, calls } = toolbar({ [flag]: true });
    const b = buttons[index];
    expect(b.disabled).toBe(true);
    expect(b.hasAttribute('disabled')).toBe(true);
    expect(b.textContent).toBe(busy);
    expect(b.querySelector('svg')).toBeNull();
    expect(b.firstElementChild!.className).toBe('spinner');
    expect(b.title).toBe(idle.title);
    b.click();
    expect(calls).toStrictEqual([]);
    expect(buttons.filter((x) => x.disabled)).toStrictEqual([b]);
  });

  it('Export PDF is disabled without a PDF and shows no busy form', () => {
    const { buttons } = toolbar({ hasPdf: false });
    expect(buttons[3].disabled).toBe(true);
    expect(buttons[3].textContent).toBe('Export PDF');
    expect(buttons[3].querySelector('svg')).not.toBeNull();
  });

  const press = (b: HTMLButtonElement, type: string, detail: number) =>
    b.dispatchEvent(new MouseEvent(type, { bubbles: true, detail }));

  it.each([
    ['a double-click is one Save, then Save As', [['click', 1], ['click', 2], ['dblclick', 2]], ['save', 'saveAs']],
    ['a triple click is one Save, then Save As', [['click', 1], ['click', 2], ['dblclick', 2], ['click', 3]], ['save', 'saveAs']],
    ['two single clicks are two Saves', [['click', 1], ['click', 1]], ['save', 'save']],
    ['clicks from the keyboard (detail 0) each Save', [['click', 0], ['click', 0]], ['save', 'save']],
  ] as const)('Save: %s', (_name, events, expected) => {
    const { buttons, calls } = toolbar();
    for (const [type, detail] of events) press(buttons[1], type, detail);
    expect(calls).toStrictEqual(expected);
  });

  it('hands the keys back after every action but Settings, and only after it', () => {
    const { buttons, calls } = toolbar({ onAfterAction: () => calls.push('after') });
    for (const b of buttons) b.click();
    expect(calls).toStrictEqual(
      ['open', 'after', 'save', 'after', 'compile', 'after', 'export', 'after', 'image', 'after', 'theme', 'after', 'settings'],
    );
    calls.length = 0;
    press(buttons[1], 'dblclick', 2);
    expect(calls).toStrictEqual(['saveAs', 'after']);
  });

  it('a button without a double-click action acts on each click of a double-click', () => {
    const { buttons, calls } = toolbar();
    press(buttons[0], 'click', 1);
    press(buttons[0], 'click', 2);
    expect(calls).toStrictEqual(['open', 'open']);
  });
});

describe('ErrorLog', () => {
  it.each([null, ''])('draws nothing for %j', (error) => {
    const el = host();
    render(<ErrorLog error={error} onDismiss={() => {}} />, el);
    expect(el.innerHTML).toBe('');
  });

  it('shows the header, a dismiss cross and the text as plain text', () => {
    const el = host();
    const onDismiss = vi.fn();
    const text = '! LaTeX Error: <script>x</script>\n\n  l.5   two  blanks';
    render(<ErrorLog error={text} onDismiss={onDismiss} />, el);
    const log = el.querySelector('.error-log')!;
    expect([...log.children].map((c) => [c.tagName, c.className])).toStrictEqual([['DIV', 'error-log-header'], ['PRE', 'error-log-body']]);
    expect(log.querySelector('.error-log-header span')!.textContent).toBe('Compilation Error');
    expect(log.querySelector('pre')!.textContent).toBe(text);
    expect(log.querySelector('pre script')).toBeNull();
    const dismiss = log.querySelector('button')!;
    expect([dismiss.className, dismiss.textContent, dismiss.hasAttribute('title')]).toStrictEqual(['btn btn-icon btn-small', '', false]);
    expect(dismiss.getAttribute('aria-label')).toBe('Dismiss');
    expect(dismiss.querySelector('svg')!.getAttribute('width')).toBe('14');
    expect(dismiss.querySelectorAll('svg line')).toHaveLength(2);
    dismiss.click();
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});

describe('divider share', () => {
  it.each([
    ['the middle', 702, 0.5],
    ['a quarter', 352, 0.25],
    ['past the left end', -50, MIN_PANE_PX / 1400],
    ['past the right end', 5000, 1 - MIN_PANE_PX / 1400],
  ])('a pointer at %s', (_name, x, share) => {
    expect(splitShare(x, 0, 1404, 4)).toBeCloseTo(share);
  });

  it('keeps an even split when there is no room for both minimums', () => {
    expect(splitShare(100, 0, 2 * MIN_PANE_PX + 4, 4)).toBe(0.5);
  });
});
