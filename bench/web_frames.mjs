// The web player's frame time beside the native one's, in one run: bench_frames' "everything"
// workload at 1920 x 1080 in RGB565 (the 500-bob sphere production) drawn and presented in headless
// chromium, median over 300 frames after 20 warm-up frames, against bench_frames' time for the
// same frame with its present. The target is at most 2 x.
//   node bench/web_frames.mjs --introtool build/introtool --bench-frames build/bench_frames --work DIR [--rounds N]
// (the web player must be built: scripts/build-web.sh; the npm packages: tests/web/install.sh)
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import * as t from '../tests/web/common.mjs';

const args = t.parseArgs(process.argv.slice(2));
t.skipWithoutChromium();
const warmUp = 20, measured = 300;
fs.mkdirSync(args.work, { recursive: true });
const container = path.join(args.work, 'everything-1080p.kluv');
const html = path.join(args.work, 'everything-1080p.html');
execFileSync(args['bench-frames'], ['--write-everything-1080p', container]);
t.run(args.introtool, ['web', container, '-o', html]);

// Web: the page's test mode runs the frames back to back on the virtual clock and times each one
// from the end of its frame wait to the end of its present (the canvas's putImageData).
async function webMedian(browser) {
  const page = await t.openPage(browser, `file://${path.resolve(html)}#frames=${warmUp + measured}`);
  await page.setViewport({ width: 1920, height: 1080 });
  await page.click('#start');
  await t.waitForState(page, ['end', 'error'], 300000);
  const times = await page.evaluate(() => introTest.frameTimes);
  await page.close();
  const steady = times.slice(warmUp, warmUp + measured).sort((a, b) => a - b);
  return steady[Math.floor(steady.length / 2)];
}

// Native: bench_frames' own line for the workload (microseconds per frame, present included).
function nativeFrame() {
  const filter = '(frame|draw)/everything/565/1920x1080|memcpy/(565|8888)/1920x1080';
  const out = execFileSync(args['bench-frames'], [`--benchmark_filter=${filter}`], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const line = out.split('\n').find((l) => l.startsWith('everything/565/1920x1080'));
  return Number(line.trim().split(/\s+/)[1]) / 1000;
}

// Rounds that alternate the two, so that both see the machine as it is; the best of each counts
// (a shared machine only ever makes a figure slower).
const rounds = Number(args.rounds || 3);
const browser = await t.launchBrowser();
const web = [], native = [];
try {
  for (let r = 0; r < rounds; ++r) {
    web.push(await webMedian(browser));
    native.push(nativeFrame());
    console.log(`round ${r + 1}: web ${web[r].toFixed(2)} ms, native ${native[r].toFixed(2)} ms, ratio ${(web[r] / native[r]).toFixed(2)}`);
  }
} finally {
  await t.closeBrowser(browser);
}
const bestWeb = Math.min(...web), bestNative = Math.min(...native);
console.log(`web (chromium, median of ${measured} frames, best of ${rounds}): ${bestWeb.toFixed(2)} ms per frame, drawn and presented`);
console.log(`native (bench_frames, frame with present, best of ${rounds}):  ${bestNative.toFixed(2)} ms per frame`);
console.log(`ratio web / native: ${(bestWeb / bestNative).toFixed(2)} (target at most 2)`);
