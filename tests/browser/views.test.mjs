// The board's two views as a person uses them, in Debian's Chromium, at a
// phone's size (390 x 844, a touch screen honouring the viewport line) and a
// desktop's: the month, the editor and the month after a save, each checked
// by axe-core and kept as a screenshot. The modern view (view = modern) must
// also fit a 320-pixel screen without scrolling sideways, show its text at
// 16 px or more and its day links at 44 x 44 or more on the phone, lay the
// days out as one column there and as a week grid on the desktop, mark today
// and the holidays, and store a save once however often the page it
// redirects to is reloaded. The classic view, with holidays on, gets the same
// checks but the sizes it was never made for; a Shift_JIS form cached from it
// still saves right once the site has switched to the modern view.
//
// Environment: BOARD_URL (the board's root URL, loopback only), CALENDAR_CONF
// (the settings file beside the served program, written here and removed at
// the end), BOARD_DATABASE (its SQLite file, read with the sqlite3 program),
// ARTIFACTS_DIR (screenshots), CHROMIUM (default /usr/bin/chromium).
// Prints "ok"/"not ok" per check and closes with "N passed, N failed".

import { chromium } from 'playwright-core';
import { check, summary } from './check.mjs';
import AxeBuilder from '@axe-core/playwright';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const boardUrl = new URL(process.env.BOARD_URL ?? '');
if (!['127.0.0.1', 'localhost', '[::1]'].includes(boardUrl.hostname)) {
  throw new Error(`BOARD_URL must be a loopback address: ${boardUrl}`);
}
const settingsFile = process.env.CALENDAR_CONF;
const database = process.env.BOARD_DATABASE;
if (!settingsFile || !database) throw new Error('CALENDAR_CONF and BOARD_DATABASE must be set');
const artifacts = process.env.ARTIFACTS_DIR ?? 'test-artifacts';
mkdirSync(artifacts, { recursive: true });

// What the classic page's fixed markup cannot avoid; nothing else is
// excused, and the modern view is excused nothing.
const CLASSIC_KNOWN = [
  // <HTML> has no lang attribute: the page predates it.
  { id: 'html-has-lang' },
  // No landmarks: the page is a centred heading, a table and a footer.
  { id: 'landmark-one-main' },
  { id: 'region' },
  // Its headings are a <Big> title, an H2 month or day and an H6 credit.
  { id: 'page-has-heading-one' },
  { id: 'heading-order' },
  // The editor's text area has no label, and its send button tabindex=1.
  { id: 'label' },
  { id: 'tabindex' },
  // Its red (#ff0000, the Sunday's and a holiday's name) on its green
  // background (#DDFFDD) is 3.6:1, under the 4.5:1 asked of text.
  { id: 'color-contrast' },
];

const SIZES = {
  phone: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
  narrow: { viewport: { width: 320, height: 640 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
  desktop: { viewport: { width: 1280, height: 800 } },
};


function useSettings(text) {
  writeFileSync(settingsFile, text, { mode: 0o644 });
}

// One value from the board's database, read-only.
function sql(query) {
  return execFileSync('sqlite3', ['-readonly', database, query], { encoding: 'utf8' }).trim();
}
const quoted = (text) => `'${text.replaceAll("'", "''")}'`;
const storedText = (key) => sql(`SELECT caldata FROM Calendar WHERE "Date" = ${quoted(key)}`);
// The history table comes with the first save.
const versionCount = () =>
  sql("SELECT count(*) FROM sqlite_master WHERE name = 'CalendarHistory'") === '0'
    ? 0 : Number(sql('SELECT count(*) FROM CalendarHistory'));

// Today's date in Asia/Tokyo, the site's zone below.
function tokyoToday() {
  const parts = new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Tokyo', year: 'numeric', month: '2-digit', day: '2-digit' })
    .formatToParts(new Date());
  const get = (type) => parts.find((p) => p.type === type).value;
  return { key: `${get('year')}${get('month')}`, day: Number(get('day')) };
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

async function newPage(size) {
  const context = await browser.newContext(SIZES[size]);
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const scriptSigns = [];
  page.on('pageerror', (e) => scriptSigns.push(e.message));
  return { context, page, scriptSigns };
}

async function open(page, query) {
  const response = await page.goto(new URL(query, boardUrl).href);
  await page.waitForLoadState('load');
  return response;
}

async function clickAndArrive(page, locator) {
  await Promise.all([page.waitForNavigation(), locator.click()]);
  await page.waitForLoadState('load');
}

async function axe(page, view, what) {
  let builder = new AxeBuilder({ page });
  if (view === 'classic') builder = builder.disableRules(CLASSIC_KNOWN.map((k) => k.id));
  const { violations } = await builder.analyze();
  const found = violations.map((v) => `${v.id} (${v.impact}): ${v.help} [${v.nodes.length}] ${v.nodes[0]?.html ?? ''}`);
  assert.deepEqual(found, [], `axe-core on the ${view} ${what}`);
}

async function shoot(page, name) {
  // Long on two shared cores: a full page of the classic view on a phone is large.
  await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true, timeout: 60000 });
}

// The smallest text on the page as the eye sees it (CSS size times the
// zoom the browser chose) and where it is.
async function smallestText(page) {
  return page.evaluate(() => {
    const scale = window.visualViewport?.scale ?? 1;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let smallest = { px: Infinity, text: '' };
    while (walker.nextNode()) {
      const node = walker.currentNode;
      const el = node.parentElement;
      if (!node.textContent.trim() || !el || el.getClientRects().length === 0) continue;
      const px = parseFloat(getComputedStyle(el).fontSize) * scale;
      if (px < smallest.px) smallest = { px, text: node.textContent.trim().slice(0, 20) };
    }
    return smallest;
  });
}

// The size of each day link as the eye sees it.
async function dayLinkSizes(page) {
  return page.evaluate(() => {
    const scale = window.visualViewport?.scale ?? 1;
    return [...document.querySelectorAll('a[href*="date="]')].map((a) => {
      const r = a.getBoundingClientRect();
      return { text: a.textContent.trim(), width: r.width * scale, height: r.height * scale };
    });
  });
}

// Whether the first element selector finds lies wholly within the window
// (to a pixel: a row scrolled to the top may start a fraction above it).
async function inView(page, selector) {
  return page.locator(selector).first().evaluate((e) => {
    const r = e.getBoundingClientRect();
    return r.top > -1 && r.bottom < window.innerHeight + 1;
  });
}

async function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
}

const dayLink = (page, day) => page.locator('a[href*="date="]', { hasText: new RegExp(`^${day}(日|$)`) });

// ---- The modern view --------------------------------------------------------

useSettings('view = modern\nholidays = japan\ntime_zone = Asia/Tokyo\n');
const TYPED = '成人の日に😀と①とｶﾞ\n<b>太字</b> & 記号';
// A browser sends line breaks as CR LF; half-width katakana are widened as in the classic view.
const TYPED_STORED = TYPED.replace('\n', '\r\n').replace('ｶﾞ', 'ガ');

for (const size of ['phone', 'desktop']) {
  const { context, page, scriptSigns } = await newPage(size);
  const day = size === 'phone' ? 12 : 13;
  const dayKey = `202601${day}.dat`;

  await check(`modern, ${size}: the month page is UTF-8 with holidays, Sundays and Saturdays marked`, async () => {
    await open(page, '?month=202601');
    assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    const colour = (d) => dayLink(page, d).evaluate((a) => getComputedStyle(a).color);
    assert.equal(await colour(1), 'rgb(192, 0, 0)', 'New Year\'s Day in red');
    assert.equal(await colour(4), 'rgb(192, 0, 0)', 'a Sunday in red');
    assert.equal(await colour(3), 'rgb(0, 51, 179)', 'a Saturday in blue');
    assert.equal(await colour(2), 'rgb(26, 26, 26)', 'a working day in black');
    const holiday = (d) => page.locator('li.day', { has: dayLink(page, d) }).locator('.holiday').innerText();
    assert.equal(await holiday(1), '元日');
    assert.equal(await holiday(12), '成人の日');
    await axe(page, 'modern', 'month page');
    await shoot(page, `modern-${size}-month`);
  });

  await check(`modern, ${size}: ${size === 'phone' ? 'one column of days' : 'a week grid'}`, async () => {
    const boxes = await page.locator('li.day').evaluateAll((items) =>
      items.map((li) => { const r = li.getBoundingClientRect(); return { x: Math.round(r.x), y: Math.round(r.y) }; }));
    assert.equal(boxes.length, 31);
    const columns = new Set(boxes.map((b) => b.x)).size;
    if (size === 'phone') {
      assert.equal(columns, 1);
      assert.ok(boxes.every((b, i) => i === 0 || b.y > boxes[i - 1].y), 'days top to bottom');
    } else {
      assert.equal(columns, 7);
      // 1 January 2026 was a Thursday: the fifth column, the 4th (Sunday) starts the next row.
      assert.equal(boxes[0].y, boxes[2].y);
      assert.ok(boxes[3].y > boxes[0].y && boxes[3].x < boxes[0].x);
    }
  });

  if (size === 'phone') {
    await check('modern, phone: text of 16 px or more, day links of 44 x 44 or more, nothing sideways', async () => {
      const smallest = await smallestText(page);
      assert.ok(smallest.px >= 16, `text "${smallest.text}" is ${smallest.px} px`);
      const links = await dayLinkSizes(page);
      assert.equal(links.length, 31);
      const small = links.filter((l) => l.width < 44 || l.height < 44);
      assert.deepEqual(small, []);
      console.log(`    measured: smallest text ${smallest.px} px; smallest day link ` +
        `${Math.min(...links.map((l) => l.width))} x ${Math.min(...links.map((l) => l.height))} px`);
      assert.equal(await sideways(page), 0);
    });

    await check('modern, phone: today is marked in the site\'s time zone', async () => {
      const today = tokyoToday();
      await open(page, '');
      const marked = page.locator('a[aria-current="date"]');
      assert.equal(await marked.count(), 1);
      assert.match(await marked.getAttribute('href'), new RegExp(`date=${today.key}${String(today.day).padStart(2, '0')}\\.dat$`));
      assert.equal(await page.locator('li.today .tag').innerText(), '今日');
      // The link "今日" brings today's row into view at once.
      await page.locator('a.to-today').click();
      assert.ok(await inView(page, 'li.today'), 'today\'s row is in view');
      await open(page, '?month=202601');
    });
  }

  await check(`modern, ${size}: the editor shows the day, its weekday and holiday, and fits the screen`, async () => {
    await clickAndArrive(page, dayLink(page, day));
    const heading = await page.locator('h1').innerText();
    assert.equal(heading, day === 12 ? '2026年1月12日(月) 成人の日' : '2026年1月13日(火)');
    const fits = await page.evaluate(() => {
      const area = document.querySelector('textarea').getBoundingClientRect();
      return { left: area.left, right: area.right, width: window.innerWidth };
    });
    assert.ok(fits.left >= 0 && fits.right <= fits.width, `text area ${fits.left}-${fits.right} of ${fits.width}`);
    assert.ok(fits.right - fits.left >= fits.width * 0.8, 'the text area uses the width');
    const back = new URL(await page.locator('a.back').getAttribute('href'), page.url());
    assert.equal(back.search, '?month=202601');
    if (size === 'phone') {
      const smallest = await smallestText(page);
      assert.ok(smallest.px >= 16, `text "${smallest.text}" is ${smallest.px} px`);
      assert.equal(await sideways(page), 0);
    }
    await axe(page, 'modern', 'editor');
    await shoot(page, `modern-${size}-editor`);
  });

  await check(`modern, ${size}: a save redirects to the month with the day marked, and a reload stores nothing`, async () => {
    const before = versionCount();
    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });
    await page.locator('textarea').fill(TYPED);
    const [response] = await Promise.all([page.waitForNavigation(), page.locator('button[type=submit]').click()]);
    await page.waitForLoadState('load');
    assert.equal(response.request().redirectedFrom()?.method(), 'POST');
    assert.equal((await response.request().redirectedFrom().response()).status(), 303);
    assert.equal(response.request().method(), 'GET');
    assert.equal(new URL(page.url()).search, `?month=202601&saved=${day}`);
    assert.equal(new URL(page.url()).hash, `#d${day}`);
    assert.ok(await inView(page, 'li.day.saved'), 'the saved day is in view');
    assert.equal(posts.length, 1);
    // Stored as typed, the emoji as itself.
    assert.equal(storedText(dayKey), TYPED_STORED);
    const afterSave = versionCount();
    assert.equal(afterSave, before + 1, 'one version for the save');

    const item = page.locator('li.day.saved');
    assert.equal(await item.count(), 1);
    assert.equal(await item.locator('a').innerText(), `${day}日(${day === 12 ? '月' : '火'})`);
    assert.equal(await item.locator('.entry b').innerText(), '太字', 'markup shown as markup');
    assert.match(await page.locator('.notice').innerText(), new RegExp(`1月${day}日の書き込みを保存しました`));
    await axe(page, 'modern', 'month after a save');
    await shoot(page, `modern-${size}-month-saved`);

    for (let i = 0; i < 2; i++) await page.reload({ waitUntil: 'load' });
    assert.equal(posts.length, 1, 'a reload posted again');
    assert.equal(versionCount(), afterSave, 'a reload stored a version');
    assert.equal(storedText(dayKey), TYPED_STORED);
  });

  await check(`modern, ${size}: the jump form opens any year and month`, async () => {
    await page.locator('input[name=y]').fill('1998');
    await page.locator('select[name=m]').selectOption('7');
    await clickAndArrive(page, page.locator('form.jump button'));
    assert.equal(await page.locator('h2').innerText(), '1998年7月');
    assert.equal(await page.locator('li.day').count(), 31);
  });

  await check(`modern, ${size}: no script ran`, async () => assert.deepEqual(scriptSigns, []));
  await context.close();
}

await check('modern, 320 px: no page scrolls sideways, even with a long unbroken entry', async () => {
  const { context, page } = await newPage('narrow');
  await open(page, '?date=20260114.dat');
  await page.locator('textarea').fill(`https://example.org/${'a'.repeat(200)}\n<b>${'長'.repeat(60)}</b>`);
  await clickAndArrive(page, page.locator('button[type=submit]'));
  const pages = { 'month after a save': page.url() };
  for (const query of ['?month=202601', '?date=20260114.dat']) pages[query] = new URL(query, boardUrl).href;
  for (const [name, url] of Object.entries(pages)) {
    await page.goto(url);
    assert.equal(await sideways(page), 0, `${name} scrolls sideways`);
  }
  await shoot(page, 'modern-320-editor');
  await context.close();
});

// ---- The classic view with holidays on --------------------------------------

await check('a Shift_JIS form cached from the classic view saves right after the switch to the modern view', async () => {
  useSettings('holidays = japan\n');
  const { context, page } = await newPage('desktop');
  await open(page, '?date=20260115.dat');
  assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
  useSettings('view = modern\nholidays = japan\ntime_zone = Asia/Tokyo\n');
  await page.locator('textarea[name=S1]').fill('キャッシュからの😀と①');
  const [response] = await Promise.all([page.waitForNavigation(), page.locator('input[type=submit]').click()]);
  assert.equal((await response.request().redirectedFrom().response()).status(), 303);
  // Chromium sends what Shift_JIS cannot carry as a reference, which the page shows as the character.
  assert.equal(storedText('20260115.dat'), 'キャッシュからの&#128512;と①');
  assert.equal(await page.locator('li.day.saved .entry').innerText(), 'キャッシュからの😀と①');
  await context.close();
});

useSettings('holidays = japan\n');
for (const size of ['phone', 'desktop']) {
  const { context, page, scriptSigns } = await newPage(size);
  const day = size === 'phone' ? 22 : 23;

  await check(`classic with holidays, ${size}: month page, editor and the month after a save`, async () => {
    await open(page, '?month=202601');
    assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
    await axe(page, 'classic', 'month page');
    await shoot(page, `classic-${size}-month`);
    await clickAndArrive(page, dayLink(page, day));
    await axe(page, 'classic', 'editor');
    await shoot(page, `classic-${size}-editor`);
    const before = versionCount();
    await page.locator('textarea[name=S1]').fill('古い表示の書き込み');
    await clickAndArrive(page, page.locator('input[type=submit]'));
    assert.equal(storedText(`202601${day}.dat`), '古い表示の書き込み');
    assert.equal(versionCount(), before + 1);
    await axe(page, 'classic', 'month after a save');
    await shoot(page, `classic-${size}-month-saved`);
    if (size === 'phone') {
      // Reported, not required: what the classic page measures on a phone.
      const smallest = await smallestText(page);
      const links = await dayLinkSizes(page);
      console.log(`    classic on a phone: smallest text ${smallest.px.toFixed(1)} px; smallest day link ` +
        `${Math.min(...links.map((l) => l.width)).toFixed(1)} x ${Math.min(...links.map((l) => l.height)).toFixed(1)} px`);
    }
    assert.deepEqual(scriptSigns, []);
  });
  await context.close();
}

// ---- The README's pictures ---------------------------------------------------

// The month page of each view as a phone shows it on opening, one CSS pixel a
// pixel so the files stay small: the pictures doc/ keeps of the two views.
await check('both views on a phone: the month page as it opens, for the README', async () => {
  const context = await browser.newContext({ ...SIZES.phone, deviceScaleFactor: 1 });
  const page = await context.newPage();
  useSettings('view = modern\nholidays = japan\n');
  for (const [day, text] of [[11, '建国記念の日。お店は休みです'], [14, '<b>バレンタイン</b>の集まり 18時から']]) {
    await open(page, `?date=202602${day}.dat`);
    await page.locator('textarea').fill(text);
    await clickAndArrive(page, page.locator('button[type=submit]'));
  }
  for (const view of ['modern', 'classic']) {
    useSettings(`view = ${view}\nholidays = japan\n`);
    await open(page, '?month=202602');
    assert.ok(await page.getByText('建国記念の日。お店は休みです').isVisible(), `the ${view} month shows its entries`);
    await page.screenshot({ path: path.join(artifacts, `readme-${view}-phone.png`), timeout: 60000 });
  }
  await context.close();
});

await browser.close();
rmSync(settingsFile, { force: true });
summary();
