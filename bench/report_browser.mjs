// A report in headless Chromium, as bench/report_run.sh times it: from the
// start of loading to the totals shown, then a sort by title, a sort by
// size, a filter and its clearing, each from the event to the rows drawn
// (the handlers do their work at once). Medians of five page loads.
// Usage: node bench/report_browser.mjs REPORT.html
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const { chromium } = createRequire(path.join(process.env.MELVANTA_BROWSER_MODULES, 'x.js'))('playwright-core');
const url = pathToFileURL(process.argv[2]).href;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const runs = { totals: [], sortTitle: [], sortSize: [], filter: [], clear: [] };
for (let k = 0; k < 5; ++k) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const start = Date.now();
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForSelector('[data-total="files"] dd');
  runs.totals.push(Date.now() - start);
  await page.click('nav [data-view="files"]');
  const timed = (script) => page.evaluate(script);
  runs.sortTitle.push(await timed(() => { const t = performance.now(); document.querySelector('[data-col="title"]').click(); return performance.now() - t; }));
  runs.sortSize.push(await timed(() => { const t = performance.now(); document.querySelector('[data-col="size"]').click(); return performance.now() - t; }));
  runs.filter.push(await timed(() => {
    const s = document.getElementById('search'), t = performance.now();
    s.value = 'love'; s.dispatchEvent(new Event('input'));
    return performance.now() - t;
  }));
  runs.clear.push(await timed(() => {
    const s = document.getElementById('search'), t = performance.now();
    s.value = ''; s.dispatchEvent(new Event('input'));
    return performance.now() - t;
  }));
  await page.close();
}
await browser.close();
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const verdict = (v, goal) => (v <= goal ? 'met' : 'MISSED');
const t = median(runs.totals);
console.log(`browser: totals shown ${t} ms after opening (goal <= 2000: ${verdict(t, 2000)})`);
for (const key of ['sortTitle', 'sortSize', 'filter', 'clear']) {
  const v = Math.round(median(runs[key]));
  console.log(`browser: ${key} ${v} ms (goal <= 300: ${verdict(v, 300)})`);
}
