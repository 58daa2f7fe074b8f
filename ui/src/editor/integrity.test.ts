// The integrity gate on what the page downloads; a tampered file in the real window is in
// tests/e2e/editor.test.mjs.
import { createHash } from 'node:crypto';
import table from 'virtual:monaco-integrity';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { MONACO_BASE_URL } from './cdn';
import { abandonDownloads, admit, guardInsertions, integrityFor, startCheckedWorker } from './integrity';

const hashOf = (text: string) => `sha384-${createHash('sha384').update(text).digest('base64')}`;
const base = MONACO_BASE_URL;
const hashes = { 'loader.js': hashOf('loader'), 'editor/editor.main.css': hashOf('css'), 'w.js': hashOf('worker') };

afterEach(() => vi.restoreAllMocks());

test('the build-time table covers the loader, the main module and style sheet and the editor worker', () => {
  expect(base).toBe('https://cdn.jsdelivr.net/npm/monaco-editor@0.55.1/min/vs');
  const keys = Object.keys(table);
  expect(keys).toEqual(expect.arrayContaining(['loader.js', 'editor/editor.main.js', 'editor/editor.main.css']));
  expect(keys.some((k) => /^assets\/editor\.worker-[\w-]+\.js$/.test(k))).toBe(true);
  expect(Object.values(table).every((h) => /^sha384-[A-Za-z0-9+/]{64}$/.test(h))).toBe(true);
});

test.each([
  [`${base}/loader.js`, hashes['loader.js']],
  [`${base}/editor/editor.main.css`, hashes['editor/editor.main.css']],
  [`${base}/unknown.js`, undefined],
  [`${base}/../vs/loader.js`, undefined],
  [`${base}-evil/loader.js`, undefined],
  ['https://elsewhere.example/loader.js', undefined],
  [`${base}/constructor`, undefined],
])('integrity of %s', (url, want) => expect(integrityFor(url, hashes)).toBe(want));

describe('insertion guard', () => {
  function guardedHead() {
    const parent = document.createElement('div');
    guardInsertions(parent, hashes);
    return parent;
  }
  const script = (src: string) => Object.assign(document.createElement('script'), { src });

  test('a known script or style sheet goes in with its hash and crossorigin="anonymous"', () => {
    const parent = guardedHead();
    const s = parent.appendChild(script(`${base}/loader.js`));
    const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href: `${base}/editor/editor.main.css` });
    parent.insertBefore(link, s);
    expect([...parent.children]).toEqual([link, s]);
    expect([s.integrity, s.crossOrigin, link.integrity, link.crossOrigin]).toEqual([
      hashes['loader.js'],
      'anonymous',
      hashes['editor/editor.main.css'],
      'anonymous',
    ]);
  });

  test.each([`${base}/nls.messages.de.js.js`, 'https://elsewhere.example/x.js', 'http://127.0.0.1:1/x.js'])(
    'a download without a known hash (%s) stays out, and its loader hears an error',
    async (src) => {
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      const parent = guardedHead();
      const s = script(src);
      const failed = new Promise((r) => s.addEventListener('error', r));
      expect(parent.appendChild(s)).toBe(s);
      parent.append(script(src), 'text');
      await failed;
      expect(parent.children).toHaveLength(0);
      expect(parent.textContent).toBe('text');
      expect(errors).toHaveBeenCalledWith(expect.stringContaining(src));
    },
  );

  test('guards an element once, however often it is asked to', () => {
    const parent = guardedHead();
    const wrapped = parent.appendChild;
    guardInsertions(parent, hashes);
    expect(parent.appendChild).toBe(wrapped);
  });

  test('abandoning ends the downloads still under way as failed, and only those', () => {
    const parent = guardedHead();
    const loaded = parent.appendChild(script(`${base}/loader.js`));
    const stalled = parent.appendChild(script(`${base}/loader.js`));
    const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href: `${base}/editor/editor.main.css` });
    parent.append(link);
    const inline = parent.appendChild(document.createElement('script'));
    loaded.dispatchEvent(new Event('load'));
    const heard: string[] = [];
    for (const [name, el] of [['loaded', loaded], ['stalled', stalled], ['link', link], ['inline', inline]] as const) {
      el.addEventListener('error', () => heard.push(name));
    }
    abandonDownloads();
    expect(heard).toEqual(['stalled', 'link']);
    expect([...parent.children]).toEqual([loaded, inline]);
    // Each is told once: a second call finds nothing under way.
    abandonDownloads();
    expect(heard).toEqual(['stalled', 'link']);
  });

  test('inline scripts and other elements pass untouched', () => {
    const parent = guardedHead();
    const inline = parent.appendChild(document.createElement('script'));
    const style = parent.appendChild(document.createElement('style'));
    expect([inline.integrity, style.parentNode === parent]).toEqual(['', true]);
    expect(admit(document.createElement('div'), hashes)).toBe(true);
  });
});

describe('checked worker', () => {
  const workerUrl = `${base}/w.js`;
  function stubWorkers() {
    const started: string[] = [];
    class FakeWorker extends EventTarget {
      constructor(url: string) {
        super();
        started.push(url);
      }
    }
    vi.stubGlobal('Worker', FakeWorker);
    return started;
  }
  const serve = (body: string) =>
    vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response(body, { status: 200 }));

  test('starts from the fetched bytes once they match', async () => {
    const started = stubWorkers();
    const fetch = serve('worker');
    await startCheckedWorker(workerUrl, 'label', hashes);
    expect(fetch).toHaveBeenCalledWith(workerUrl, { mode: 'cors', credentials: 'omit' });
    expect(started).toHaveLength(1);
    expect(started[0]).toMatch(/^blob:/);
  });

  test('a tampered worker is not started', async () => {
    const started = stubWorkers();
    serve('worker; stealSecrets()');
    await expect(startCheckedWorker(workerUrl, 'label', hashes)).rejects.toThrow('integrity mismatch');
    expect(started).toEqual([]);
  });

  test('a worker without a known hash is not even fetched', async () => {
    const started = stubWorkers();
    const fetch = serve('worker');
    await expect(startCheckedWorker(`${base}/other.js`, 'label', hashes)).rejects.toThrow('no known integrity hash');
    expect(fetch).not.toHaveBeenCalled();
    expect(started).toEqual([]);
  });
});
