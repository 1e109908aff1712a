// Starts Debian's chromium, headless, through puppeteer-core (no browser download), with a fresh
// profile that is removed again when the browser closes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const CHROMIUM = process.env.INTRO_CHROMIUM || '/usr/bin/chromium';
const FIREFOX = '/usr/bin/firefox-esr';

// The browser a test drives: 'firefox' is Debian's firefox-esr (over WebDriver BiDi), anything
// else chromium. Without a name, INTRO_BROWSER=firefox runs a test in firefox-esr by hand.
export function browserName(name = process.env.INTRO_BROWSER) {
  return name === 'firefox' ? 'firefox' : 'chromium';
}

export function browserPath(name) {
  return browserName(name) === 'firefox' ? FIREFOX : CHROMIUM;
}

async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch (e) {
    console.log('SKIP: puppeteer-core is not installed (run tests/web/install.sh, which needs npm)');
    process.exit(77);
  }
}

export async function launchBrowser(name) {
  const puppeteer = await loadPuppeteer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-web-profile-'));
  if (browserName(name) === 'firefox') {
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
