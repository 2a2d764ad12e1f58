// Stand-ins for the listening controller under node: the panel's elements, the script API, the engine's
// worker and the audio graph, each recording what the controller did with it. The controller itself is
// ui/listen.js run unchanged in a vm context without a page (so it only defines window.Listening).
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { ROOT } from './fake-dom.mjs';
import { createEngineHost } from '../../../ui/auto-engine.js';

class Node {
  constructor(tag, id = '') {
    this.tagName = tag.toUpperCase();
    this.id = id;
    this.attributes = new Map();
    this.listeners = new Map();
    this.children = [];
    this.style = {};
    this.hidden = false;
    this.disabled = false;
    this.checked = false;
    this.textContent = '';
    this.clicks = 0;
    this.selected = '';
  }
  get firstElementChild() { return this.children[0] ?? null; }
  setAttribute(name, value) { this.attributes.set(name, String(value)); }
  getAttribute(name) { return this.attributes.get(name) ?? null; }
  addEventListener(type, fn) { this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]); }
  dispatch(type) { for (const fn of this.listeners.get(type) ?? []) fn({ type, target: this }); }
  click() { this.clicks += 1; this.dispatch('click'); }
  replaceChildren(...nodes) { this.children = nodes; }
  // A select's value is one of its options' values, or '' when none has it.
  get value() { return this.tagName === 'SELECT' ? this.selected : this._value ?? ''; }
  set value(v) {
    if (this.tagName === 'SELECT') this.selected = this.children.some((o) => o.value === v) ? v : '';
    else this._value = v;
  }
}

export const LABELS = {
  en: {
    listen_s_follow: 'Following this shabad.', listen_s_found: 'Found the shabad. Following it.',
    listen_s_search: 'Listening for the shabad…', listen_s_quiet: 'Listening, but no sound is coming in. Check the microphone.',
    listen_s_need: 'Show a line of the shabad. Listening will follow from there.',
    listen_s_msg: 'A message is on the screen. Listening carries on when you take it off.',
    listen_s_hidden: 'The screen is hidden. Press Show and listening carries on.', listen_s_ready: 'Getting ready…',
    listen_s_ended: 'The recording has finished.', listen_s_denied: 'The system did not allow the microphone.',
    listen_s_nomic: 'No microphone was found. Plug one in, or pick another one below.',
    listen_s_stopped: 'Listening stopped:', listen_dl: 'About {mb} MB ({mb} once). Download it now?',
    listen_dl_p: 'Downloading: {a} of {b} MB',
  },
  pa: { listen_s_search: 'ਸ਼ਬਦ ਲਈ ਸੁਣ ਰਿਹਾ ਹੈ…' },
};

function panel() {
  const ids = ['listen-toggle', 'listen-t-start', 'listen-t-stop', 'listen-again', 'listen-status', 'listen-progress',
    'listen-meter', 'listen-find', 'listen-file-btn', 'listen-file', 'listen-heard'];
  const els = Object.fromEntries(ids.map((id) => [id, new Node(id === 'listen-file' ? 'input' : 'div', id)]));
  els['listen-mic'] = new Node('select', 'listen-mic');
  els['listen-meter'].children = [new Node('span')];
  els['listen-t-stop'].hidden = true;
  els['listen-again'].hidden = true;
  els['listen-meter'].hidden = true;
  els['listen-progress'].hidden = true;
  els.panel = new Node('section');
  return els;
}

// The script API: `answers` maps a command name to a function of its arguments (a value, a promise or a
// throw); `hold(name)` keeps that command's next calls waiting until `release(name)`.
function scriptApi(answers) {
  const calls = [];
  const handlers = new Map();
  const heldCalls = [];
  const holding = new Set();
  const api = {
    calls,
    names: () => calls.map((c) => c.name),
    of: (name) => calls.filter((c) => c.name === name),
    // A command the page sends in turn with its commands that change the screens (`inTurn` on the call).
    inTurn(name, args) {
      const sent = api.invoke(name, args);
      calls.at(-1).inTurn = true;
      return sent;
    },
    invoke(name, args) {
      calls.push({ name, args });
      const run = () => {
        const answer = answers[name];
        if (!answer) return Promise.reject(`no stand-in for ${name}`);
        try {
          return Promise.resolve(answer(args));
        } catch (e) {
          return Promise.reject(e);
        }
      };
      if (!holding.has(name)) return run();
      return new Promise((resolve, reject) => heldCalls.push({ name, go: () => run().then(resolve, reject) }));
    },
    listen(event, fn) {
      calls.push({ name: `listen ${event}` });
      handlers.set(event, [...(handlers.get(event) ?? []), fn]);
      return Promise.resolve(() => handlers.set(event, handlers.get(event).filter((f) => f !== fn)));
    },
    emit(event, payload) { for (const fn of handlers.get(event) ?? []) fn({ payload }); },
    listeners: (event) => (handlers.get(event) ?? []).length,
    hold(name) { holding.add(name); },
    release(name) {
      holding.delete(name);
      for (const c of heldCalls.splice(0)) c.go();
    },
    heldCount: (name) => heldCalls.filter((c) => c.name === name).length,
  };
  return api;
}

// The engine's worker: answers `init` with `ready` unless told otherwise; records the rest.
function workers({ ready = true } = {}) {
  const made = [];
  const make = () => {
    const w = {
      sent: [],
      terminated: false,
      postMessage(message, transfer) {
        this.sent.push({ ...message, transfer });
        if (message.t === 'init' && ready) queueMicrotask(() => this.emit({ t: 'ready', lines: 3, shabads: 1 }));
      },
      terminate() { this.terminated = true; },
      emit(data) { this.onmessage?.({ data }); },
      of(t) { return this.sent.filter((m) => m.t === t); },
      types() { return this.sent.map((m) => m.t); },
    };
    made.push(w);
    return w;
  };
  return { made, make };
}

// The real engine behind a worker's two ends: what the controller posts reaches the engine a task later.
function engineWorkers() {
  const made = [];
  const make = () => {
    const w = {
      sent: [],
      terminated: false,
      postMessage(message) {
        this.sent.push(message);
        queueMicrotask(() => host.receive(message));
      },
      terminate() { this.terminated = true; },
      of(t) { return this.sent.filter((m) => m.t === t); },
    };
    const host = createEngineHost((message) => w.onmessage?.({ data: message }), { random: () => 0.5 });
    made.push(w);
    return w;
  };
  return { made, make };
}

// The audio graph: `list` is the browser's device list (null: listing fails), `micError` makes the next
// microphone fail; every graph opened is kept.
function audioGraph() {
  const a = {
    graphs: [],
    list: [],
    micError: null,
    deviceChange: null,
    async open(onChunk) {
      const g = { onChunk, mics: [], played: null, onEnded: null, closed: false };
      g.microphone = async (id) => {
        if (a.micError) throw a.micError;
        g.mics.push(id);
      };
      g.play = async (bytes, onEnded) => { g.played = bytes; g.onEnded = onEnded; };
      g.close = () => { g.closed = true; };
      a.graphs.push(g);
      return g;
    },
    async devices() {
      if (a.list === null) throw new Error('The device list is not allowed.');
      return a.list;
    },
    onDeviceChange(fn) { a.deviceChange = fn; },
    get current() { return a.graphs.at(-1); },
  };
  return a;
}

export const snapshot = ({ visible = true, verse = null, announcement = null } = {}) => ({
  live: { visible, announcement }, verse: verse === null ? null : { id: verse },
});

// Lets every settled promise run its continuation.
export const settle = () => new Promise((r) => setImmediate(r));

export function loadListening() {
  const context = { console, queueMicrotask };
  context.window = context;
  vm.createContext(context);
  const file = 'ui/listen.js';
  vm.runInContext(fs.readFileSync(path.join(ROOT, file), 'utf8'), context, { filename: file });
  return context.Listening;
}

// A controller on stand-ins. options: answers (over the defaults), stored (local storage), snap (the
// get_snapshot answer), lang, ready (the worker answers init), confirm (the download question's answer),
// hold (commands held from the first call), realEngine (ui/auto-engine.js behind the worker).
export async function controller({ answers = {}, stored = {}, snap = snapshot({ visible: false }), lang = 'en',
  ready = true, confirm = true, hold = [], realEngine = false } = {}) {
  const { createListening } = loadListening();
  const els = panel();
  const storage = new Map(Object.entries(stored));
  const api = scriptApi({
    auto_status: () => ({ ready: true, downloadBytes: 0, busy: false, loaded: false }),
    auto_load: () => ({ threads: 2 }),
    auto_unload: () => null,
    auto_corpus: () => ({ ids: [1, 2, 3] }),
    get_snapshot: () => snap,
    show_line: () => null,
    auto_decode: () => ({ pieces: ['ਸ'], times: [0.5], frames: 50, inferMs: 7 }),
    ...answers,
  });
  for (const name of hold) api.hold(name);
  const engine = realEngine ? engineWorkers() : workers({ ready });
  const audio = audioGraph();
  const asked = [];
  const logged = [];
  let clock = 0;
  const doc = {
    documentElement: { lang },
    getElementById: (id) => els[id] ?? null,
    getElementsByClassName: (name) => (name === 'listen' ? [els.panel] : []),
    createElement: (tag) => new Node(tag),
  };
  const c = createListening({
    invoke: api.invoke, listen: api.listen, showLine: (args) => api.inTurn('show_line', args), doc, labels: LABELS,
    storage: { getItem: (k) => (storage.has(k) ? storage.get(k) : null), setItem: (k, v) => storage.set(k, String(v)) },
    makeWorker: engine.make, audio,
    ask: (text) => { asked.push(text); return confirm; },
    log: (...args) => logged.push(args.join(' ')),
    now: () => clock,
  });
  await c.init();
  await settle();
  return {
    c, els, api, audio, asked, logged, storage, doc,
    get worker() { return engine.made.at(-1); },
    workers: engine.made,
    tick(ms) { clock += ms; },
    status: () => [els['listen-status'].textContent, els.panel.getAttribute('data-state')],
    // A chunk of 1600 samples at one level, as the worklet posts it.
    chunk(value = 0.01) {
      const samples = new Float32Array(1600).fill(value);
      audio.current.onChunk(samples);
      return samples;
    },
    async state(s) {
      api.emit('state', s);
      await settle();
    },
    async fromEngine(message) {
      this.worker.emit(message);
      await settle();
    },
    async start(file) {
      await c.start(file);
      await settle();
    },
  };
}
