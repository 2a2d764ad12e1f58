// Steps of an operator at the main window, and waits on the core, shared by the panel, key and dialog tests.

// Polls the core's snapshot until `check` holds; fails with the live line it last saw.
export async function untilCore(core, check) {
  for (let i = 0; i < 500; i += 1) {
    const s = await core.invoke('get_snapshot');
    if (check(s)) return s;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('the core never got there: ' + JSON.stringify((await core.invoke('get_snapshot')).live));
}

// Polls the core's settings until `check` holds.
export async function untilSettings(core, check) {
  for (let i = 0; i < 500; i += 1) {
    const s = await core.invoke('get_settings');
    if (check(s)) return s;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('the settings never got there');
}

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

export const textIs = (page, selector, text) =>
  page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text]);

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
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1000);
}
