// Stored entries that would take over the page, in Debian's Chromium: a
// refresh to another site, a frame and a style sheet do all of that in the
// classic view, which shows an entry's bytes as they are (the control), and
// nothing in the modern view, which keeps only harmless markup.
//
// Environment: BOARD_URL (the board's root URL, loopback only), CALENDAR_CONF
// (the settings file beside the served program, written here and removed at
// the end), CHROMIUM (default /usr/bin/chromium).
// Prints "ok"/"not ok" per check and closes with "N passed, N failed".

import { chromium } from 'playwright-core';
import { check, summary } from './check.mjs';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';

const boardUrl = new URL(process.env.BOARD_URL ?? '');
if (!['127.0.0.1', 'localhost', '[::1]'].includes(boardUrl.hostname)) {
  throw new Error(`BOARD_URL must be a loopback address: ${boardUrl}`);
}
const settingsFile = process.env.CALENDAR_CONF;
if (!settingsFile) throw new Error('CALENDAR_CONF must be set');
const useSettings = (text) => writeFileSync(settingsFile, text, { mode: 0o644 });

// Elsewhere: hosts that cannot exist, answered here so that a visit is seen.
const REFRESH_TARGET = 'http://refresh.invalid/moved';
const FRAME_TARGET = 'http://frame.invalid/';
const ENTRIES = {
  '19990301.dat': `<meta http-equiv="refresh" content="0;url=${REFRESH_TARGET}">移動しない`,
  '19990401.dat': `<iframe src="${FRAME_TARGET}"></iframe>` +
    '<style>body { background-color: rgb(1, 2, 3) !important }</style>' +
    '<p id="styled" style="color: rgb(4, 5, 6) !important">様式</p>',
};

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext();
const visited = [];
await context.route(/^http:\/\/[a-z]+\.invalid\//, (route) => {
  visited.push(route.request().url());
  return route.fulfill({ status: 200, contentType: 'text/html', body: '<p>elsewhere</p>' });
});
let page;

// Opens query in a page of its own, so that what one check's page does
// cannot reach the next.
async function open(query) {
  await page?.close();
  page = await context.newPage();
  page.setDefaultTimeout(15000);
  await page.goto(new URL(query, boardUrl).href);
  await page.waitForLoadState('load');
}

// What the page shows of the stored refresh, frame and style.
const effects = () => page.evaluate(() => ({
  refreshes: document.querySelectorAll('meta[http-equiv]').length,
  iframes: document.querySelectorAll('iframe').length,
  frames: window.frames.length,
  background: getComputedStyle(document.body).backgroundColor,
  styled: [...document.querySelectorAll('p')].filter((p) => getComputedStyle(p).color === 'rgb(4, 5, 6)').length,
}));

useSettings('view = modern\n');
await check('the entries are saved through the modern view', async () => {
  for (const [day, text] of Object.entries(ENTRIES)) {
    const response = await context.request.post(boardUrl.href, {
      form: { _charset_: 'UTF-8', hidden: day, S1: text }, maxRedirects: 0,
    });
    assert.equal(response.status(), 303, `saving ${day}`);
  }
});

await check('modern: a stored refresh is no refresh, and the page stays', async () => {
  await open('?month=199903');
  assert.equal((await effects()).refreshes, 0);
  assert.equal(await page.locator('li.day .entry').innerText(), '移動しない', 'its text is shown');
  assert.equal(new URL(page.url()).search, '?month=199903');
  assert.deepEqual(visited, []);
});

await check('modern: a stored frame and style sheet are neither loaded nor applied', async () => {
  await open('?month=199904');
  const seen = await effects();
  assert.equal(seen.iframes, 0, 'no iframe element');
  assert.equal(seen.frames, 0, 'no frame');
  assert.notEqual(seen.background, 'rgb(1, 2, 3)', 'the style sheet is applied');
  assert.equal(seen.styled, 0, 'a style attribute is applied');
  assert.equal(await page.locator('li.day .entry p').innerText(), '様式', 'its text is shown');
  assert.deepEqual(visited, []);
});

// The control: the same entries do all of it where they are shown as stored.
useSettings('');
await check('classic (control): the stored frame and style sheet load and apply', async () => {
  await open('?month=199904');
  const seen = await effects();
  assert.equal(seen.iframes, 1);
  assert.equal(seen.background, 'rgb(1, 2, 3)');
  assert.equal(seen.styled, 1);
});

await check('classic (control): the stored refresh sends the visitor elsewhere', async () => {
  await open('?month=199904');
  await Promise.all([page.waitForURL(REFRESH_TARGET), page.goto(new URL('?month=199903', boardUrl).href).catch(() => {})]);
  assert.ok(visited.includes(REFRESH_TARGET), `visited: ${visited.join(' ')}`);
});

await browser.close();
rmSync(settingsFile, { force: true });
summary();
