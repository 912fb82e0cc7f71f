// Only the page with the printed address drives the studio: a request without the token, with a
// wrong one, to a foreign Host or from a foreign Origin gets 403, and so does a WebSocket upgrade
// from another origin, even one that knows the token (a page of another local site, in the real
// browser). None of them changes anything: the page that was driving still drives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { randomBytes } from 'node:crypto';
import { startStudio, launchBrowser, openStudio } from './harness.mjs';

function request(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path, headers: { Host: `127.0.0.1:${port}`, ...headers } });
    req.on('response', (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers, body: '' });
    });
    req.on('error', reject);
    req.end();
  });
}

function upgrade(port, path, headers) {
  return request(port, path, {
    Connection: 'Upgrade',
    Upgrade: 'websocket',
    'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
    ...headers,
  });
}

// A page of another origin on this machine, which tries the studio's WebSocket with its token.
function foreignSite(studioPort, token) {
  const page = `<!doctype html><script>
    const ws = new WebSocket('ws://127.0.0.1:${studioPort}/ws?token=${token}');
    ws.onopen = () => { document.title = 'opened'; ws.send(JSON.stringify({ type: 'stop' })); };
    ws.onclose = () => { if (document.title !== 'opened') document.title = 'refused'; };
  </script>`;
  const server = http.createServer((req, res) => res.end(page));
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('foreign requests are refused with 403 and change nothing', async () => {
  const studio = await startStudio('songs/examples/minimal.yaml');
  const browser = await launchBrowser();
  let site = null;
  try {
    const page = await openStudio(browser, studio);
    await page.evaluate(() => window.studio.play());
    await page.waitForFunction(() => window.studio.store.get().playing);

    const { port, token } = studio;
    const good = `/?token=${token}`;
    const origin = `http://127.0.0.1:${port}`;
    assert.equal((await request(port, good)).status, 200, 'the printed address is served');
    const refused = [
      ['no token', '/', {}],
      ['a wrong token', `/?token=${'0'.repeat(64)}`, {}],
      ['the token cut short', `/?token=${token.slice(0, -1)}`, {}],
      ['the token twice', `${good}&token=${token}`, {}],
      ['a file without the token', '/app.js', {}],
      ['a foreign Host', good, { Host: `corvalune.example:${port}` }],
      ['the Host of another port', good, { Host: `127.0.0.1:${port + 1}` }],
      ['a foreign Origin', good, { Origin: 'http://corvalune.example' }],
      ['a POST', good, { 'Content-Length': '0' }, 'POST'],
    ];
    for (const [what, path, headers, method] of refused) {
      const r = method
        ? await new Promise((resolve, reject) => {
            const req = http.request({ host: '127.0.0.1', port, path, method, headers: { Host: `127.0.0.1:${port}`, ...headers } }, (res) => {
              res.resume();
              resolve({ status: res.statusCode, headers: res.headers });
            });
            req.on('error', reject);
            req.end();
          })
        : await request(port, path, headers);
      assert.equal(r.status, 403, what);
      assert.equal(r.headers['cross-origin-opener-policy'], 'same-origin', what);
    }
    const refusedUpgrades = [
      ['a foreign Origin', `/ws?token=${token}`, { Origin: 'http://corvalune.example' }],
      ['no Origin', `/ws?token=${token}`, {}],
      ['the Origin of another port', `/ws?token=${token}`, { Origin: `http://127.0.0.1:${port + 1}` }],
      ['an Origin other than the Host', `/ws?token=${token}`, { Origin: `http://localhost:${port}` }],
      ['a wrong token', `/ws?token=${'f'.repeat(64)}`, { Origin: origin }],
      ['no token', '/ws', { Origin: origin }],
    ];
    for (const [what, path, headers] of refusedUpgrades) {
      assert.equal((await upgrade(port, path, headers)).status, 403, `WebSocket with ${what}`);
    }

    // In the browser: another local site that knows the token cannot open the WebSocket.
    site = await foreignSite(port, token);
    const foreign = await browser.newPage();
    await foreign.goto(`http://127.0.0.1:${site.address().port}/`);
    await foreign.waitForFunction(() => document.title !== '', null, { timeout: 20000 });
    assert.equal(await foreign.title(), 'refused');

    // Nothing changed: still connected, still playing, and the page still drives the studio.
    const state = await page.evaluate(() => window.studio.store.get());
    assert.equal(state.connection, 'connected');
    assert.equal(state.playing, true);
    await page.evaluate(() => window.studio.stop());
    await page.waitForFunction(() => !window.studio.store.get().playing);
    assert.doesNotMatch(await page.textContent('#status'), /taken over|error/);
    assert.match(studio.stderr(), /refused GET \/ws: foreign Origin/);
  } finally {
    if (site) site.close();
    await browser.close();
    const exit = await studio.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, studio.stderr());
  }
});
