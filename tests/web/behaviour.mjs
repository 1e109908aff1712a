// What a viewer does with the web page, opened from a file:// address: the start screen with the
// production's title, the click that starts, ESC or a second click that ends on the quiet end
// screen, whole-number scaling, full screen on F, and a readable error for damaged embedded data.
//   node behaviour.mjs --introtool PATH --player PLAYER --work DIR
import fs from 'node:fs';
import path from 'node:path';
import * as t from './common.mjs';

const args = t.parseArgs(process.argv.slice(2));
t.skipWithoutBrowser();
fs.rmSync(args.work, { recursive: true, force: true });
fs.mkdirSync(args.work, { recursive: true });
const html = path.join(args.work, 'page.html');
t.run(args.introtool, ['web', args.player, '-o', html]);
const info = t.run(args.introtool, ['info', args.player]);
const title = /^\s*title\s+"(.*)"$/m.exec(info)[1];
const width = Number(/^\s*width\s+(\d+)$/m.exec(info)[1]);
const height = Number(/^\s*height\s+(\d+)$/m.exec(info)[1]);
const url = (file) => `file://${path.resolve(file)}#test`;

let failures = 0;
function check(name, ok, detail = '') {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${name}${ok || !detail ? '' : ` (${detail})`}`);
  if (!ok) ++failures;
}

// Starts the intro on a fresh page and waits for frames on the canvas.
async function startIntro(browser) {
  const page = await t.openPage(browser, url(html));
  await page.click('#start');
  await page.waitForFunction(() => introTest.framesShown >= 10, { timeout: 30000 });
  return page;
}

async function endScreenIsQuiet(page) {
  return page.evaluate(() => ({
    state: document.body.dataset.state,
    title: document.querySelector('#end .title').textContent,
    canvasShown: getComputedStyle(document.getElementById('screen')).display !== 'none',
    error: introTest.error,
    audio: introTest.audioContextState(),
  }));
}

// Damaged copies of the page: each must show the error screen with a message, not a blank page.
function damagedPages() {
  const text = fs.readFileSync(html, 'latin1');
  const element = (id) => {
    const open = text.indexOf(`<script id="${id}"`), begin = text.indexOf('>', open) + 1;
    return { begin, end: text.indexOf('</script>', begin) };
  };
  const data = element('intro-data'), wasm = element('intro-wasm');
  const replace = (at, length, by) => text.slice(0, at) + by + text.slice(at + length);
  const swap = (at) => replace(at, 1, text[at] === 'A' ? 'B' : 'A');
  return [
    { name: 'a character outside base64 in the data blocks', page: replace(data.begin + 100, 1, '*') },
    { name: 'a changed character inside the packed data blocks', page: swap(Math.floor((data.begin + data.end) / 2)) },
    { name: 'the data blocks cut short', page: replace(data.begin + 1000, data.end - data.begin - 1000, '') },
    { name: 'a wrong size beside the data blocks',
      page: text.replace(/(<script id="intro-data"[^>]*data-bytes=")(\d+)/, (m, a, n) => a + (Number(n) + 4)) },
    { name: 'a changed character inside the packed player', page: swap(Math.floor((wasm.begin + wasm.end) / 2)) },
    { name: 'the player removed', page: replace(wasm.begin, wasm.end - wasm.begin, '') },
  ];
}

const browser = await t.launchBrowser();
try {
  // Start screen, title, the click that starts.
  {
    const page = await t.openPage(browser, url(html));
    const start = await page.evaluate(() => ({
      state: document.body.dataset.state,
      title: document.querySelector('#start .title').textContent,
      hint: document.querySelector('#start .hint').textContent,
      documentTitle: document.title,
      protocol: location.protocol,
    }));
    check('the page opens from a file:// address', start.protocol === 'file:');
    check('the start screen shows the production title',
          start.state === 'start' && start.title === title && start.documentTitle === title && /click/.test(start.hint),
          JSON.stringify(start));
    await page.click('#start');
    await page.waitForFunction(() => introTest.framesShown >= 10, { timeout: 30000 }).then(
      () => check('a click starts the intro', true),
      () => check('a click starts the intro', false, 'no frames on the canvas'));
    await page.waitForFunction(() => introTest.audioPlayed > 0, { timeout: 10000 }).catch(() => {});
    const running = await page.evaluate(() => ({
      state: document.body.dataset.state,
      audio: introTest.audioContextState(),
      audioKind: introTest.audioKind,
      audioPlayed: introTest.audioPlayed,
      canvas: [document.getElementById('screen').width, document.getElementById('screen').height],
      rendering: getComputedStyle(document.getElementById('screen')).imageRendering,
    }));
    check('the intro runs with its sound',
          running.state === 'running' && running.audio === 'running' && running.audioKind === 'worklet' && running.audioPlayed > 0,
          JSON.stringify(running));
    check('the canvas has the production\'s size, drawn nearest-neighbour',
          running.canvas[0] === width && running.canvas[1] === height && running.rendering === 'pixelated',
          JSON.stringify(running));

    // Whole-number scaling: a page twice and a bit the production's size shows it twice as large.
    const canvasSize = () => page.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
    await page.setViewport({ width: 2 * width + 50, height: 2 * height + 30, deviceScaleFactor: 1 });
    await page.waitForFunction((w) => document.getElementById('screen').getBoundingClientRect().width === w,
                               { timeout: 3000 }, 2 * width).catch(() => {});
    const big = await canvasSize();
    check('the canvas scales by whole numbers', big[0] === 2 * width && big[1] === 2 * height, JSON.stringify(big));
    await page.setViewport({ width: Math.floor(width / 2), height: Math.floor(height / 2), deviceScaleFactor: 1 });
    await page.waitForFunction((w) => document.getElementById('screen').getBoundingClientRect().width <= w,
                               { timeout: 3000 }, width / 2).catch(() => {});
    const small = await canvasSize();
    check('a page smaller than the production shrinks it to fit', small[0] <= width / 2 && small[1] <= height / 2,
          JSON.stringify(small));

    await page.keyboard.press('f');
    const full = await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 }).then(() => true, () => false);
    check('F asks for full screen', full);
    if (full) {
      await page.evaluate(() => document.exitFullscreen());
      await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 });
    }
    check('F and the viewport changes do not end the intro', await t.pageState(page) === 'running');

    await page.keyboard.press('Escape');
    await t.waitForState(page, ['end', 'error'], 10000);
    const ended = await endScreenIsQuiet(page);
    check('ESC ends the intro on a quiet end screen',
          ended.state === 'end' && ended.title === title && !ended.canvasShown && ended.error === '', JSON.stringify(ended));
    check('the page raised no script error', page.introErrors.length === 0, page.introErrors.join('; '));

    // The end screen plays again on a click of its own.
    await page.click('#end');
    await page.waitForFunction(() => document.body.dataset.state === 'running', { timeout: 10000 }).then(
      () => check('a click on the end screen plays again', true),
      () => check('a click on the end screen plays again', false, 'still ' + ended.state));
    await page.keyboard.press('Escape');
    await t.waitForState(page, ['end', 'error'], 10000);
    await page.close();
  }

  // The second click ends.
  {
    const page = await startIntro(browser);
    await page.mouse.click(20, 20);
    const state = await t.waitForState(page, ['end', 'error'], 10000).catch(() => 'running');
    const ended = await endScreenIsQuiet(page);
    check('a second click ends the intro on the quiet end screen', state === 'end' && ended.error === '', JSON.stringify(ended));
    await page.close();
  }

  // Pacing: a display that offers a frame every 4 ms still gets no more frames than the cap
  // (100 with a main scroller, else 60).
  for (const [cap, fields] of [[100, []], [60, ['flag_scroller16=0', 'flag_scroller32=0']]]) {
    const file = path.join(args.work, `cap-${cap}.html`);
    fs.copyFileSync(html, file);
    if (fields.length) t.run(args.introtool, ['set', file, ...fields]);
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      window.requestAnimationFrame = (callback) => setTimeout(() => callback(performance.now()), 4);
    });
    await page.goto(url(file));
    await page.waitForFunction(() => document.body.dataset.state === 'start', { timeout: 30000 });
    await page.click('#start');
    await page.waitForFunction(() => introTest.framesShown >= 20, { timeout: 30000 });
    const rate = await page.evaluate(async () => {
      const n0 = introTest.framesShown, t0 = performance.now();
      await new Promise((resolve) => setTimeout(resolve, 2000));
      return (introTest.framesShown - n0) / ((performance.now() - t0) / 1000);
    });
    check(`frames no faster than the cap of ${cap} on a fast display (${rate.toFixed(1)} per second)`,
          rate <= cap * 1.05 && rate >= cap * 0.3);
    await page.close();
  }

  // Damaged embedded data.
  for (const c of damagedPages()) {
    const file = path.join(args.work, 'damaged.html');
    fs.writeFileSync(file, c.page, 'latin1');
    const page = await t.openPage(browser, url(file));
    await t.waitForState(page, ['error', 'start'], 20000);
    const shown = await page.evaluate(() => ({
      state: document.body.dataset.state,
      message: document.querySelector('#error .message').textContent,
      visible: getComputedStyle(document.getElementById('error')).display !== 'none',
    }));
    check(`${c.name}: a readable error`, shown.state === 'error' && shown.visible && /damaged/.test(shown.message),
          JSON.stringify(shown));
    await page.close();
  }
} catch (e) {
  ++failures;
  console.log(`FAIL: ${e.message}`);
} finally {
  await t.closeBrowser(browser);
}
console.log(`${failures === 0 ? 'all behaviour checks passed' : `${failures} behaviour checks failed`}`);
process.exit(failures ? 1 : 0);
