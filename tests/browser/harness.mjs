// The browser tests' harness: `songtool studio` on a temporary copy of a song (any free port; the
// address read from its first line of output), Debian's Chromium driven by playwright-core
// (headless, no download, a fresh profile), and what the page's worklet output.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, copyFileSync, readFileSync, existsSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename, dirname, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const SONGTOOL = process.env.SONGTOOL;
export const SOURCE_DIR = process.env.CORV_SOURCE_DIR;
if (!SONGTOOL || !SOURCE_DIR) throw new Error('SONGTOOL and CORV_SOURCE_DIR must be set (CTest sets them)');

// Screenshots go under the build directory (the lead picks which go to docs/images).
export const SCREENSHOTS = join(process.env.CORV_BUILD_DIR || resolve(dirname(SONGTOOL), '..'), 'screenshots');

export function screenshotPath(name) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  return join(SCREENSHOTS, name);
}

export function tempDir() {
  return mkdtempSync(join(tmpdir(), 'corv-studio-'));
}

// Starts the studio on a copy of `song` (a path under the source tree) and waits for its address.
export async function startStudio(song, dir = tempDir()) {
  const copy = join(dir, basename(song));
  copyFileSync(join(SOURCE_DIR, song), copy);
  return startStudioOn(copy);
}

// Starts the studio on the song file `file` as it is (or as a new song when there is none).
export async function startStudioOn(file) {
  const copy = file;
  const proc = spawn(SONGTOOL, ['studio', copy], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const line = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: proc.stdout });
    lines.once('line', resolve);
    exited.then(({ code }) => reject(new Error(`songtool studio exited (${code}) before printing its address:\n${stderr}`)));
  });
  const url = new URL(line);
  return {
    url: line,
    port: Number(url.port),
    token: url.searchParams.get('token'),
    songFile: copy,
    stderr: () => stderr,
    // SIGTERM, as Ctrl-C would; resolves with the exit status.
    async stop() {
      proc.kill('SIGTERM');
      return exited;
    },
    // As a crash would: no chance to write anything.
    async kill() {
      proc.kill('SIGKILL');
      return exited;
    },
  };
}

function chromiumPath() {
  for (const p of ['/usr/lib/chromium/chromium', '/usr/bin/chromium']) if (existsSync(p)) return p;
  throw new Error('Debian chromium is not installed (scripts/bootstrap installs it)');
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

// Opens the studio's page and waits until it has the song; collects console errors and CSP
// violations into page.problems.
export async function openStudio(browser, studio) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 860 } });
  page.problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') page.problems.push(m.text());
  });
  page.on('pageerror', (e) => page.problems.push(String(e)));
  await page.goto(studio.url);
  await page.waitForFunction(() => window.studio && window.studio.store.get().ready, null, { timeout: 20000 });
  return page;
}

// The WAV file's bytes of `songtool render SONG OPTIONS...`.
export function renderWav(songFile, options) {
  const dir = tempDir();
  const wav = join(dir, 'render.wav');
  execFileSync(SONGTOOL, ['render', songFile, ...options, '--format', 'wav', '-o', wav], { stdio: 'ignore' });
  const bytes = readFileSync(wav);
  rmSync(dir, { recursive: true });
  return bytes;
}

// The 16-bit frames of `songtool render SONG --blocks N` (interleaved left/right), or of other
// options given as an array (['--from', '0:4', '--to', '1:7']).
export function renderFrames(songFile, blocksOrOptions) {
  const options = Array.isArray(blocksOrOptions) ? blocksOrOptions : ['--blocks', String(blocksOrOptions)];
  const bytes = renderWav(songFile, options);
  const data = bytes.indexOf(Buffer.from('data'));
  const size = bytes.readUInt32LE(data + 4);
  return new Int16Array(bytes.buffer.slice(bytes.byteOffset + data + 8, bytes.byteOffset + data + 8 + size));
}

// In the page: arm a capture of the next `frames` stream frames the worklet outputs.
export async function armCapture(page, frames) {
  await page.evaluate((n) => {
    window.__capture = window.studio.capture(n);
  }, frames);
}

// The first frame (from `from`) where two runs of interleaved 16-bit frames differ, or -1.
export function firstDifference(a, b, from = 0) {
  const n = Math.min(a.length, b.length);
  for (let i = from * 2; i < n; ++i) if (a[i] !== b[i]) return i >> 1;
  return -1;
}

// In the page: the studio's last `state` of the song (without its song model).
export function documentOf(page) {
  return page.evaluate(() => window.studio.store.get().document);
}

// In the page: waits until the studio's state has reached `revision` (the page's policy lets no
// text be evaluated as code, so each wait is a function of its own).
export async function waitForRevision(page, revision, timeout = 20000) {
  await page.waitForFunction((r) => (window.studio.store.get().document || { revision: 0 }).revision >= r, revision, { timeout });
  return documentOf(page);
}

// In the page: the armed capture once complete, as 16-bit values (each output float x 32768,
// which is exact for what the worklet writes; anything else would show as a fraction).
export async function capturedFrames(page) {
  const r = await page.evaluate(async () => {
    const c = await window.__capture;
    const n = c.left.length;
    const out = new Int16Array(n * 2);
    let inexact = 0;
    for (let i = 0; i < n; ++i) {
      const l = c.left[i] * 32768;
      const r = c.right[i] * 32768;
      if (!Number.isInteger(l) || !Number.isInteger(r)) inexact++;
      out[2 * i] = l;
      out[2 * i + 1] = r;
    }
    const bytes = new Uint8Array(out.buffer);
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { first: c.first, inexact, songStart: window.studio.songStart(), underruns: window.studio.underruns(), b64: btoa(s) };
  });
  const buf = Buffer.from(r.b64, 'base64');
  return { ...r, frames: new Int16Array(buf.buffer, buf.byteOffset, buf.length / 2) };
}
