// What a visitor does with the calendar board, in Debian's Chromium:
// browse months, open a day, write Japanese text with markup, save, reopen,
// resubmit, clear; every page must be read as Shift_JIS, no script stored in
// an entry may run, and a form on another site cannot save.
//
// Environment: BOARD_URL (the board's root URL, loopback only), ARTIFACTS_DIR
// (screenshots), CHROMIUM (default /usr/bin/chromium).
// Prints "ok"/"not ok" per check and closes with "N passed, N failed".

import { chromium } from 'playwright-core';
import { check, summary } from './check.mjs';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

const boardUrl = new URL(process.env.BOARD_URL ?? '');
if (!['127.0.0.1', 'localhost', '[::1]'].includes(boardUrl.hostname)) {
  throw new Error(`BOARD_URL must be a loopback address: ${boardUrl}`);
}
const artifacts = process.env.ARTIFACTS_DIR ?? 'test-artifacts';
mkdirSync(artifacts, { recursive: true });

// The text a visitor types: kanji, hiragana, full-width katakana, half-width
// katakana (with voiced and semi-voiced marks), ～ and ①, a line break,
// markup, an ampersand and the literal text "&lt;".
const TYPED = '今日は晴れ、ひらがなとカタカナとﾃﾞｰﾀﾍﾞｰｽのﾊﾟｽ～①\n<b>太字</b> & 記号 &lt; です';
// The month page renders it: katakana widened, the line break kept, the
// markup applied, "&lt;" shown as "<".
const RENDERED = '今日は晴れ、ひらがなとカタカナとデータベースのパス～①\n太字 & 記号 < です';
// The editor shows the stored text as typed, katakana widened.
const EDITED = '今日は晴れ、ひらがなとカタカナとデータベースのパス～①\n<b>太字</b> & 記号 &lt; です';


const userDataDir = mkdtempSync(path.join(tmpdir(), 'board-chromium-'));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
});
const page = context.pages()[0] ?? await context.newPage();
page.setDefaultTimeout(15000);

// Everything the page does that a stored entry must not cause.
const scriptSigns = [];
page.on('dialog', (d) => { scriptSigns.push(`dialog: ${d.message()}`); d.dismiss(); });
page.on('pageerror', (e) => scriptSigns.push(`page error: ${e.message}`));
const cspReports = [];
page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) cspReports.push(m.text()); });

// Each page loaded, with the encoding the browser decoded it in.
const visited = [];
async function arrived() {
  await page.waitForLoadState('load');
  visited.push({ url: page.url(), charset: await page.evaluate(() => document.characterSet) });
}

async function open(query = '') {
  await page.goto(new URL(query, boardUrl).href);
  await arrived();
}

async function clickAndArrive(locator) {
  await Promise.all([page.waitForNavigation(), locator.click()]);
  await arrived();
}

// The month page as the browser sees it: title and the rows of the table.
async function monthView() {
  return page.evaluate(() => ({
    title: document.title,
    rows: [...document.querySelectorAll('table tr')]
      .filter((tr) => tr.querySelector('td a'))
      .map((tr) => {
        const cells = tr.querySelectorAll('td');
        return {
          day: cells[0].innerText.trim(),
          href: cells[0].querySelector('a').getAttribute('href'),
          weekday: cells[1]?.innerText.trim(),
          text: cells[2]?.innerText.replace(/\n$/, '') ?? '',
          html: cells[2]?.innerHTML.trim() ?? '',
        };
      }),
  }));
}

async function dayCell(day) {
  const row = (await monthView()).rows.find((r) => r.day === String(day));
  assert.ok(row, `no row for day ${day}`);
  return row;
}

const link = (text) => page.locator('a', { hasText: new RegExp(`^${text}$`) });
const textarea = () => page.locator('textarea[name=S1]');
const sendButton = () => page.locator('input[type=submit][value="送信"]');

async function saveDay(month, day, text) {
  await open(`?month=${month}`);
  await clickAndArrive(link(day));
  await textarea().fill(text);
  await clickAndArrive(sendButton());
}

const daysIn = (y, m) => new Date(y, m, 0).getDate();

await check('the root URL shows the current month', async () => {
  const before = new Date();
  await open('');
  const after = new Date();
  const view = await monthView();
  // The server's local time zone may differ from ours: allow its UTC month too,
  // and a month turning over during the request.
  const months = [before, after].flatMap((d) => [
    [d.getFullYear(), d.getMonth() + 1], [d.getUTCFullYear(), d.getUTCMonth() + 1]]);
  const shown = months.find(([y, m]) => view.title === `${y}年${m}月`);
  assert.ok(shown, `title ${view.title}, expected ${months[0].join('年')}月`);
  assert.equal(view.rows.length, daysIn(...shown));
});

await check('a given month lists its days with weekdays and day links', async () => {
  await open('?month=199807');
  const view = await monthView();
  assert.equal(view.title, '1998年7月');
  assert.equal(view.rows.length, 31);
  // 5 July 1998 was a Sunday, 11 July a Saturday.
  assert.deepEqual(
    [view.rows[4].weekday, view.rows[5].weekday, view.rows[10].weekday],
    ['日', '月', '土']);
  assert.match(view.rows[4].href, /\?date=19980705\.dat$/);
  assert.ok(view.rows.every((r) => r.text.trim() === ''), 'a fresh month has no entries');
});

await check('前月 and 翌月 move between months, across years', async () => {
  await open('?month=199901');
  const steps = [['前月', '1998年12月', 31], ['翌月', '1999年1月', 31], ['翌月', '1999年2月', 28]];
  for (const [label, title, days] of steps) {
    await clickAndArrive(link(label));
    const view = await monthView();
    assert.equal(view.title, title, `after ${label}`);
    assert.equal(view.rows.length, days, `days of ${title}`);
  }
});

await check('a day opens an empty editor', async () => {
  await open('?month=199807');
  await clickAndArrive(link(20));
  assert.equal(await page.locator('h2').innerText(), '(1998年07月20日)の書き込み');
  assert.equal(await textarea().inputValue(), '');
  assert.equal(await page.locator('input[name=hidden]').inputValue(), '19980720.dat');
  await page.screenshot({ path: path.join(artifacts, 'editor-empty.png'), fullPage: true });
});

let firstSave;
await check('Japanese text with markup is saved and rendered, katakana widened', async () => {
  await textarea().fill(TYPED);
  await page.screenshot({ path: path.join(artifacts, 'editor-typed.png'), fullPage: true });
  await clickAndArrive(sendButton());
  const view = await monthView();
  assert.equal(view.title, '1998年7月');
  firstSave = await dayCell(20);
  assert.equal(firstSave.text, RENDERED);
  const bold = page.locator('table tr', { has: link(20) }).locator('b');
  assert.equal(await bold.innerText(), '太字');
  assert.equal((await dayCell(19)).text.trim(), '', 'the neighbouring day stays empty');
  await page.screenshot({ path: path.join(artifacts, 'month-with-entry.png'), fullPage: true });
});

await check('reopened and sent unchanged, the entry reads the same', async () => {
  await clickAndArrive(link(20));
  const shown = await textarea().inputValue();
  assert.equal(shown, EDITED);
  await page.screenshot({ path: path.join(artifacts, 'editor-reopened.png'), fullPage: true });
  await clickAndArrive(sendButton());
  const again = await dayCell(20);
  assert.equal(again.text, firstSave.text);
  assert.equal(again.html, firstSave.html);
  await clickAndArrive(link(20));
  assert.equal(await textarea().inputValue(), shown, 'editor text after the resubmit');
});

await check('an entry is cleared by sending an empty text', async () => {
  await textarea().fill('');
  await clickAndArrive(sendButton());
  assert.equal((await dayCell(20)).text.trim(), '');
  await clickAndArrive(link(20));
  assert.equal(await textarea().inputValue(), '');
});

await check('script and event handlers stored in an entry do not run', async () => {
  const hostile = [
    '<script>window.boardHit = "script"; alert("script")</script>',
    '<img id=probe src=missing.png onerror="window.boardHit = \'onerror\'; alert(\'onerror\')">',
    '<svg onload="window.boardHit = \'onload\'"></svg>',
    '<a id=jslink href="javascript:window.boardHit = \'href\'">x</a>',
    '</textarea><i id=breakout>out of the editor</i>',
  ].join('\n');
  await saveDay('199807', 21, hostile);
  // Also as a plain visit, not only as the answer to the save.
  await open('?month=199807');
  await page.locator('#probe').waitFor({ state: 'attached' });
  await page.locator('#jslink').click();
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.boardHit), undefined);
  assert.deepEqual(scriptSigns, []);
  // The markup is in the page; the policy is what stopped it.
  assert.ok(cspReports.length > 0, 'no Content Security Policy report');
  // The editor keeps all of it inside the text area.
  await clickAndArrive(link(21));
  assert.equal(await textarea().inputValue(), hostile);
  assert.equal(await page.locator('#breakout').count(), 0, 'markup escaped the text area');
  assert.equal(await page.evaluate(() => window.boardHit), undefined);
  assert.deepEqual(scriptSigns, []);
});

await check('texts with character references come back unchanged from the editor', async () => {
  // Typed as they stand, so the board stores the references as text; the
  // last two are characters Shift_JIS cannot carry, which Chromium sends as
  // references itself.
  const texts = ['&#60;b&#62;bold&#60;/b&#62;', 'A&#38;B', '&#65;&#x42;', '&#12354;', '&#128;', '&#x1F600;',
    '&#165;', '&#0128512;', '😀 and 〜'];
  for (const [i, text] of texts.entries()) {
    const day = i + 1;
    await saveDay('199808', day, text);
    const stored = (await dayCell(day)).html;
    await clickAndArrive(link(day));
    assert.equal(await textarea().inputValue(), text, `editor shows ${text}`);
    await clickAndArrive(sendButton());
    assert.equal((await dayCell(day)).html, stored, `sent unchanged, ${text} is stored the same`);
    await clickAndArrive(link(day));
    assert.equal(await textarea().inputValue(), text, `editor shows ${text} after the resubmit`);
  }
});

await check('a form on another site cannot save', async () => {
  // A second loopback origin, as a hostile site would be, with a page whose
  // form posts a save to the board.
  const target = new URL('calendar.cgi', boardUrl).href;
  const form = `<!doctype html><meta charset=utf-8><form method=POST action="${target}">` +
    '<input type=hidden name=hidden value=19980722.dat><input type=hidden name=S1 value=cross-site>' +
    '<input type=submit id=go value=go></form>';
  const other = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(form);
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.2', resolve));
  try {
    await page.goto(`http://127.0.0.2:${other.address().port}/`);
    const [response] = await Promise.all([page.waitForNavigation(), page.locator('#go').click()]);
    assert.equal(response.status(), 403);
    assert.equal(await page.title(), '内部エラー');
    await open('?month=199807');
    assert.equal((await dayCell(22)).text.trim(), '', 'the cross-site post saved');
  } finally {
    // Chromium keeps its connection open; close() alone would wait for it.
    await new Promise((resolve) => { other.close(resolve); other.closeAllConnections(); });
  }
});

await check('every page was read as Shift_JIS', async () => {
  assert.ok(visited.length >= 15, `only ${visited.length} pages seen`);
  const others = visited.filter((v) => v.charset !== 'Shift_JIS');
  assert.deepEqual(others, []);
});

await context.close();
rmSync(userDataDir, { recursive: true, force: true });
summary();
