// The words for a code editor that did not load. A script's error event carries no cause, so
// the file is fetched again: these cases stand in for the network with a scripted fetch.
import { createHash } from 'node:crypto';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { MONACO_BASE_URL } from './cdn';
import { moduleUrl, whyModuleFailed, whyNotLoaded } from './load-failure';

const base = MONACO_BASE_URL;
const hashOf = (text: string) => `sha384-${createHash('sha384').update(text).digest('base64')}`;
const hashes = { 'loader.js': hashOf('loader'), 'editor/editor.main.js': hashOf('main') };

function answerFetch(answer: () => Promise<Response>) {
  const fetch = vi.fn(answer);
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('a file that did not load', () => {
  test.each([
    [
      'no connection',
      () => Promise.reject(new TypeError('Load failed')),
      'loader.js could not be downloaded from cdn.jsdelivr.net: there is no connection, or the answer was refused.',
    ],
    ['an HTTP error', () => Promise.resolve(new Response('gone', { status: 404 })), 'cdn.jsdelivr.net answered loader.js with HTTP 404.'],
    [
      'other bytes than the package holds',
      () => Promise.resolve(new Response('loader; window.__tampered = true')),
      'loader.js was refused: what cdn.jsdelivr.net sent is not the file the program was built with.',
    ],
    ['the right bytes', () => Promise.resolve(new Response('loader')), 'loader.js was downloaded but did not run.'],
  ])('%s', async (_name, answer, reason) => {
    const fetch = answerFetch(answer);
    expect(await whyNotLoaded(`${base}/loader.js`, hashes)).toBe(reason);
    expect(fetch).toHaveBeenCalledExactlyOnceWith(`${base}/loader.js`, { mode: 'cors', credentials: 'omit' });
  });

  test('a file the package does not hold is not fetched', async () => {
    const fetch = answerFetch(() => Promise.resolve(new Response('x')));
    expect(await whyNotLoaded(`${base}/vs-not-here.js`, hashes)).toBe(
      "vs-not-here.js is not a file of the editor's package, so it was not loaded.",
    );
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe("the module loader's errors", () => {
  test.each([
    ['vs/editor/editor.main', `${base}/editor/editor.main.js`],
    ['vs/monaco.contribution-DO3azKX8', `${base}/monaco.contribution-DO3azKX8.js`],
    ['vs/nls.messages-loader!', null],
    ['other/module', null],
    ['vs/../../evil', null],
  ])('module %s is fetched from %s', (id, url) => expect(moduleUrl(id)).toBe(url));

  test('a module that failed to download is looked at like any file', async () => {
    answerFetch(() => Promise.resolve(new Response('main, tampered')));
    const error = Object.assign(new Error('[object Event]'), { phase: 'loading', moduleId: 'vs/editor/editor.main' });
    expect(await whyModuleFailed(error, hashes)).toBe(
      'editor/editor.main.js was refused: what cdn.jsdelivr.net sent is not the file the program was built with.',
    );
  });

  test.each([
    [{ phase: 'factory', moduleId: 'vs/editor/editor.main', message: 'x is not a function' }, 'vs/editor/editor.main failed as it started: x is not a function'],
    [{ phase: 'loading', moduleId: 'vs/nls.messages-loader!' }, 'vs/nls.messages-loader! could not be loaded.'],
    [new Error('Unrecognized require call'), 'Unrecognized require call'],
    ['a text', 'a text'],
  ])('%j reads %j, without a fetch', async (error, reason) => {
    const fetch = answerFetch(() => Promise.reject(new Error('not called')));
    expect(await whyModuleFailed(error, hashes)).toBe(reason);
    expect(fetch).not.toHaveBeenCalled();
  });
});
