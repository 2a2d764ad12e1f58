// The main window's page starts here: it reads the core's answers, draws the frame and Search, wires the
// page's controls and keys to the views, and follows the core's events. Each view lives in its own file.
import { $, errorText, h, inTurn, invoke, listen, liveCall, readStart, savePending, setSnap, settings, snap,
  status } from './page.js';
import { applyLook, checkDataUpdate, refreshChips, setSimple, showView } from './frame.js';
import { buildKeyboard, fillSourceSelect, hints, runSearch, updatePreviewKeys } from './search.js';
import { follow, markLive, onLinesClick, onLinesDblclick, step, stepSection } from './reader.js';
import { loadHistory, openHukamnama, openRandom, renderBanis, submitAng } from './sections.js';
import { announceScreen, drawLangs, renderPreviews, restartAuto, toggleOverview, toggleVisible,
  updateToggle } from './panel.js';
import { onCaptureKey, onShortcutKey } from './keys.js';
import { onSync, openWizard } from './wizard.js';

let searchTimer = null;

// The core's `state` event: the previews, the panel and the reader follow what is on screen.
function onState(s) {
  setSnap(s);
  renderPreviews();
  updateToggle();
  follow(s).then(markLive);
  markLive();
  $('b-overview').setAttribute('aria-pressed', s.live && s.live.overview === true ? 'true' : 'false');
  // A language switched from the phone remote; while a save of the page is pending its own list stands.
  const muted = (s.display && s.display.muted) || [];
  if (!savePending && JSON.stringify(muted) !== JSON.stringify(settings.display.muted || [])) {
    settings.display.muted = muted;
    drawLangs();
    renderPreviews();
  }
  announceScreen(s);
}

// ---- Start ------------------------------------------------------------------------------------------

function wire() {
  $('search-form').addEventListener('submit', (e) => {
    e.preventDefault();
    clearTimeout(searchTimer);
    runSearch(false);
  });
  $('q').addEventListener('input', () => {
    updatePreviewKeys();
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => runSearch(false), 350);
  });
  for (const radio of document.querySelectorAll('input[name="kind"]')) {
    radio.addEventListener('change', () => {
      hints();
      updatePreviewKeys();
      clearTimeout(searchTimer);
      runSearch(false);
    });
  }
  $('q-source').addEventListener('change', () => {
    clearTimeout(searchTimer);
    runSearch(false);
  });
  $('more').addEventListener('click', () => runSearch(true));
  $('kb-toggle').addEventListener('click', () => {
    const kb = $('kb');
    kb.hidden = !kb.hidden;
    $('kb-toggle').setAttribute('aria-expanded', kb.hidden ? 'false' : 'true');
  });
  $('bani-filter').addEventListener('input', renderBanis);
  $('to-settings').addEventListener('click', (e) => {
    e.preventDefault();
    showView('settings', true);
  });
  $('ang-form').addEventListener('submit', submitAng);
  $('btn-hukam').addEventListener('click', openHukamnama);
  $('btn-random').addEventListener('click', openRandom);
  $('lines').addEventListener('click', onLinesClick);
  $('lines').addEventListener('dblclick', onLinesDblclick);
  $('history-clear').addEventListener('click', () => invoke('history_clear').then(loadHistory, () => {}));
  $('b-toggle').addEventListener('click', toggleVisible);
  $('b-next').addEventListener('click', () => step(1));
  $('b-prev').addEventListener('click', () => step(-1));
  $('b-next-shabad').addEventListener('click', () => stepSection(1));
  $('b-prev-shabad').addEventListener('click', () => stepSection(-1));
  $('b-overview').addEventListener('click', toggleOverview);
  $('b-simple').addEventListener('click', () => setSimple(!settings.simple_mode));
  $('auto-on').addEventListener('change', restartAuto);
  $('ann-show').addEventListener('click', () => liveCall('show_announcement', { text: $('ann-text').value }).catch(() => {}));
  $('ann-clear').addEventListener('click', () => liveCall('show_announcement', { text: null }).catch(() => {}));
}

async function init() {
  await readStart();
  const kind = document.querySelector(`input[name="kind"][value="${CSS.escape(String(settings.default_search))}"]`);
  if (kind) kind.checked = true;
  buildKeyboard();
  follow(snap);
  fillSourceSelect($('q-source'), false);
  applyLook();
  showView('search', false);
  renderPreviews();
  wire();
  await listen('state', ({ payload }) => onState(payload));
  await listen('presence', ({ payload }) => {
    $('chip-screens').dataset.n = String(payload);
    refreshChips();
  });
  await listen('sync', ({ payload }) => onSync(payload));
  const again = await invoke('server_info').catch(() => null);
  if (again) {
    $('chip-screens').dataset.n = String(again.clients);
    refreshChips();
  }
  if (status.verses === 0 && !settings.setup_done) openWizard();
  else if (status.verses > 0) checkDataUpdate();
}

// Listening (a plain script, so that its rules also run under node with stand-ins) starts first, whether or not
// the rest of the start succeeds, and puts its lines on screen in turn with the page's own commands.
function startListening() {
  const { createListening, browserAudio } = window.Listening;
  createListening({
    invoke,
    listen,
    showLine: (args) => inTurn(() => invoke('show_line', args)),
    doc: document,
    labels: window.I18N,
    storage: window.localStorage,
    makeWorker: () => new Worker('auto-engine.js', { type: 'module' }),
    audio: browserAudio(window),
    ask: (text) => window.confirm(text),
    log: (...args) => console.error(...args),
    now: () => performance.now(),
  }).init();
}

startListening();
window.addEventListener('keydown', onCaptureKey, true);
document.addEventListener('keydown', onShortcutKey);

init().catch((e) => {
  document.body.prepend(h('p', { class: 'status bad', role: 'alert', text: 'Velkoran Rere could not start: ' + errorText(e) }));
});
