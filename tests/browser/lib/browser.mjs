// Debian's Chromium driven by playwright-core; playwright gives each launch a fresh, empty profile.
import { chromium, devices } from 'playwright-core';

export const CHROMIUM = '/usr/lib/chromium/chromium';
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, args: ARGS, headless: true });
}

export const PHONE = devices['Pixel 7'];

// A context of its own whose page timers run only when the test moves the clock (clock.runFor),
// so waits such as reconnection delays are checked exactly, without measuring time.
export async function pausedClockContext(browser, options = {}) {
  const context = await browser.newContext(options);
  await context.clock.install({ time: new Date('2025-03-14T18:00:00') });
  await context.clock.pauseAt(new Date('2025-03-14T18:00:01'));
  return context;
}
