// A small stand-in for the core behind the phone remote: it answers the PIN-guarded API from a few
// sections of real Gurbani and, like the core, publishes a new snapshot on the feed after every change.
import { fakeFeed } from './feed.mjs';
import { fakePhoneApi } from './phone-api.mjs';
import { snapshot, section, VERSES } from './snapshots.mjs';

export const BANIS = [
  { gurmukhi: 'jpujI swihb', hindi: 'जपुजी साहिब', id: 2, token: 'japji', translit: 'Japji Sahib', uni: 'ਜਪੁਜੀ ਸਾਹਿਬ' },
  { gurmukhi: 'rhrwis swihb', hindi: 'रहरासि साहिब', id: 21, token: 'rehras', translit: 'Rehras Sahib', uni: 'ਰਹਰਾਸਿ ਸਾਹਿਬ' },
  { gurmukhi: 'soihlw swihb', hindi: 'सोहिला साहिब', id: 23, token: 'sohila', translit: 'Sohila Sahib', uni: 'ਸੋਹਿਲਾ ਸਾਹਿਬ' },
];

export const SEQUENCES = [
  { id: 1, name: 'Evening programme', items: [
    { key: '', label: 'Welcome to the sangat\nPlease sit down', type: 'message' },
    { key: '21', label: 'ਰਹਰਾਸਿ ਸਾਹਿਬ', type: 'bani' },
    { key: '1', label: 'ੴ ਸਤਿ ਨਾਮੁ', type: 'shabad' },
  ] },
];

export const TEXTS = {
  401: 'Wrong PIN.',
  403: 'The phone remote is switched off in the app.',
  429: 'Too many wrong PINs. Wait a minute and try again.',
};

function sectionFor(kind, key) {
  if (kind === 'shabad' && key === '1') return section('shabad', '1');
  if (kind === 'ang' && /^[A-Z]?:\d+$/.test(key)) {
    return { ...section('ang', key), items: VERSES.slice(2), title: 'Ang ' + key.split(':')[1] };
  }
  if (kind === 'bani' && BANIS.some((b) => String(b.id) === key)) {
    return { ...section('bani', key), items: VERSES.slice(0, 3).map((v) => ({ ...v, header: 0, mangal: null, para: 1 })) };
  }
  return null;
}

export async function startRemoteCore(page, { pin = '482913', display = {} } = {}) {
  const feed = await fakeFeed(page);
  const core = {
    pin,
    feed,
    // {status, error} to refuse every call with, as a switched-off remote or a lock would.
    refuse: null,
    // Answers for particular paths, taking the place of the built-in ones: path -> (call) => {status, body}.
    answers: {},
    live: { announcement: null, key: '1', kind: 'shabad', overview: false, visible: true },
    verseId: 1,
    display: { ...display },
    searchItems: [VERSES[0], VERSES[2], VERSES[3]],
    snap() {
      const items = sectionFor(core.live.kind, core.live.key)?.items ?? [];
      const verse = items.find((v) => v.id === core.verseId) ?? null;
      return snapshot({ live: core.live, verse, display: core.display });
    },
    publish() {
      feed.publish(core.snap());
    },
  };

  const changes = {
    show: (b) => { core.live = { ...core.live, kind: b.kind, key: b.key, visible: true, announcement: null }; core.verseId = b.verseId; },
    visible: (b) => { core.live = { ...core.live, visible: b.visible }; },
    step: (b) => { if (!b.shabad) core.verseId = Math.min(5, Math.max(1, core.verseId + b.delta)); },
    announce: (b) => { core.live = { ...core.live, announcement: b.text ?? null, visible: b.text ? true : core.live.visible }; },
    overview: (b) => { core.live = { ...core.live, overview: b.on }; },
    muted: (b) => { core.display = { ...core.display, muted: b.muted }; },
  };

  const api = await fakePhoneApi(page, (call) => {
    if (core.refuse) return { status: core.refuse.status, body: { error: core.refuse.error } };
    if (call.pin !== core.pin) return { status: 401, body: { error: TEXTS[401] } };
    if (core.answers[call.path]) return core.answers[call.path](call);
    switch (call.path) {
      case 'state':
        return { body: { section: core.live.key ? sectionFor(core.live.kind, core.live.key) : null, snap: core.snap() } };
      case 'section': {
        const sec = sectionFor(call.query.kind, call.query.key);
        return sec ? { body: sec } : { status: 404, body: { error: 'Not saved on this computer.' } };
      }
      case 'search':
        return { body: { items: core.searchItems, perPage: 40, total: core.searchItems.length } };
      case 'banis':
        return { body: BANIS };
      case 'sequences':
        return { body: SEQUENCES };
      default:
        changes[call.path](call.body);
        core.publish();
        return { body: { ok: true } };
    }
  });
  core.api = api;
  feed.current = core.snap();
  return core;
}
