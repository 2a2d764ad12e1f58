// Shared by the live probe's scripts (run in the main page after its own scripts): reporting, waiting for
// a condition of the page, and pressing its controls as a user does.
const probe = (() => {
  const { invoke } = window.mirevalt;
  const $ = (id) => document.getElementById(id);
  const print = (line) => invoke('probe_print', { line: String(line) });
  const exit = (code) => invoke('probe_exit', { code });
  async function until(what, test, ms = 30000) {
    const end = performance.now() + ms;
    for (;;) {
      const value = await test();
      if (value) return value;
      if (performance.now() > end) throw new Error('timed out waiting for ' + what);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  function choose(id, value) {
    $(id).value = value;
    $(id).dispatchEvent(new Event('change', { bubbles: true }));
  }
  function tick(id, on) {
    $(id).checked = on;
    $(id).dispatchEvent(new Event('change', { bubbles: true }));
  }
  function type(id, text) {
    $(id).value = text;
    $(id).dispatchEvent(new Event('input', { bubbles: true }));
    $(id).dispatchEvent(new Event('change', { bubbles: true }));
  }
  const press = (id) => $(id).click();
  const status = () => $('mv-status').textContent;
  const dests = () => [...$('mv-dests').children].map((li) => li.dataset.state + '|' + li.textContent).join(', ');
  async function openGoLive() {
    await until('the navigation', () => document.querySelector('[data-view="golive"]'));
    document.querySelector('[data-view="golive"]').click();
    await until('the go-live view', () => !$('view-golive').hidden && status() !== '');
  }
  // Runs the steps; any failure prints FAIL and its reason and ends the program with status 1.
  async function run(steps) {
    try {
      await steps();
      await print('DONE');
      await exit(0);
    } catch (e) {
      await print('FAIL ' + ((e && e.message) || e));
      await exit(1);
    }
  }
  return { $, print, until, choose, tick, type, press, status, dests, openGoLive, run };
})();
