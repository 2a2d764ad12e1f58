// Opens the sangat-screen page in headless Chromium and waits until it draws the given Gurmukhi line.
//   node tests/gui/viewer_line.mjs URL LINE
import { launchBrowser } from '../browser/lib/browser.mjs';

const [url, line] = process.argv.slice(2);
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction((text) => document.querySelector('.mv-gur')?.textContent.includes(text), line, { timeout: 15000 });
} catch (e) {
  console.error(e.message);
  process.exitCode = 1;
} finally {
  await browser.close();
}
