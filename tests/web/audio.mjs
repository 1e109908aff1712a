// The web page's sound against `introtool wav`: after the start click the AudioContext runs, the
// audio node consumes samples, and the first seconds of samples the page's sound library produced
// are those of the headless render, sample for sample (both mix without dither).
//   node audio.mjs --introtool PATH --player PLAYER --seconds S --work DIR [--library DLL]
//                  [--web-player DIR --replayer own|reference]
// With --library the production also carries a sound library image: a browser cannot run its
// native code, so the built-in library must play the music all the same. --web-player makes the
// page on another build of the web player, and --replayer names the replayer that build plays with
// (for `introtool wav`), as for a player built without the reference replayer.
import fs from 'node:fs';
import path from 'node:path';
import * as t from './common.mjs';

const args = t.parseArgs(process.argv.slice(2));
t.skipWithoutBrowser();
const seconds = Number(args.seconds);
const rate = 44100;
fs.rmSync(args.work, { recursive: true, force: true });
fs.mkdirSync(args.work, { recursive: true });
const html = path.join(args.work, 'page.html');
if (args.library) {
  const manifest = path.join(args.work, 'library.toml');
  fs.writeFileSync(manifest, `[payloads]\nlibrary = ${JSON.stringify(path.resolve(args.library))}\n`);
  t.run(args.introtool, ['build', manifest, '-o', path.join(args.work, 'player'), '--player', args.player]);
  args.player = path.join(args.work, 'player');
}
t.run(args.introtool, ['web', args.player, '-o', html, ...(args['web-player'] ? ['--web-player', args['web-player']] : [])]);
t.run(args.introtool, ['wav', args.player, path.join(args.work, 'music.wav'), '--seconds', String(seconds),
                       ...(args.replayer ? ['--replayer', args.replayer] : [])]);
const want = t.readWavSamples(path.join(args.work, 'music.wav'));

let failures = 0;
function check(name, ok, detail = '') {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${name}${ok || !detail ? '' : ` (${detail})`}`);
  if (!ok) ++failures;
}

// Both ways out: the AudioWorklet, and the ScriptProcessorNode of browsers without worklets.
const browser = await t.launchBrowser();
for (const [kind, fragment] of [['worklet', ''], ['script', '&noworklet']]) try {
  const page = await t.openPage(browser, `file://${path.resolve(html)}#audio=${seconds}${fragment}`);
  await page.click('#start');
  await page.waitForFunction((n) => introTest.audioCaptured >= n || document.body.dataset.state !== 'running',
                             { timeout: (3 * seconds + 20) * 1000 }, want.length);
  const status = await page.evaluate(() => ({
    state: document.body.dataset.state,
    context: introTest.audioContextState(),
    kind: introTest.audioKind,
    captured: introTest.audioCaptured,
  }));
  check('the AudioContext runs after the start click', status.context === 'running', JSON.stringify(status));
  check(`the sound goes out through the ${kind === 'worklet' ? 'AudioWorklet' : 'ScriptProcessorNode'}`,
        status.kind === kind, JSON.stringify(status));
  await page.waitForFunction((n) => introTest.audioPlayed >= n, { timeout: 10000 }, rate / 2).then(
    () => check('the audio node plays the samples', true),
    () => check('the audio node plays the samples', false, 'under half a second consumed'));
  const got = new Int16Array((await t.takeBytes(page, 'introTest.audio')).buffer.slice(0));
  let differing = 0, first = -1, largest = 0;
  for (let i = 0; i < want.length; ++i) {
    const d = Math.abs(got[i] - want[i]);
    if (d !== 0) {
      if (first < 0) first = i;
      ++differing;
      largest = Math.max(largest, d);
    }
  }
  const silent = want.every((s) => s === 0);
  check(`the first ${seconds} s equal introtool wav sample for sample`, differing === 0 && !silent && got.length === want.length,
        silent ? 'the reference is silent' : `${differing} of ${want.length} samples differ, the first at frame ` +
        `${Math.floor(first / 2)}, by up to ${largest}`);
  await page.keyboard.press('Escape');
  await t.waitForState(page, ['end', 'error'], 10000);
  check('ESC ends it on the end screen, sound closed', await t.pageState(page) === 'end' &&
        await page.evaluate(() => introTest.error === ''));
  check('the page raised no script error', page.introErrors.length === 0, page.introErrors.join('; '));
  await page.close();
} catch (e) {
  ++failures;
  console.log(`FAIL (${kind}): ${e.message}`);
}
await t.closeBrowser(browser);
process.exit(failures ? 1 : 0);
