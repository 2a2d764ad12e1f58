// Steps of an operator at the main window, and waits on the core, shared by the panel, key and dialog tests.
import { until } from '../../lib/until.mjs';

// Waits until the core's snapshot passes `check`, and gives it.
export const untilCore = (core, check, what = "the core's snapshot") =>
  until(what, () => core.invoke('get_snapshot'), check);

// Waits until the core's settings pass `check`, and gives them.
export const untilSettings = (core, check, what = "the core's settings") =>
  until(what, () => core.invoke('get_settings'), check);

// Opens a shabad the operator's way: a whole-word search for the line, then its result.
export async function openShabad(page, core, key, verseId) {
  const sec = await core.invoke('get_section', { kind: 'shabad', key });
  const line = sec.items.find((v) => v.id === verseId) || sec.items[0];
  await page.click('#nav button[data-view="search"]');
  await page.check('input[name="kind"][value="word"]');
  await page.fill('#q', line.uni.split(' ').filter((w) => /[\u0A00-\u0A7F]/.test(w)).slice(0, 4).join(' '));
  await page.click('#search-form button[type="submit"]');
  await page.locator(`#results .line[data-id="${line.id}"]`).first().click();
  await page.waitForFunction((id) => document.querySelector('#lines .line.cursor')?.dataset.id === String(id), line.id);
  return sec;
}

export const cursorId = (page) => page.evaluate(() => Number(document.querySelector('#lines .line.cursor')?.dataset.id));

// Waits in the page, not by polling from here, so that a text the page soon replaces is still seen.
export async function textIs(page, selector, text) {
  try {
    await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text], { timeout: 30_000 });
  } catch (e) {
    const last = await page.evaluate((s) => document.querySelector(s)?.textContent, selector).catch(() => '(page gone)');
    throw new Error(`timed out waiting for the text of ${selector} to be ${JSON.stringify(text)}; last saw ${JSON.stringify(last)}`);
  }
}

// Counts the `state` events the page has handled: the test's listener runs after the page's own.
export async function countStates(page) {
  await page.evaluate(async () => {
    window.statesSeen = 0;
    await window.mirevalt.listen('state', () => { window.statesSeen += 1; });
  });
  return {
    seen: () => page.evaluate(() => window.statesSeen),
    // Runs `act` and waits until the page has handled one more `state` event.
    async after(act) {
      const before = await page.evaluate(() => window.statesSeen);
      await act();
      await page.waitForFunction((n) => window.statesSeen > n, before);
    },
  };
}

// Stops the page's clock one second ahead, so that only `runFor` moves its timers.
export async function pauseClock(page) {
  // The clock runs on while the request travels; under load more than that second can pass, and a time
  // already past is refused, so the pause is asked again from the clock's new time.
  for (let tries = 1; ; tries++) {
    try {
      return await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    } catch (e) {
      if (tries === 5 || !/fast-forward to the past/.test(e.message)) throw e;
    }
  }
}
