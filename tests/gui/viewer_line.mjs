// Opens the sangat-screen page in headless Chromium and waits until it draws the given Gurmukhi line.
//   node tests/gui/viewer_line.mjs URL LINE
import { launchBrowser } from '../browser/lib/browser.mjs';

const [url, line] = process.argv.slice(2);
const browser = await launchBrowser();
let page;
try {
  page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction((text) => document.querySelector('.mv-gur')?.textContent.includes(text), line, { timeout: 15000 });
} catch (e) {
  const last = await page?.evaluate(() => document.querySelector('.mv-gur')?.textContent ?? null).catch(() => null);
  console.error(`the sangat screen never drew ${JSON.stringify(line)}; last saw ${JSON.stringify(last)}: ${e.message}`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
