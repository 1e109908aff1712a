// Shared by the web page's end-to-end tests: running introtool, reading PNG frames and WAV files,
// opening a page in chromium and taking data out of it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchBrowser, closeBrowser, browserName, browserPath } from './browser.mjs';

export { launchBrowser, closeBrowser, browserName };

export const SKIP = 77;  // CTest's SKIP_RETURN_CODE for these tests

// "--name value" pairs from the command line.
export function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  return args;
}

// Exits with SKIP when the browser (chromium, or the one browserName() takes) is not installed.
export function skipWithoutBrowser(name) {
  const browser = browserPath(name);
  if (!fs.existsSync(browser)) {
    console.log(`SKIP: ${browser} is missing (install Debian's ${path.basename(browser)} package)`);
    process.exit(SKIP);
  }
}

export function run(tool, args) {
  return execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// An 8-bit RGB, non-interlaced PNG (as introtool render writes them) as rows of RGB bytes.
export function readPngRgb(file) {
  const png = fs.readFileSync(file);
  let offset = 8, width = 0, height = 0;
  const idat = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const data = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 2 || data[12] !== 0) throw new Error(`${file}: not 8-bit RGB without interlacing`);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3, rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`${file}: unknown filter ${filter}`);
      rgb[y * stride + x] = v & 255;
    }
  }
  return { width, height, rgb };
}

// The samples of a 16-bit PCM WAV file (as introtool wav writes them).
export function readWavSamples(file) {
  const wav = fs.readFileSync(file);
  let offset = 12;
  while (offset + 8 <= wav.length) {
    const id = wav.toString('latin1', offset, offset + 4), size = wav.readUInt32LE(offset + 4);
    if (id === 'data') return new Int16Array(wav.buffer.slice(wav.byteOffset + offset + 8, wav.byteOffset + offset + 8 + size));
    offset += 8 + size;
  }
  throw new Error(`${file}: no data chunk`);
}

// Opens a page and waits until it has left its loading state; console errors are collected.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  page.introErrors = [];
  page.on('pageerror', (e) => page.introErrors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state !== 'loading', { timeout: 30000 });
  return page;
}

export async function pageState(page) {
  return page.evaluate(() => document.body.dataset.state);
}

export async function waitForState(page, states, timeout = 60000) {
  await page.waitForFunction((s) => s.includes(document.body.dataset.state), { timeout }, states);
  return pageState(page);
}

// A typed array of the page's window.introTest, by a path of property names, as bytes.
export async function takeBytes(page, expression) {
  const text = await page.evaluate((expr) => {
    const value = expr.split('.').reduce((o, k) => o[k], window);
    const bytes = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, expression);
  return Buffer.from(text, 'base64');
}
