// The browser tests' harness: `songtool studio` on a temporary copy of a song (any free port; the
// address read from its first line of output), Debian's Chromium driven by playwright-core
// (headless, no download, a fresh profile), and what the page's worklet output.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, copyFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const SONGTOOL = process.env.SONGTOOL;
export const SOURCE_DIR = process.env.CORV_SOURCE_DIR;
if (!SONGTOOL || !SOURCE_DIR) throw new Error('SONGTOOL and CORV_SOURCE_DIR must be set (CTest sets them)');

export function tempDir() {
  return mkdtempSync(join(tmpdir(), 'corv-studio-'));
}

// Starts the studio on a copy of `song` (a path under the source tree) and waits for its address.
export async function startStudio(song, dir = tempDir()) {
  const copy = join(dir, basename(song));
  copyFileSync(join(SOURCE_DIR, song), copy);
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

// The 16-bit frames of `songtool render SONG --blocks N` (interleaved left/right).
export function renderFrames(songFile, blocks) {
  const dir = tempDir();
  const wav = join(dir, 'render.wav');
  execFileSync(SONGTOOL, ['render', songFile, '--blocks', String(blocks), '--format', 'wav', '-o', wav], { stdio: 'ignore' });
  const bytes = readFileSync(wav);
  rmSync(dir, { recursive: true });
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
