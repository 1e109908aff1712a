// The studio in Debian's chromium (or firefox-esr, --browser firefox), opened from disk: editing flows against `introtool render`,
// exports against `introtool build` / `introtool web`, opening players and pages, damaged inputs,
// no request leaving the page, and user data never read as markup.
//
//   node studio.mjs --introtool T --player build/intro --studio studio.html --web-player build/web
//                   --examples examples --work DIR [--only NAME] [--win64 intro.exe] [--win32 intro32.exe]
//                   [--screenshot studio.png] [--browser firefox]
import fs from 'node:fs';
import path from 'node:path';
import * as t from '../web/common.mjs';

const args = t.parseArgs(process.argv.slice(2));
t.skipWithoutBrowser(args.browser);
const work = path.resolve(args.work);
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const root = path.resolve(args.examples, '..');
const FRAME = 20;
let failures = 0;

function fail(message) {
  console.log('FAIL: ' + message);
  ++failures;
}

// ---- introtool's side -----------------------------------------------------------------------

// The default production as a manifest and files, which the flows change as the page does.
const base = path.join(work, 'base');
t.run(args.introtool, ['extract', args.player, base]);
const baseManifest = fs.readFileSync(path.join(base, 'manifest.toml'), 'utf8');

// The equivalent manifest of a flow's state: the base with lines replaced.
function writeManifest(name, state) {
  const folder = path.join(work, name);
  fs.mkdirSync(folder, { recursive: true });
  for (const f of fs.readdirSync(base)) fs.copyFileSync(path.join(base, f), path.join(folder, f));
  let text = baseManifest;
  const set = (key, value) => {
    const re = new RegExp('^' + key + ' = .*$', 'm');
    if (!re.test(text)) throw new Error('the base manifest has no ' + key);
    text = text.replace(re, () => key + ' = ' + value);
  };
  for (const [k, v] of Object.entries(state.fields)) set(k, v);
  for (const [k, v] of Object.entries(state.texts)) {
    fs.writeFileSync(path.join(folder, k + '.txt'), Buffer.from(v, 'utf8'));  // typed text is UTF-8
    set(k, '{ file = "' + k + '.txt", raw = true }');
  }
  for (const [k, v] of Object.entries(state.payloads)) {
    fs.writeFileSync(path.join(folder, path.basename(v)), fs.readFileSync(v));
    set(k, '{ file = "' + path.basename(v) + '", pack = "auto" }');
  }
  for (const [k, v] of Object.entries(state.fonts || {})) {
    fs.writeFileSync(path.join(folder, path.basename(v)), fs.readFileSync(v));
    set(k, '{ ttf = "' + path.basename(v) + '", pack = true }');
  }
  const manifest = path.join(folder, 'manifest.toml');
  fs.writeFileSync(manifest, text);
  return manifest;
}

function renderFrame(name, manifest, frame) {
  const player = path.join(work, name + '.player');
  t.run(args.introtool, ['build', manifest, '--target', 'linux', '--player', args.player, '-o', player]);
  const out = path.join(work, name + '.frames');
  t.run(args.introtool, ['render', player, '--frames', String(frame + 1), '--out', out, '--only', String(frame)]);
  return t.readPngRgb(path.join(out, 'frame-' + String(frame).padStart(5, '0') + '.png'));
}

// ---- The page's side ------------------------------------------------------------------------

const requests = [];
const pageErrors = [];
const studioUrl = 'file://' + path.resolve(args.studio);

async function openStudio(page) {
  await page.goto(studioUrl);
  await page.waitForFunction(() => document.body.dataset.state !== 'loading', { timeout: 120000 });
  const state = await page.evaluate(() => document.body.dataset.state);
  if (state !== 'ready') throw new Error('the studio did not start: ' + (await notice(page)));
  await page.waitForFunction(() => document.body.dataset.frame !== undefined, { timeout: 120000 });
}

async function settle(page) {
  for (let i = 0; i < 3; ++i) await page.evaluate(() => window.studio.idle());
}

async function notice(page) {
  return page.evaluate(() => document.getElementById('notice').textContent);
}

// The preview canvas as RGB bytes (its backing store is the frame at 1:1; scaling is CSS only).
async function canvasRgb(page) {
  const b64 = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array(c.width * c.height * 3);
    for (let i = 0, j = 0; i < d.length; i += 4, j += 3) { rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2]; }
    let bin = '';
    for (let i = 0; i < rgb.length; i += 0x8000) bin += String.fromCharCode(...rgb.subarray(i, i + 0x8000));
    return JSON.stringify({ w: c.width, h: c.height, data: btoa(bin) });
  });
  const o = JSON.parse(b64);
  return { width: o.w, height: o.h, rgb: Buffer.from(o.data, 'base64') };
}

async function compareFrame(page, name, state, frame = FRAME) {
  await settle(page);
  const shown = await page.evaluate(() => window.studio.frame());
  if (shown !== frame) return fail(name + ': the preview shows frame ' + shown + ', not ' + frame);
  const want = renderFrame(name, writeManifest(name, state), frame);
  const got = await canvasRgb(page);
  if (got.width !== want.width || got.height !== want.height)
    return fail(name + ': canvas ' + got.width + 'x' + got.height + ', introtool render ' + want.width + 'x' + want.height);
  if (!got.rgb.equals(want.rgb)) {
    let first = 0;
    while (got.rgb[first] === want.rgb[first]) ++first;
    return fail(name + ': the canvas differs from introtool render at pixel ' + Math.floor(first / 3));
  }
  console.log('ok: ' + name + ': frame ' + frame + ' equals introtool render');
}

// Ctrl+KEY (with Shift) on the page, outside any input.
async function keys(page, key, shift = false) {
  await page.click('h1');
  await page.keyboard.down('Control');
  if (shift) await page.keyboard.down('Shift');
  await page.keyboard.press(key);
  if (shift) await page.keyboard.up('Shift');
  await page.keyboard.up('Control');
}

async function setInput(page, selector, value) {
  await page.$eval(selector, (e, v) => {
    if (e.type === 'checkbox') { e.checked = v; e.dispatchEvent(new Event('change')); }
    else { e.value = v; e.dispatchEvent(new Event('input')); }
  }, value);
}

async function uploadToSlot(page, slot, file) {
  const input = await page.$('.slot[data-slot="' + slot + '"] input[type=file]');
  await input.uploadFile(file);
  await page.waitForFunction((s, n) => {
    const shown = document.querySelector('.slot[data-slot="' + s + '"] .file').textContent;
    return shown.startsWith(n) || document.getElementById('notice').textContent !== '';
  }, { timeout: 30000 }, slot, path.basename(file));
}

// ---- Flows ----------------------------------------------------------------------------------

// A module different from the default one (its song name changed), still a sound XM.
const otherXm = path.join(work, 'other.xm');
{
  const xm = fs.readFileSync(path.join(root, 'assets/music.xm'));
  xm.write('studio test module  ', 17, 'latin1');
  fs.writeFileSync(otherXm, xm);
}
const htmlText = '<b>BOLD</b> <img src=x onerror=alert(1)> & TEXT';

let lastState = null, fontRefused = false;
const FONT_FILE = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
const flows = [
  { name: 'field', act: (p) => setInput(p, '#field-flag_moving_bars', true),
    state: (s) => { s.fields.flag_moving_bars = '1'; } },
  { name: 'number-field', act: (p) => setInput(p, '#field-bar_count', '5'),
    state: (s) => { s.fields.bar_count = '5'; } },
  { name: 'invalid-field', act: async (p) => {
      // An edit the manifest refuses: the message beside the field, the last good frame kept.
      await setInput(p, '#field-bar_count', '');
      await settle(p);
      const message = await p.$eval('[data-field="bar_count"] .message', (e) => e.textContent);
      if (!/bar_count/.test(message)) fail('invalid-field: no message beside the field (' + message + ')');
      await compareFrame(p, 'invalid-field-kept', lastState);
      await setInput(p, '#field-bar_count', '5');
    }, state: () => {} },
  { name: 'text', act: (p) => setInput(p, '#text1', htmlText),
    state: (s) => { s.texts.text1 = htmlText; } },
  { name: 'logo', act: async (p) => { await setInput(p, '#field-flag_logo', true); await uploadToSlot(p, 'logo', path.join(root, 'examples/assets/logo.png')); },
    state: (s) => { s.fields.flag_logo = '1'; s.payloads.logo = path.join(root, 'examples/assets/logo.png'); } },
  { name: 'font-file', act: async (p) => {
      await uploadToSlot(p, 'font16', FONT_FILE);
      const said = await notice(p);
      fontRefused = /FreeType/.test(said);
      if (fontRefused) {
        console.log('note: this studio has no FreeType: ' + said);
        await p.evaluate(() => { document.getElementById('notice').textContent = ''; });
      }
    }, state: (s) => { if (!fontRefused) s.fonts.font16 = FONT_FILE; } },
  // Keystrokes in one text are one step to undo.
  { name: 'typing', act: async (p) => { for (const v of ['A', 'AB', 'ABC']) await setInput(p, '#text4', v); },
    state: (s) => { s.texts.text4 = 'ABC'; } },
  { name: 'typing-undo', act: (p) => keys(p, 'z'),
    state: (s) => { delete s.texts.text4; } },
  { name: 'xm', act: (p) => uploadToSlot(p, 'music', otherXm),
    state: (s) => { s.payloads.music = otherXm; } },
  // Undo and redo by the keyboard, twice each: the module (which does not change the picture)
  // and then the edit before it (the font file, or the logo where the font file was refused).
  { name: 'undo', act: (p) => keys(p, 'z'), state: (s) => { delete s.payloads.music; } },
  { name: 'undo-again', act: (p) => keys(p, 'z'),
    state: (s) => { if (fontRefused) delete s.payloads.logo; else delete s.fonts.font16; } },
  { name: 'redo', act: (p) => keys(p, 'y'),
    state: (s) => { if (fontRefused) s.payloads.logo = path.join(root, 'examples/assets/logo.png'); else s.fonts.font16 = FONT_FILE; } },
  { name: 'redo-shift-z', act: (p) => keys(p, 'z', true), state: (s) => { s.payloads.music = otherXm; } },
  // The time controls: a step goes on from the frame shown, the slider back runs from frame 0.
  { name: 'step', act: (p) => p.click('#step'), state: () => {}, frame: FRAME + 1 },
  { name: 'slider-back', act: (p) => setInput(p, '#time', '7'), state: () => {}, frame: 7 },
  { name: 'slider-forward', act: (p) => setInput(p, '#time', String(FRAME)), state: () => {} },
  { name: 'reload', act: async (p) => {
      await openStudio(p);
      await p.waitForSelector('#restore-yes', { visible: true, timeout: 10000 });
      await p.click('#restore-yes');
      await p.evaluate((f) => window.studio.go(f), FRAME);
    }, state: () => {} },
];

// Whether a page's request interception reports an http request the page makes.
async function interceptionSeesNetwork(browser) {
  const probe = await browser.newPage();
  const url = 'http://127.0.0.1:45678/intro-probe.png';
  let seen = false;
  await probe.setRequestInterception(true);
  probe.on('request', (r) => { if (r.url() === url) seen = true; r.abort(); });
  await probe.goto('about:blank');
  await probe.evaluate((u) => new Promise((done) => {
    const image = new Image();
    image.onload = image.onerror = done;
    image.src = u;
  }), url);
  await probe.close();
  return seen;
}

const browser = await t.launchBrowser(args.browser);
try {
  const page = await browser.newPage();
  await page.setRequestInterception(true);
  page.on('request', (r) => { requests.push(r.url()); r.continue(); });
  page.on('pageerror', (e) => pageErrors.push(e.message));
  page.on('dialog', (d) => { fail('a dialog opened: ' + d.message()); d.dismiss(); });

  await openStudio(page);
  await page.evaluate(() => localStorage.clear());
  await page.evaluate((f) => window.studio.go(f), FRAME);
  const state = { fields: {}, texts: {}, payloads: {}, fonts: {} };
  if (!args.only || args.only === 'flows') {
    await compareFrame(page, 'start', state);
    for (const flow of flows) {
      lastState = JSON.parse(JSON.stringify(state));
      await flow.act(page);
      flow.state(state);
      const n = await notice(page);
      if (n && !n.startsWith('opened')) fail(flow.name + ': the page says: ' + n);
      await compareFrame(page, flow.name, state, flow.frame);
    }
    if (args.screenshot) {
      await page.setViewport({ width: 1400, height: 900 });
      await page.evaluate(() => window.dispatchEvent(new Event('resize')));
      await page.screenshot({ path: args.screenshot });
      console.log('ok: screenshot ' + args.screenshot);
    }
    // The check panel's budget table is `introtool check`'s, for the same production.
    const cli = t.run(args.introtool, ['check', writeManifest('check', state), '--player', args.player]);
    const table = cli.slice(0, cli.indexOf('\n', cli.indexOf('  player: ')) + 1);
    const shownTable = await page.$eval('#budget', (e) => e.textContent);
    if (!table.startsWith('Budget') || shownTable !== table) fail('check: the budget table differs from introtool check:\n' + shownTable + '\n' + table);
    else console.log('ok: the budget table is introtool check\'s');
    // Characters the font has no glyph for (lower case, '<', '&' ...) are marked in the text.
    const marked = await page.evaluate(() => document.querySelectorAll('[data-text="text1"] .glyphs .missing').length);
    if (marked === 0) fail('text: no missing glyph is marked in ' + JSON.stringify(htmlText));
    else console.log('ok: ' + marked + ' characters without a glyph are marked');
    // The text with markup in it is shown as text: no element was made from it.
    const markup = await page.evaluate(() => document.querySelectorAll('.glyphs b, .glyphs img, #check-messages b, #check-messages img').length);
    if (markup !== 0) fail('text: markup in a text became ' + markup + ' elements');
    else console.log('ok: markup in a text stays text');
  }

  // ---- Exports, and opening what introtool wrote ------------------------------------------
  async function exportFromStudio(target) {
    const b64 = await page.evaluate((tg) => {
      const bytes = window.studio.exportBytes(tg);
      if (!bytes) return null;
      let bin = '';
      for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(bin);
    }, target);
    return b64 === null ? null : Buffer.from(b64, 'base64');
  }

  async function openInStudio(files) {
    const list = files.map((f) => ({ path: f.path, data: fs.readFileSync(f.file).toString('base64') }));
    await page.evaluate(async (l) => {
      const files = l.map((f) => {
        const bin = atob(f.data), bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; ++i) bytes[i] = bin.charCodeAt(i);
        return { path: f.path, bytes };
      });
      await window.studio.openFiles(files);
    }, list);
    await settle(page);
    return notice(page);
  }

  async function sameBytes(name, got, file) {
    const want = fs.readFileSync(file);
    if (!got) return fail(name + ': the studio exported nothing: ' + (await notice(page)));
    if (!got.equals(want)) return fail(name + ': ' + got.length + ' bytes from the studio differ from ' + file + ' (' + want.length + ' bytes)');
    console.log('ok: ' + name + ': the same ' + want.length + ' bytes as introtool');
  }

  if (!args.only || args.only === 'exports') {
    // The Windows players the studio carries (when it was made with them) against introtool's
    // builds on the same templates, for the production as it stands (the default one, unless the
    // flows ran before); its x64 player is kept for the wine test.
    const current = writeManifest('current', state);
    const windows = [['windows-x64', args.win64], ['windows-x86', args.win32]].filter(([, exe]) => exe && fs.existsSync(exe));
    const carried = [];
    for (const [target, exe] of windows) {
      const bytes = await exportFromStudio(target);
      if (!bytes) { console.log('note: ' + (await notice(page))); continue; }
      carried.push([target, exe]);
      const cli = path.join(work, 'current-' + target);
      t.run(args.introtool, ['build', current, '--target', target, '--player', exe, '-o', cli]);
      await sameBytes('current ' + target, bytes, cli);
      if (target === 'windows-x64') fs.writeFileSync(path.join(work, 'intro.exe'), bytes);
    }
    for (const example of fs.readdirSync(args.examples).filter((f) => f.endsWith('.toml')).sort()) {
      const manifest = path.join(args.examples, example);
      const name = path.basename(example, '.toml');
      // The manifest and every file it names, by their paths from the tree's top.
      const files = [{ path: 'examples/' + example, file: manifest }];
      for (const m of fs.readFileSync(manifest, 'utf8').matchAll(/"([^"\n]+)"/g)) {
        const file = path.resolve(args.examples, m[1]);
        if (!fs.existsSync(file) || !fs.statSync(file).isFile()) continue;
        files.push({ path: path.relative(root, file), file });
      }
      const said = await openInStudio(files);
      if (!said.startsWith('opened')) { fail(name + ': not opened: ' + said); continue; }
      const linux = path.join(work, name + '-cli'), web = path.join(work, name + '-cli.html');
      t.run(args.introtool, ['build', manifest, '--target', 'linux', '--player', args.player, '-o', linux]);
      t.run(args.introtool, ['web', manifest, '--player', args.player, '--web-player', args['web-player'], '-o', web]);
      await sameBytes(name + ' linux', await exportFromStudio('linux'), linux);
      await sameBytes(name + ' web', await exportFromStudio('web'), web);
      for (const [target, exe] of carried) {
        const cli = path.join(work, name + '-cli-' + target);
        t.run(args.introtool, ['build', manifest, '--target', target, '--player', exe, '-o', cli]);
        await sameBytes(name + ' ' + target, await exportFromStudio(target), cli);
      }
      if (name === 'everything') {
        // Opening a player and a page introtool wrote gives the same production back.
        for (const [kind, file] of [['player', linux], ['page', web]]) {
          const again = await openInStudio([{ path: path.basename(file), file }]);
          if (!again.startsWith('opened')) { fail(kind + ': not opened: ' + again); continue; }
          await sameBytes('opened ' + kind + ' exported as linux', await exportFromStudio('linux'), linux);
        }
      }
    }
  }

  // The production as a .zip: introtool builds the studio's player from it, and the studio opens
  // it back to the same production.
  if (!args.only || args.only === 'exports') {
    const zip = await exportFromStudio('zip');
    if (!zip) fail('zip: nothing exported: ' + (await notice(page)));
    else {
      const file = path.join(work, 'production.zip'), cli = path.join(work, 'production-cli');
      fs.writeFileSync(file, zip);
      const linux = await exportFromStudio('linux');
      t.run(args.introtool, ['build', file, '--target', 'linux', '--player', args.player, '-o', cli]);
      await sameBytes('zip built by introtool', linux, cli);
      await setInput(page, '#field-bar_count', '3');
      const said = await openInStudio([{ path: 'production.zip', file }]);
      if (!said.startsWith('opened')) fail('zip: not opened: ' + said);
      else await sameBytes('zip opened in the studio', await exportFromStudio('linux'), cli);
    }
  }

  // A title and a text with quotes, backslashes, markup and bytes above 0x7F come back from a
  // player the studio exported exactly, and only as text.
  if (!args.only || args.only === 'exports') {
    const title = 'Say "hi" \\ <i>é</i>';
    const text = 'TAB\tQUOTE" BACK\\ <b>&amp;</b> \u00e9';
    await setInput(page, '#field-title', title);
    await setInput(page, '#text2', text);
    const exported = await exportFromStudio('linux');
    const file = path.join(work, 'quoted-player');
    fs.writeFileSync(file, exported);
    await setInput(page, '#field-title', 'something else');
    const said = await openInStudio([{ path: 'quoted-player', file }]);
    const back = await page.evaluate(() => [document.getElementById('field-title').value, document.getElementById('text2').value]);
    const wantText = text;
    if (!said.startsWith('opened') || back[0] !== title || back[1] !== wantText)
      fail('quoted: ' + said + ': ' + JSON.stringify(back) + ' for ' + JSON.stringify([title, wantText]));
    else await sameBytes('quoted title and text exported again', await exportFromStudio('linux'), file);
    const elements = await page.evaluate(() => document.querySelectorAll('#editing i, #editing b').length);
    if (elements) fail('quoted: markup in an opened production became ' + elements + ' elements');
  }

  // ---- Damaged inputs: a message naming the file, the work untouched ------------------------
  if (!args.only || args.only === 'damaged') {
    const before = await page.evaluate(() => window.studio.manifest());
    const corpus = (dir) => fs.readdirSync(path.join(root, dir)).sort().slice(0, 2).map((f) => path.join(root, dir, f));
    const intro = fs.readFileSync(args.player);
    const damaged = path.join(work, 'damaged');
    fs.mkdirSync(damaged, { recursive: true });
    const make = (name, bytes) => { const f = path.join(damaged, name); fs.writeFileSync(f, bytes); return f; };
    const png = fs.readFileSync(path.join(root, 'examples/assets/logo.png'));
    const cases = [
      { slot: null, file: make('truncated-player', intro.subarray(0, 70000)) },
      { slot: null, file: make('zeros.exe', Buffer.concat([Buffer.from('MZ'), Buffer.alloc(5000)])) },
      { slot: null, file: make('not-a-page.html', '<html><body>hello</body></html>') },
      { slot: null, file: make('empty', Buffer.alloc(0)) },
      { slot: null, file: make('broken.toml', 'title = [unclosed\n') },
      { slot: null, file: make('production.zip', Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), Buffer.alloc(100)])) },
      { slot: 'object', file: make('picture-as-object.txt', png) },
      ...corpus('fuzz/regressions/fuzz_web_page').map((f) => ({ slot: null, file: f, fuzz: true })),
      { slot: 'logo', file: make('cut.png', png.subarray(0, 100)) },
      { slot: 'logo', file: make('text.png', 'not a picture') },
      ...corpus('fuzz/corpus/fuzz_image').map((f) => ({ slot: 'ball0', file: f, fuzz: true })),
      { slot: 'music', file: make('cut.xm', fs.readFileSync(path.join(root, 'assets/music.xm')).subarray(0, 300)) },
      { slot: 'music', file: make('png-as.xm', png) },
      ...corpus('fuzz/corpus/fuzz_music').map((f) => ({ slot: 'music', file: f, fuzz: true })),
      { slot: 'font16', file: make('wide.png', png) },
    ];
    for (const c of cases) {
      const name = path.basename(c.file);
      await page.evaluate(() => { document.getElementById('notice').textContent = ''; });
      if (c.slot) await uploadToSlot(page, c.slot, c.file);
      else await openInStudio([{ path: name, file: c.file }]);
      await settle(page);
      const said = await notice(page);
      const after = await page.evaluate(() => window.studio.manifest());
      const accepted = said.startsWith('opened') || said === '';
      // Refused: the message names the file and the work is as it was. Taken (as introtool build
      // takes a module cut short, with a warning): the check panel names the file. A fuzz input
      // that happens to be sound may be taken without a word.
      const checkText = await page.$eval('#check-messages', (e) => e.textContent);
      if (!accepted && !said.includes(name)) fail('damaged ' + name + ': the message does not name the file: ' + said);
      else if (!accepted && after !== before) fail('damaged ' + name + ': refused, but the work changed');
      else if (accepted && !c.fuzz && !checkText.includes(name)) fail('damaged ' + name + ': taken without a word');
      else console.log('ok: damaged ' + name + (c.slot ? ' on ' + c.slot : '') + ': ' +
                       (said || (checkText.includes(name) ? 'taken with the check\'s warning' : 'taken as sound')).split('\n')[0]);
      if (accepted && after !== before) { await page.evaluate(() => window.studio.undo()); await settle(page); }
    }
    // A 50 MB drop is refused before it is read.
    const big = await page.evaluate(async () => {
      document.getElementById('notice').textContent = '';
      await window.studio.dropOnSlot('music', [new File([new Uint8Array(50 * 1024 * 1024)], 'huge.xm')]);
      return document.getElementById('notice').textContent;
    });
    if (!/huge\.xm.*larger than/.test(big)) fail('50 MB drop: ' + big);
    else console.log('ok: a 50 MB drop is refused: ' + big);
  }

  // ---- Nothing but the file itself was asked for --------------------------------------------
  const others = requests.filter((u) => u !== studioUrl);
  if (others.length) fail('requests beyond the studio file: ' + others.slice(0, 5).join(', '));
  else console.log('ok: the page asked for nothing but ' + studioUrl + ' (' + requests.length + ' loads)');
  // Firefox reports no file:// load to the interception, not even the studio's own, so an empty
  // list proves nothing by itself: a page without the studio's policy shows the interception does
  // see a network request in this browser (aborted, so it goes nowhere).
  if (t.browserName(args.browser) === 'firefox' && !(await interceptionSeesNetwork(browser)))
    fail('the request interception saw no request from a probe page: the check above is blind');
  if (pageErrors.length) fail('uncaught errors in the page: ' + pageErrors.join('; '));
} finally {
  await t.closeBrowser(browser);
}
if (failures) {
  console.log(failures + ' failure(s)');
  process.exit(1);
}
console.log('all passed');
