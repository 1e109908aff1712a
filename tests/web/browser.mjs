// Starts Debian's chromium, headless, through puppeteer-core (no browser download), with a fresh
// profile that is removed again when the browser closes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const CHROMIUM = process.env.INTRO_CHROMIUM || '/usr/bin/chromium';
// INTRO_BROWSER=firefox runs the same tests in Debian's firefox-esr (by hand; CI uses chromium).
const FIREFOX = process.env.INTRO_BROWSER === 'firefox' ? '/usr/bin/firefox-esr' : '';
export const BROWSER = FIREFOX || CHROMIUM;

async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch (e) {
    console.log('SKIP: puppeteer-core is not installed (run tests/web/install.sh, which needs npm)');
    process.exit(77);
  }
}

export async function launchBrowser() {
  const puppeteer = await loadPuppeteer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-web-profile-'));
  if (FIREFOX) {
    const browser = await puppeteer.launch({
      browser: 'firefox', executablePath: FIREFOX, headless: true, userDataDir: profile,
      extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
    });
    browser.introProfile = profile;
    return browser;
  }
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${profile}`,
    ],
  });
  browser.introProfile = profile;
  return browser;
}

export async function closeBrowser(browser) {
  await browser.close();
  fs.rmSync(browser.introProfile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
}
