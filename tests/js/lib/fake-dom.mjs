// A small stand-in for the browser, enough to run the renderer and the remote page's logic under node's
// vm module: elements with classes, attributes, inline style and children, a document, a clock and
// sockets that the test drives by hand.
import fs from 'node:fs';
import vm from 'node:vm';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

class Text {
  constructor(data) {
    this.nodeType = 3;
    this.data = String(data);
    this.parentNode = null;
  }
  get textContent() { return this.data; }
}

class Style {
  constructor() { this.props = new Map(); }
  setProperty(name, value) {
    if (value === '') this.props.delete(name);
    else this.props.set(name, String(value));
  }
  removeProperty(name) { this.props.delete(name); }
  getPropertyValue(name) { return this.props.get(name) ?? ''; }
  get padding() { return this.getPropertyValue('padding'); }
  set padding(v) { this.setProperty('padding', v); }
}

export class Element {
  constructor(doc, tag) {
    this.ownerDocument = doc;
    this.nodeType = 1;
    this.tagName = tag.toUpperCase();
    this.childNodes = [];
    this.parentNode = null;
    this.attributes = new Map();
    this.style = new Style();
    this.dataset = {};
    this.className = '';
    this.rawMarkup = null; // what innerHTML received, kept apart so tests can see where markup went
  }
  get id() { return this.attributes.get('id') ?? ''; }
  set id(v) { this.attributes.set('id', String(v)); }
  get classList() {
    const names = () => this.className.split(/\s+/).filter(Boolean);
    return {
      contains: (c) => names().includes(c),
      values: () => names(),
    };
  }
  get children() { return this.childNodes.filter((n) => n.nodeType === 1); }
  setAttribute(name, value) { this.attributes.set(name, String(value)); }
  getAttribute(name) { return this.attributes.has(name) ? this.attributes.get(name) : null; }
  append(...nodes) {
    for (const n of nodes) {
      const node = typeof n === 'string' ? new Text(n) : n;
      node.parentNode = this;
      this.childNodes.push(node);
    }
  }
  appendChild(node) { this.append(node); return node; }
  replaceChildren(...nodes) {
    this.childNodes = [];
    this.rawMarkup = null;
    this.append(...nodes);
  }
  get textContent() { return this.childNodes.map((n) => n.textContent).join(''); }
  set textContent(v) { this.replaceChildren(new Text(v)); }
  set innerHTML(markup) {
    this.childNodes = [];
    this.rawMarkup = String(markup);
  }
  // Every element below this one, in document order.
  descendants() {
    const out = [];
    const walk = (e) => { for (const c of e.children) { out.push(c); walk(c); } };
    walk(this);
    return out;
  }
  byClass(name) { return this.descendants().filter((e) => e.classList.contains(name)); }
}

export function makeDocument() {
  const doc = {
    createElement: (tag) => new Element(doc, tag),
    createTextNode: (data) => new Text(data),
  };
  doc.head = new Element(doc, 'head');
  doc.body = new Element(doc, 'body');
  const all = () => [doc.head, ...doc.head.descendants(), doc.body, ...doc.body.descendants()];
  doc.getElementById = (id) => all().find((e) => e.id === id) ?? null;
  doc.getElementsByClassName = (name) => all().filter((e) => e.classList.contains(name));
  return doc;
}

// Timers that only run when the test says so; `delays` records what each setTimeout asked for.
export function makeClock() {
  const timers = [];
  return {
    delays: [],
    intervals: [],
    setTimeout(fn, ms) { this.delays.push(ms); timers.push(fn); return timers.length; },
    setInterval(fn, ms) { this.intervals.push({ fn, ms }); return this.intervals.length; },
    clearTimeout() {},
    runNext() { const fn = timers.shift(); fn(); },
    pending() { return timers.length; },
  };
}

// WebSocket stand-in: every socket made is kept; the test opens, feeds and closes them.
export function makeSockets() {
  const made = [];
  class FakeSocket {
    constructor(url) { this.url = url; made.push(this); }
    close() { if (!this.closed) { this.closed = true; this.onclose?.({}); } }
    open() { this.onopen?.({}); }
    receive(data) { this.onmessage?.({ data }); }
    fail() { this.onerror?.({}); }
  }
  return { FakeSocket, made };
}

// Runs a browser script in a fresh context that has this document, clock, sockets and address.
export function runScript(file, { href = 'http://127.0.0.1:4300/viewer', extra = {} } = {}) {
  const document = makeDocument();
  const clock = makeClock();
  const sockets = makeSockets();
  const url = new URL(href);
  const location = {
    protocol: url.protocol, host: url.host, pathname: url.pathname, hash: url.hash, search: url.search,
    reloads: 0,
    reload() { this.reloads += 1; },
  };
  const context = {
    document, location, WebSocket: sockets.FakeSocket,
    setTimeout: clock.setTimeout.bind(clock), setInterval: clock.setInterval.bind(clock),
    clearTimeout: clock.clearTimeout.bind(clock),
    URLSearchParams,
    ...extra,
  };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(ROOT, file), 'utf8'), context, { filename: file });
  return { context, document, clock, sockets, location };
}

// Values made inside a vm context carry that context's prototypes; a JSON round trip gives plain ones.
export function plain(v) {
  return JSON.parse(JSON.stringify(v));
}
