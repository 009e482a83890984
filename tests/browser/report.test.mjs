// The report page in a real browser: Debian's chromium, driven by
// Playwright, opens a generated report from disk and is used as a person
// would: totals, sorting, filtering, the albums, problems and duplicates
// views, a print to PDF; not one network request on the way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const env = process.env;
const modules = env.MELVANTA_BROWSER_MODULES;
const chromiumPath = env.MELVANTA_CHROMIUM || '/usr/bin/chromium';
// Without the browser or its driver there is nothing to run: CTest is told
// the test was skipped (77), never that it passed.
if (!modules || !fs.existsSync(path.join(modules, 'playwright-core')) || !fs.existsSync(chromiumPath)) {
  console.error('skipped: playwright-core or chromium is not installed (scripts/setup.sh test installs both)');
  process.exit(77);
}
const { chromium } = createRequire(path.join(modules, 'x.js'))('playwright-core');

const shots = env.MELVANTA_BROWSER_SHOTS || fs.mkdtempSync(path.join(os.tmpdir(), 'melvanta-shots-'));
fs.mkdirSync(shots, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'melvanta-browser-'));
const music = path.join(work, 'music');

// A small collection: one file of each format, an album folder, a copy of
// one file and a name that would be markup.
function makeCollection() {
  fs.mkdirSync(path.join(music, 'Copies'), { recursive: true });
  for (const name of fs.readdirSync(env.MELVANTA_AUDIO_FIXTURES))
    if (!name.endsWith('.sh')) fs.copyFileSync(path.join(env.MELVANTA_AUDIO_FIXTURES, name), path.join(music, name));
  fs.copyFileSync(path.join(music, 'lame-cbr.mp3'), path.join(music, 'Copies', 'copy of lame-cbr.mp3'));
  fs.copyFileSync(path.join(music, 'lame-vbr.mp3'), path.join(music, 'Copies', '<img src=x onerror=alert(1)>.mp3'));
}

function report(base, lang) {
  execFileSync(env.MELVANTA_LIST, ['-q', '-r', '--types=audio', '--format=report', 'music', base],
    { cwd: work, env: { ...env, LC_ALL: '', LC_MESSAGES: '', LANG: lang } });
  const file = path.join(work, base + '.html');
  const page = fs.readFileSync(file, 'utf8');
  const block = page.match(/<script type="application\/json" id="catalogue">([^]*?)<\/script>/)[1];
  return { url: pathToFileURL(file).href, data: JSON.parse(block) };
}

let browser;
before(async () => {
  makeCollection();
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'] });
});
after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A page with every request, error and dialog it causes counted.
async function open(url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const seen = { requests: [], errors: [], dialogs: 0 };
  page.on('request', (r) => seen.requests.push(r.url()));
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') seen.errors.push(m.text()); });
  page.on('dialog', (d) => { ++seen.dialogs; d.dismiss(); });
  await page.goto(url);
  await page.waitForSelector('html[data-ready]');
  return { page, seen, context };
}

const cellTexts = (page, column) =>
  page.$$eval('#files .row', (rows, k) => rows.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((r) => r.children[k].textContent), column);

test('the report, used in the browser', async () => {
  const { url, data } = report('report', 'en_GB.UTF-8');
  const { page, seen, context } = await open(url);
  const files = data.summary.files;
  assert.equal(files, 19);

  // Totals as the data gives them.
  assert.equal(await page.textContent('[data-total="files"] dd'), String(files));
  assert.equal(await page.textContent('[data-total="albums"] dd'), String(data.albums.length));
  assert.equal(await page.textContent('[data-total="damaged"] dd'), String(data.summary.damaged));
  assert.match(await page.textContent('[data-total="length"] dd'), /^\d+:\d\d$/);
  assert.equal(await page.locator('.chart').count(), 6);
  // Each bar shows its number: the formats chart's add up to the files.
  const counts = await page.locator('.chart').first().locator('text.value').allTextContents();
  assert.equal(counts.map(Number).reduce((a, b) => a + b, 0), files);
  await page.screenshot({ path: path.join(shots, 'overview.png'), fullPage: true });

  // The table: every file, sorted by a click, descending by another.
  await page.click('nav [data-view="files"]');
  assert.equal(await page.textContent('#shown'), `${files} of ${files} files`);
  await page.click('#files .head [data-col="path"]');
  const paths = await cellTexts(page, 11);
  assert.equal(paths.length, files);
  const key = (t) => t.toLowerCase().replace(/\d+/g, (d) => d.padStart(12, '0'));
  assert.deepEqual(paths, [...paths].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0)));
  await page.click('#files .head [data-col="size"]');
  await page.click('#files .head [data-col="size"]');
  const sizes = (await cellTexts(page, 11)).map((p) => fs.statSync(path.join(music, p)).size);
  assert.deepEqual(sizes, [...sizes].sort((a, b) => b - a));
  assert.equal(await page.getAttribute('#files .head [data-col="size"]', 'data-dir'), '-1');
  // A filter by part of a name, then by a tag's text.
  await page.fill('#search', 'WAVPACK');
  assert.equal(await page.textContent('#shown'), `1 of ${files} files`);
  assert.deepEqual(await cellTexts(page, 11), ['wavpack.wv']);
  await page.fill('#search', 'copy of');
  assert.deepEqual(await cellTexts(page, 11), ['Copies/copy of lame-cbr.mp3']);
  await page.fill('#search', '');
  await page.screenshot({ path: path.join(shots, 'files.png') });

  // Albums, by album artist, each with its tracks.
  await page.click('nav [data-view="albums"]');
  assert.equal(await page.locator('#albums .album').count(), data.albums.length);
  const firstAlbum = data.albums[0];
  assert.equal(await page.locator('#albums .album li').count(),
    data.albums.reduce((n, a) => n + a.files.length, 0));
  assert.ok((await page.textContent('#albums')).includes(data.strings[firstAlbum.album]));
  await page.screenshot({ path: path.join(shots, 'albums.png'), fullPage: true });

  // Problems: each kind with its count; opened, its files.
  await page.click('nav [data-view="problems"]');
  assert.equal(await page.locator('#problems details').count(), Object.keys(data.problems).length);
  for (const [kind, list] of Object.entries(data.problems)) {
    const box = page.locator(`#problems details[data-kind="${kind}"]`);
    assert.equal(await box.locator('.count').textContent(), String(list.length));
    await box.locator('summary').click();
    // Filled when the toggle event comes, after the click.
    if (list.length > 0) await box.locator('li').nth(list.length - 1).waitFor();
    assert.equal(await box.locator('li').count(), list.length);
  }
  await page.screenshot({ path: path.join(shots, 'problems.png'), fullPage: true });

  // Duplicates: the two copies, by their bytes and as the same recordings.
  await page.click('nav [data-view="duplicates"]');
  for (const kind of ['same_recording', 'exact_copy']) {
    const groups = data.duplicates.filter((d) => d.kind === kind);
    const box = page.locator(`#duplicates [data-kind="${kind}"]`);
    assert.equal(await box.locator('table').count(), groups.length);
  }
  assert.equal(data.duplicates.filter((d) => d.kind === 'exact_copy').length, 2);
  const copies = await page.textContent('#duplicates [data-kind="exact_copy"]');
  assert.ok(copies.includes('Copies/copy of lame-cbr.mp3'));
  assert.ok(copies.includes('Copies/<img src=x onerror=alert(1)>.mp3'));
  await page.screenshot({ path: path.join(shots, 'duplicates.png'), fullPage: true });

  // Printed: A4 pages of the totals and the albums.
  const pdf = await page.pdf({ path: path.join(shots, 'report.pdf'), format: 'A4' });
  assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('#files').isVisible(), false);
  assert.equal(await page.locator('#albums').isVisible(), true);
  await page.emulateMedia({ media: 'screen' });

  // The markup-like name stayed text; nothing but the page itself was asked for.
  assert.equal(seen.dialogs, 0);
  assert.deepEqual(seen.errors, []);
  assert.deepEqual(seen.requests, [url]);
  await context.close();
});

test('Russian words where the locale is Russian', async () => {
  const { url } = report('отчёт', 'ru_RU.UTF-8');
  const { page, seen, context } = await open(url);
  assert.equal(await page.getAttribute('html', 'lang'), 'ru');
  assert.equal(await page.textContent('nav [data-view="overview"]'), 'Обзор');
  assert.equal(await page.textContent('[data-total="files"] dt'), 'Файлы');
  await page.click('nav [data-view="files"]');
  assert.equal(await page.textContent('#shown'), '19 из 19 файлов');
  await page.screenshot({ path: path.join(shots, 'files-ru.png') });
  assert.deepEqual(seen.errors, []);
  assert.equal(seen.requests.length, 1);
  await context.close();
});
