// The studio's speed in headless chromium, opened from disk: the first preview frame after opening,
// the time from an edited field's input event to the changed frame on the canvas (median of 50
// edits, the default production at 1280 x 720, at frames 0, 50 and 500, where every change
// renders from frame 0 again), exports of the default production, and the file's size.
//
//   node bench/studio.mjs --studio build/web/studio.html [--edits 50]
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, closeBrowser } from '../tests/web/browser.mjs';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const studio = path.resolve(args.studio);
const edits = Number(args.edits || 50);
const median = (a) => { const s = a.slice().sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };

const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  const opened = Date.now();
  await page.goto('file://' + studio);
  await page.waitForFunction(() => document.body.dataset.frame !== undefined, { timeout: 120000, polling: 5 });
  const firstFrame = Date.now() - opened;
  await page.evaluate(() => localStorage.clear());

  const size = await page.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
  const latency = async (frame) => {
    await page.evaluate((f) => window.studio.go(f), frame);
    return page.evaluate(async (n) => {
      const input = document.getElementById('field-bar_speed');
      const times = [];
      for (let i = 0; i < n; ++i) {
        const t0 = performance.now();
        input.value = String(2 + (i % 2));
        input.dispatchEvent(new Event('input'));
        await window.studio.idle();
        times.push(performance.now() - t0);
      }
      times.push(-Number(document.body.dataset.frame));
      return times;
    }, edits);
  };
  const atStart = await latency(0);
  const atFifty = await latency(50);
  const atFiveHundred = await latency(500);
  const shown = [atStart, atFifty, atFiveHundred].map((a) => -a.pop());
  if (shown.join() !== '0,50,500') throw new Error('the preview showed frames ' + shown.join(', ') + ' after the edits');

  const exportTime = await page.evaluate(() => {
    const out = {};
    for (const target of ['linux', 'web']) {
      const t0 = performance.now();
      const bytes = window.studio.exportBytes(target);
      out[target] = bytes ? performance.now() - t0 : null;
    }
    return out;
  });

  console.log('studio file: ' + fs.statSync(studio).size + ' bytes');
  console.log('first preview frame after opening from disk: ' + firstFrame + ' ms');
  console.log('edit to canvas at ' + size[0] + 'x' + size[1] + ', median of ' + edits + ' edits: ' +
              median(atStart).toFixed(1) + ' ms at frame 0, ' + median(atFifty).toFixed(1) + ' ms at frame 50, ' +
              median(atFiveHundred).toFixed(1) + ' ms at frame 500');
  console.log('export of the default production: linux ' + exportTime.linux.toFixed(0) + ' ms, web page ' +
              exportTime.web.toFixed(0) + ' ms');
} finally {
  await closeBrowser(browser);
}
