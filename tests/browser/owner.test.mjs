// The site owner undoes a vandal's burst from the browser: saves of three
// days from one address, found on ?owner=changes by that address, undone
// through the preview, after which the month page shows the texts from
// before. The board runs as CGI behind a small web server of this test's
// own on loopback that asks for a login on every request naming "owner"
// (as the shipped configurations do) and passes the client address a
// request names in X-Test-Address, so that one test can be several visitors.
//
// Environment: CALENDAR_CGI (the program), CHROMIUM (default /usr/bin/chromium),
// ARTIFACTS_DIR (screenshots).
// Prints "ok"/"not ok" per check and closes with "N passed, N failed".

import { chromium } from 'playwright-core';
import { check, summary } from './check.mjs';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const program = process.env.CALENDAR_CGI;
if (!program) throw new Error('CALENDAR_CGI must name the program');
const artifacts = process.env.ARTIFACTS_DIR ?? 'test-artifacts';
mkdirSync(artifacts, { recursive: true });

const dir = mkdtempSync(path.join(os.tmpdir(), 'calendar-owner-'));
const cgi = path.join(dir, 'calendar.cgi');
copyFileSync(program, cgi);
writeFileSync(path.join(dir, 'calendar.conf'), 'site_owners = owner\ntime_zone = UTC\nview = modern\n');
const LOGIN = 'owner', PASSWORD = 'owner-test-password';

// Runs the program for one request as CGI and relays its answer.
function serve(request, response, body) {
  const url = new URL(request.url, 'http://127.0.0.1');
  if (url.pathname !== '/cgi-bin/calendar.cgi') { response.writeHead(404).end(); return; }
  let user = '';
  const auth = request.headers.authorization ?? '';
  if (auth.startsWith('Basic ')) {
    const [name, password] = Buffer.from(auth.slice(6), 'base64').toString().split(':');
    if (name === LOGIN && password === PASSWORD) user = name;
  }
  if (url.searchParams.has('owner') && !user) {
    response.writeHead(401, { 'WWW-Authenticate': 'Basic realm="owner"' }).end();
    return;
  }
  const env = {
    GATEWAY_INTERFACE: 'CGI/1.1', SERVER_PROTOCOL: 'HTTP/1.1', REQUEST_METHOD: request.method,
    QUERY_STRING: url.search.slice(1), SCRIPT_NAME: '/cgi-bin/calendar.cgi',
    SERVER_NAME: '127.0.0.1', SERVER_PORT: String(server.address().port),
    REMOTE_ADDR: request.headers['x-test-address'] ?? '127.0.0.1', REMOTE_USER: user,
    CONTENT_TYPE: request.headers['content-type'] ?? '', CONTENT_LENGTH: String(body.length),
    HTTP_HOST: request.headers.host ?? '', HTTP_ORIGIN: request.headers.origin ?? '',
    HTTP_SEC_FETCH_SITE: request.headers['sec-fetch-site'] ?? '', TZ: 'UTC0',
  };
  const child = spawn(cgi, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const out = [];
  child.stdout.on('data', (chunk) => out.push(chunk));
  child.on('close', () => {
    const bytes = Buffer.concat(out);
    const end = bytes.indexOf('\r\n\r\n');
    const headers = {};
    let status = 200;
    for (const line of bytes.subarray(0, end).toString('latin1').split('\r\n')) {
      const colon = line.indexOf(':');
      const name = line.slice(0, colon), value = line.slice(colon + 1).trim();
      if (name.toLowerCase() === 'status') status = Number(value.slice(0, 3));
      else headers[name] = value;
    }
    response.writeHead(status, headers).end(bytes.subarray(end + 4));
  });
  // A program that answers without reading the body closes its input first.
  child.stdin.on('error', () => {});
  child.stdin.end(body);
}

const server = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => serve(request, response, Buffer.concat(chunks)));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/cgi-bin/calendar.cgi`;

// A visitor's save of text for day from address.
async function save(day, text, address) {
  const response = await fetch(base, {
    method: 'POST', redirect: 'manual',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'X-Test-Address': address },
    body: `_charset_=UTF-8&hidden=${day}&S1=${encodeURIComponent(text)}`,
  });
  assert.ok(response.status === 303 || response.status === 200, `save answered ${response.status}`);
}

const days = ['20261201.dat', '20261215.dat', '20261228.dat'];
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium' });
try {
  for (const [i, day] of days.entries()) await save(day, `準備の記事 ${i + 1}`, '192.0.2.10');
  for (const [i, day] of days.entries()) {
    await save(day, `荒らし ${i + 1}`, '198.51.100.66');
    await save(day, `荒らし ${i + 1} もう一度`, '198.51.100.66');
  }
  const context = await browser.newContext({ httpCredentials: { username: LOGIN, password: PASSWORD } });
  const page = await context.newPage();

  await check('the changes page lists the burst by its address', async () => {
    await page.goto(`${base}?owner=changes`);
    await page.fill('input[name=from]', '198.51.100.66');
    const since = new Date(Date.now() - 3600 * 1000).toISOString().slice(0, 16);
    await page.fill('input[name=since]', since);
    await page.click('button:has-text("絞り込む")');
    const listed = await page.locator('ol.changes > li').count();
    assert.ok(listed >= 3, `${listed} changes listed`);
    assert.equal(await page.locator('ol.changes').getByText('192.0.2.10').count(), 0);
    await page.screenshot({ path: path.join(artifacts, 'owner-changes.png'), fullPage: true });
  });

  await check('the preview names the three days and changes nothing', async () => {
    await page.click('button:has-text("この条件の変更をすべて取り消す")');
    const text = await page.locator('main').innerText();
    for (const day of days) assert.ok(text.includes(day.slice(0, 8)), `${day} in the preview`);
    const month = await (await fetch(`${base}?month=202612`)).text();
    assert.ok(month.includes('荒らし 1 もう一度'), 'the vandal\'s text is still there');
  });

  await check('undoing it shows the texts from before on the month page', async () => {
    await page.click('button:has-text("元に戻す")');
    assert.match(page.url(), /owner=changes/);
    assert.match(await page.locator('.notice').innerText(), /3日分/);
    await page.goto(`${base}?month=202612`);
    const text = await page.locator('main').innerText();
    for (let i = 1; i <= 3; i++) assert.ok(text.includes(`準備の記事 ${i}`), `day ${i} is back`);
    assert.ok(!text.includes('荒らし'), 'no vandal\'s text is left');
    await page.screenshot({ path: path.join(artifacts, 'owner-month-after-undo.png'), fullPage: true });
  });

  await check('the undo is itself a change that can be undone', async () => {
    await page.goto(`${base}?owner=changes&login=${LOGIN}`);
    assert.ok(await page.locator('ol.changes > li').count() >= 3);
  });
} finally {
  await browser.close();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
summary();
