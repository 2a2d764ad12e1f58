// The On screen now panel and the previews: show and hide, the whole-shabad overview, the languages on
// screen, what the screen reader is told, and moving on by itself.
import { $, h, liveCall, mediaBase, saveSettings, say, settings, snap, t, toast, translationOf } from './page.js';
import { view } from './frame.js';
import { cur, goLive, stepSection } from './reader.js';

let lastAnnounced = null;
let autoTimer = null;

// The languages that can be switched off on screen, in the order of their buttons and of `display.muted`.
export const LANGS = [
  { k: 'gur', name: 'Gurmukhi' }, { k: 'pu', name: 'Punjabi' }, { k: 'en', name: 'English' },
  { k: 'hi', name: 'Hindi' }, { k: 'es', name: 'Spanish' }, { k: 'tl', name: 'Transliteration' },
];

// What the Display view's preview draws while nothing is live: the first line of Ang 1. Its English
// translations and transliteration are our own plain wording.
const SAMPLE = {
  id: 1,
  page: 1,
  raag: 'Jap',
  writer: 'Guru Nanak Dev Ji',
  uni: 'ੴ ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ ਨਿਰਭਉ ਨਿਰਵੈਰੁ ਅਕਾਲ ਮੂਰਤਿ ਅਜੂਨੀ ਸੈਭੰ ਗੁਰ ਪ੍ਰਸਾਦਿ ॥',
  tr: {
    en: {
      bdb: 'One Creator. The Name is true. The Maker, without fear, without hate, beyond time, never born, self-existent. Known by the Guru\'s grace.',
      ms: 'There is one God, whose Name is true: the Creator, fearless and free of enmity, timeless, unborn and self-existent, found by the Guru\'s grace.',
      ssk: 'One God, the true Name, the Creator, free of fear and hate, undying, unborn, self-existent, reached through the Guru\'s grace.',
    },
  },
  tl: { en: 'ik onkaar sat naam kartaa purakh nirbhau nirvair akaal moorat ajoonee saibhang gur prasaad' },
  vis: { sttm: [{ p: 1, t: 'v' }, { p: 4, t: 'y' }, { p: 7, t: 'v' }] },
};

function langsInUse() {
  const d = settings.display || {};
  const used = new Set(['gur']);
  for (const key of d.translations || []) used.add(String(key).split('.')[0]);
  if ((d.translit || []).length) used.add('tl');
  for (const k of d.muted || []) used.add(k);
  return LANGS.filter((l) => used.has(l.k));
}

// Saved at once, not after the usual pause, so that every output follows the press straight away.
function setLang(k, on) {
  const muted = new Set(settings.display.muted || []);
  if (on) muted.delete(k);
  else muted.add(k);
  settings.display.muted = LANGS.map((l) => l.k).filter((code) => muted.has(code));
  saveSettings(true);
  renderPreviews();
  markLangs();
}

function markLangs() {
  const muted = (settings && settings.display && settings.display.muted) || [];
  for (const b of document.querySelectorAll('button.lang[data-k]')) {
    b.setAttribute('aria-pressed', muted.includes(b.dataset.k) ? 'false' : 'true');
  }
}

export function langButtons(list) {
  return list.map((l) => h('button', { type: 'button', class: 'lang', 'data-k': l.k, text: l.name, onclick: (e) => {
    const on = e.currentTarget.getAttribute('aria-pressed') !== 'true';
    setLang(l.k, on);
    say(l.name + (on ? ' on.' : ' off.'));
  } }));
}

export function drawLangs() {
  if (!settings) return;
  const box = $('langs');
  const focused = box.contains(document.activeElement) ? document.activeElement.dataset.k : null;
  box.replaceChildren(...langButtons(langsInUse()));
  markLangs();
  const again = focused && box.querySelector(`button[data-k="${CSS.escape(focused)}"]`);
  if (again) again.focus();
}

// The previews draw the page's own look, which can be newer than the core's while a save waits.
function previewSnap(sample) {
  const display = settings ? settings.display : snap.display;
  if (sample) return { live: { visible: true }, verse: SAMPLE, next: null, display };
  return { ...snap, display };
}

export function renderPreviews() {
  GurbaniRender.render($('preview'), previewSnap(false), { mode: 'bar', placeholder: t('preview_empty'), base: mediaBase });
  if (view !== 'display') return;
  const live = snap.live || {};
  const empty = !snap.verse && !(typeof live.announcement === 'string' && live.announcement !== '') && live.overview !== true;
  GurbaniRender.render($('preview-display'), previewSnap(empty), { mode: $('prev-mode').value, base: mediaBase });
}

export function updateToggle() {
  const on = Boolean(snap.live && snap.live.visible === true);
  const button = $('b-toggle');
  button.textContent = t(on ? 'hide' : 'show');
  button.dataset.live = on ? '1' : '0';
  document.querySelector('.onair').dataset.live = on ? '1' : '0';
  $('tally').textContent = t(on ? 'on_air' : 'off_air');
}

// One spoken message per change of what the screen shows (the line, or the message shown instead).
export function announceScreen(s) {
  const live = s.live || {};
  const id = s.verse && live.visible === true ? s.verse.id : null;
  // A message counts only while the output shows it, so hiding a message says that the screen is empty.
  const message = live.visible === true && typeof live.announcement === 'string' ? live.announcement : '';
  const key = String(id) + '|' + message;
  if (key === lastAnnounced) return;
  lastAnnounced = key;
  if (message) {
    say('Message on screen: ' + message);
    return;
  }
  if (id === null) {
    say('Screen is empty.');
    return;
  }
  const i = cur ? cur.sec.items.findIndex((v) => v.id === id) : -1;
  const where = i >= 0 ? `Line ${i + 1} of ${cur.sec.items.length}. ` : '';
  say('On screen. ' + where + translationOf(s.verse));
}

export function toggleVisible() {
  const on = Boolean(snap.live && snap.live.visible === true);
  if (!on && !snap.verse && cur) {
    goLive(cur.idx);
    return;
  }
  liveCall('set_visible', { visible: !on }).catch(() => {});
}

export function toggleOverview() {
  const live = snap.live || {};
  const on = live.overview === true;
  if (!on && !live.key) {
    toast('Put a line from a shabad on screen first.');
    return;
  }
  liveCall('set_overview', { on: !on }).catch(() => {});
}

export function restartAuto() {
  clearInterval(autoTimer);
  autoTimer = null;
  if (!$('auto-on').checked) return;
  const secs = Math.max(2, Number(settings && settings.autoplay_secs) || 0);
  autoTimer = setInterval(autoTick, secs * 1000);
}

// Moves from the reader's cursor, not from the line on screen.
function autoTick() {
  if (!(snap.live && snap.live.visible === true) || !cur) return;
  if (cur.idx < cur.sec.items.length - 1) {
    goLive(cur.idx + 1);
  } else if ($('auto-next').checked && cur.sec.next !== null && cur.sec.next !== undefined) {
    stepSection(1, true);
  } else {
    $('auto-on').checked = false;
    restartAuto();
    toast('Reached the end, so moving by itself has stopped.');
  }
}
