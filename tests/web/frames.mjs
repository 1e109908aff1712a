// Frames of a production in the web page against `introtool render` of the same player: the back
// buffer the page exposes and the canvas it painted must hold the very colours of the headless
// frames, pixel for pixel.
//   node frames.mjs --introtool PATH --player PLAYER --frames 1,2,60,300 --work DIR
import fs from 'node:fs';
import path from 'node:path';
import * as t from './common.mjs';

const args = t.parseArgs(process.argv.slice(2));
t.skipWithoutBrowser();
const numbers = args.frames.split(',').map(Number);
const last = Math.max(...numbers);
fs.rmSync(args.work, { recursive: true, force: true });
fs.mkdirSync(args.work, { recursive: true });
const html = path.join(args.work, 'page.html');
t.run(args.introtool, ['web', args.player, '-o', html]);
t.run(args.introtool, ['render', args.player, '--frames', String(last), '--out', path.join(args.work, 'render'),
                      '--only', numbers.map((n) => n - 1).join(',')]);

// RGB bytes of a back buffer row-packed by the page (RGB565 widened by bit repetition).
function backBufferRgb(frame, pixels) {
  const n = frame.width * frame.height, rgb = Buffer.alloc(n * 3);
  for (let i = 0; i < n; ++i) {
    if (frame.bitsPerPixel === 16) {
      const p = pixels[2 * i] | pixels[2 * i + 1] << 8;
      const r = p >> 11, g = (p >> 5) & 63, b = p & 31;
      rgb[3 * i] = r << 3 | r >> 2;
      rgb[3 * i + 1] = g << 2 | g >> 4;
      rgb[3 * i + 2] = b << 3 | b >> 2;
    } else {
      rgb[3 * i] = pixels[4 * i + 2];
      rgb[3 * i + 1] = pixels[4 * i + 1];
      rgb[3 * i + 2] = pixels[4 * i];
    }
  }
  return rgb;
}

function compare(what, got, want, width) {
  let differing = 0, first = -1;
  for (let i = 0; i < want.length; ++i) if (got[i] !== want[i]) { if (first < 0) first = i; ++differing; }
  if (got.length !== want.length) return `${what}: ${got.length} bytes where the render has ${want.length}`;
  if (differing === 0) return '';
  const pixel = Math.floor(first / 3);
  return `${what}: ${differing} bytes differ, the first at (${pixel % width}, ${Math.floor(pixel / width)})`;
}

const browser = await t.launchBrowser();
let failures = 0;
try {
  const page = await t.openPage(browser, `file://${path.resolve(html)}#frames=${numbers.join(',')}`);
  if (await t.pageState(page) !== 'start') throw new Error(`the page shows "${await t.pageState(page)}", not its start screen`);
  await page.click('#start');
  const state = await t.waitForState(page, ['end', 'error']);
  if (state !== 'end') throw new Error(`the page ended in "${state}": ${await page.evaluate(() => introTest.error)}`);
  for (const n of numbers) {
    const frame = await page.evaluate((k) => {
      const f = introTest.frames[k];
      return f ? { width: f.width, height: f.height, bitsPerPixel: f.bitsPerPixel } : null;
    }, n);
    if (!frame) {
      console.log(`frame ${n}: the page did not keep it`);
      ++failures;
      continue;
    }
    const want = t.readPngRgb(path.join(args.work, 'render', `frame-${String(n - 1).padStart(5, '0')}.png`));
    const back = backBufferRgb(frame, await t.takeBytes(page, `introTest.frames.${n}.pixels`));
    const rgba = await t.takeBytes(page, `introTest.frames.${n}.canvas`);
    const canvas = Buffer.alloc(frame.width * frame.height * 3);
    let opaque = true;
    for (let i = 0; i < frame.width * frame.height; ++i) {
      canvas[3 * i] = rgba[4 * i];
      canvas[3 * i + 1] = rgba[4 * i + 1];
      canvas[3 * i + 2] = rgba[4 * i + 2];
      if (rgba[4 * i + 3] !== 255) opaque = false;
    }
    const problems = [
      frame.width !== want.width || frame.height !== want.height
        ? `size ${frame.width}x${frame.height} where the render has ${want.width}x${want.height}` : '',
      compare('back buffer', back, want.rgb, want.width),
      compare('canvas', canvas, want.rgb, want.width),
      opaque ? '' : 'canvas: pixels that are not opaque',
    ].filter(Boolean);
    if (problems.length) {
      ++failures;
      console.log(`frame ${n}: ${problems.join('; ')}`);
    } else {
      console.log(`frame ${n}: identical to introtool render (${frame.width}x${frame.height}, ${frame.bitsPerPixel} bits)`);
    }
  }
  if (page.introErrors.length) {
    ++failures;
    console.log(`page errors: ${page.introErrors.join('; ')}`);
  }
} catch (e) {
  ++failures;
  console.log(`FAIL: ${e.message}`);
} finally {
  await t.closeBrowser(browser);
}
process.exit(failures ? 1 : 0);
