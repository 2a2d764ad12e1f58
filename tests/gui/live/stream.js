// Going live as the operator does, against the test's RTMP server: 720p without a camera, a moving line,
// a line shown while live, stopping through the confirmation; then a second go-live during which the test
// stops the server (on "SERVER-STOP") and starts it again (on "SERVER-START"). Needs `SHOW`, the
// show_line arguments of a stored line, defined before this script.
probe.run(async () => {
  const { $, print, until, choose, tick, type, press, status, dests } = probe;
  const { invoke } = window.mirevalt;
  const liveLabel = /^Rere \d+:\d\d:\d\d$/;
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  await probe.openGoLive();
  const seen = [];
  new MutationObserver(() => {
    const state = ($('mv-dests').firstElementChild || {}).dataset?.state;
    if (state && seen[seen.length - 1] !== state) seen.push(state);
  }).observe($('mv-dests'), { childList: true, subtree: true, attributes: true });

  choose('mv-cam', 'none');
  choose('mv-quality', '720');
  type('mv-ticker', 'ਲੰਗਰ ਤਿਆਰ ਹੈ \u0007 Langar is ready <b>&amp;</b>');
  tick('mv-ticker-on', true);
  type('mv-key-yt', STREAM_KEY);
  tick('mv-use-yt', true);

  press('mv-go');
  await until('the destination live', () => dests().startsWith('live|YouTube: Rere'), 30000);
  const started = performance.now();
  await until('the live label and clock', () => liveLabel.test(status()) && $('mv-status').dataset.kind === 'live', 15000);
  await print('STATUS ' + status());
  await print('CLOCK-SHOWN ' + !$('mv-clock').hidden);
  await wait(4000 - (performance.now() - started));
  await invoke('show_line', SHOW);
  await print('SHOWN-AFTER-MS ' + Math.round(performance.now() - started));
  await wait(11000 - (performance.now() - started));
  await print('CORE ' + JSON.stringify(await invoke('live_status')));
  press('mv-stop');
  await until('stopped', () => dests().startsWith('stopped|YouTube: Stopped'), 15000);
  await print('STOPPED ' + status());
  await print('STATES ' + seen.join(' '));
  await print('BUTTONS ' + [$('mv-go').hidden, $('mv-stop').hidden, $('mv-clock').hidden].join(','));

  press('mv-go');
  await until('live again', () => dests().startsWith('live|'), 30000);
  await wait(3000);
  await print('SERVER-STOP');
  await until('the retry status', () => status() === 'Connection lost. Trying again…' && $('mv-status').dataset.kind === 'warn', 30000);
  await print('RETRY ' + dests());
  await print('SERVER-START');
  await until('live after the server came back', () => dests().startsWith('live|'), 60000);
  await wait(3000);
  press('mv-stop');
  await until('stopped again', () => dests().startsWith('stopped|'), 15000);
  const stored = JSON.stringify(Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])));
  await print('STORAGE ' + stored);
});
