// The line renderer shared by every output: it draws one Snapshot into a root element in the operator's
// look (a full screen or a band over video) and keeps a served page on the live feed.
// Everything that comes from outside (verse texts, messages, look fields) goes into the page as text;
// the only markup inserted is the QR code picture that the core drew itself.
(function () {
  'use strict';

  // The families keep their single quotes: the go-live view looks them up as text in render.css.
  const GUR_FONTS = {
    sans: "'Noto Sans Gurmukhi'",
    serif: "'Noto Serif Gurmukhi'",
    mukta: "'Mukta Mahee'",
    baloo: "'Baloo Paaji 2'",
    anek: "'Anek Gurmukhi'",
    tiro: "'Tiro Gurmukhi'",
    custom: "'MV Custom'",
  };

  const TR_FONTS = {
    ui: "'Segoe UI', Roboto, Arial, sans-serif",
    atkinson: "'Atkinson Hyperlegible', 'Segoe UI', sans-serif",
    serif: "Georgia, 'Times New Roman', serif",
    system: 'system-ui, sans-serif',
  };

  const LANG_OF = { en: 'en', pu: 'pa', hi: 'hi', es: 'es' };
  const DEFAULT_ORDER = ['gur', 'tl', 'tr', 'info', 'next'];
  const CLOCK_MS = 5000;
  const FIRST_WAIT_MS = 500;
  const MAX_WAIT_MS = 5000;

  // Root element -> content key last drawn into it; a root that leaves the page is forgotten with it.
  const lastKeys = new WeakMap();

  // Table lookups by own key only, so a look field such as "constructor" finds nothing.
  function own(table, key) {
    return table && typeof table === 'object' && Object.prototype.hasOwnProperty.call(table, key)
      ? table[key] : undefined;
  }

  function list(v) {
    return Array.isArray(v) ? v : [];
  }

  function num(v) {
    return typeof v === 'number' && Number.isFinite(v) ? v : null;
  }

  function text(v) {
    return typeof v === 'string' ? v : '';
  }

  // The names that the media folder can hold: 1 to 119 ASCII letters, digits, "-", "." or "_", not
  // starting with ".". Anything else is no media file and would only smuggle text into a CSS url().
  function mediaName(v) {
    return typeof v === 'string' && /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,118}$/.test(v) ? v : '';
  }

  function mediaUrl(base, name) {
    return base + '/media/' + encodeURIComponent(name);
  }

  function el(tag, cls, content, lang) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (lang) e.setAttribute('lang', lang);
    if (content != null) e.textContent = content;
    return e;
  }

  function rootClasses(d, full) {
    const c = ['mv', full ? 'mv-full' : 'mv-bar'];
    if (d.position === 'top') c.push('mv--top');
    if (d.animations !== true || d.transition === 'none') c.push('no-anim');
    c.push('mv-al-' + (d.align || 'center'));
    c.push('mv-va-' + (d.valign || 'center'));
    c.push('mv-sh-' + (d.shadow || 'none'));
    c.push('mv-acc-' + (d.bar_accent || 'none'));
    c.push('mv-tx-' + (d.transition || 'fade'));
    c.push('mv-vis-' + (d.vishraam || 'off'));
    if (full) c.push('mv-bg-' + (d.bg_mode || 'solid'));
    c.push('mv-bs-' + (d.bar_style || 'solid'));
    if (full && d.vignette === true) c.push('mv-vig');
    if (d.tr_italic === true) c.push('mv-tr-it');
    if (d.tl_italic !== false) c.push('mv-tl-it');
    return c.join(' ');
  }

  // Custom properties of the look; null leaves the style sheet's initial value in force.
  function lookProperties(d, full, base) {
    const or = (v, fallback) => (v == null ? fallback : v);
    const orZero = (v, fallback) => (v == null || v === 0 ? fallback : v);
    const colour = (v, fallback) => text(v) || fallback;
    const bgName = mediaName(d.bg_image);
    return {
      '--corner': orZero(num(d.corner_size), 100) / 100,
      '--bar-pad': or(num(d.bar_pad), 1),
      '--tr-gap': or(num(d.tr_gap), 0.4),
      '--size': num(d.size),
      '--trans': num(d.trans_size),
      '--tl-size': or(num(d.translit_size), num(d.trans_size)),
      '--info-size': or(num(d.info_size), 30),
      '--next-size': or(num(d.next_size), 55),
      '--full-scale': orZero(num(d.full_scale), 135) / 100,
      '--lh': orZero(num(d.line_height), 1.45),
      '--ls': orZero(num(d.letter_spacing), 0) + 'em',
      '--gfont': own(GUR_FONTS, d.gur_font) || GUR_FONTS.sans,
      '--gweight': orZero(num(d.gur_weight), 600),
      '--tfont': own(TR_FONTS, d.tr_font) || TR_FONTS.ui,
      '--bar': colour(d.bar_color, null),
      '--text': colour(d.text_color, null),
      '--bg': colour(d.bg_color, null),
      '--c-gur': colour(d.gur_color, colour(d.text_color, null)),
      '--c-tr': colour(d.tr_color, colour(d.text_color, null)),
      '--c-tl': colour(d.tl_color, colour(d.text_color, null)),
      '--c-info': colour(d.info_color, colour(d.text_color, null)),
      '--c-next': colour(d.next_color, colour(d.text_color, null)),
      '--vl': colour(d.vis_long_color, '#ff6b6b'),
      '--vs': colour(d.vis_short_color, '#ffd23f'),
      '--accent': colour(d.accent_color, '#f2a33a'),
      '--bar-op': or(num(d.bar_opacity), 100) + '%',
      '--bar-w': orZero(num(d.bar_width), 100) + '%',
      '--bar-off': orZero(num(d.bar_offset), 0),
      '--bar-r': orZero(num(d.bar_radius), 0),
      '--bg2': colour(d.bg_color2, colour(d.bg_color, null)),
      '--bgimg': full && d.bg_mode === 'image' && bgName ? "url('" + mediaUrl(base, bgName) + "')" : 'none',
      '--dim': or(num(d.bg_dim), 45) / 100,
      '--blur': orZero(num(d.bg_blur), 0) + 'px',
      '--ann-size': orZero(num(d.ann_size), 90) / 100,
    };
  }

  function setProperties(root, props) {
    for (const name of Object.keys(props)) {
      const v = props[name];
      if (v == null) root.style.removeProperty(name);
      else root.style.setProperty(name, String(v));
    }
  }

  // The face behind 'MV Custom', added through the font API (a page whose policy refuses inline style sheets
  // still gets it) and replaced only when its address changes, so that a new snapshot does not make the page
  // load the font again.
  let customFace = { src: '', face: null };
  function useCustomFont(d, base) {
    const name = mediaName(d.custom_font);
    const src = name ? mediaUrl(base, name) : '';
    if (customFace.src === src) return;
    if (customFace.face) document.fonts.delete(customFace.face);
    customFace = { src, face: src ? new FontFace('MV Custom', "url('" + src + "')", { display: 'block' }) : null };
    if (customFace.face) {
      document.fonts.add(customFace.face);
      customFace.face.load().catch(() => {});
    }
  }

  function clockText() {
    return new Date().toLocaleTimeString('en-US', { hour: '2-digit', minute: '2-digit', hour12: true });
  }

  function updateClocks() {
    const now = clockText();
    for (const c of document.getElementsByClassName('mv-clock')) {
      if (c.textContent !== now) c.textContent = now;
    }
  }

  function cornerBox(d, base) {
    const pos = d.corner_pos;
    const words = text(d.corner_text);
    const image = mediaName(d.corner_image);
    const clock = d.corner_clock === true;
    if (!pos || pos === 'none' || (!words && !image && !clock)) return null;
    const box = el('div', 'mv-corner mv-corner-' + pos);
    if (image) {
      const img = el('img');
      img.setAttribute('src', mediaUrl(base, image));
      img.setAttribute('alt', words);
      box.append(img);
    }
    if (words || clock) {
      const t = el('div', 'mv-corner-text');
      if (words) t.append(el('span', null, words, /[\u0A00-\u0A7F]/.test(words) ? 'pa' : null));
      if (clock) t.append(el('span', 'mv-clock', clockText()));
      box.append(t);
    }
    return box;
  }

  function gurLine(verse, d) {
    const lari = d.larivaar === true;
    const line = el('div', lari ? 'mv-gur lari' : 'mv-gur', null, 'pa');
    const words = text(verse.uni).split(/\s+/).filter(Boolean);
    const marks = new Map();
    if (d.vishraam && d.vishraam !== 'off') {
      for (const m of list(own(verse.vis, d.vishraam_source))) {
        if (m && Number.isInteger(m.p)) marks.set(m.p, m.t);
      }
    }
    words.forEach((word, i) => {
      if (i > 0 && !lari) line.append(' ');
      const t = marks.get(i);
      line.append(el('span', t === 'v' ? 'vl' : (typeof t === 'string' && t !== '' ? 'vs' : null), word));
    });
    return line;
  }

  function blockOrder(order) {
    const chosen = list(order).filter((n) => DEFAULT_ORDER.includes(n));
    for (const n of DEFAULT_ORDER) if (!chosen.includes(n)) chosen.push(n);
    return chosen;
  }

  function infoText(verse) {
    const parts = [];
    if (num(verse.page) > 0) parts.push('Ang ' + verse.page);
    if (text(verse.writer)) parts.push(verse.writer);
    if (text(verse.raag)) parts.push(verse.raag);
    return parts.join(' ');
  }

  function verseBlocks(snap, verse, d) {
    const muted = list(d.muted);
    const out = [];
    for (const name of blockOrder(d.order)) {
      if (name === 'gur') {
        if (d.show_gur === false || muted.includes('gur')) continue;
        out.push(gurLine(verse, d));
        if (d.divider === true) out.push(el('div', 'mv-div'));
      } else if (name === 'tl') {
        if (muted.includes('tl')) continue;
        for (const key of list(d.translit)) {
          const t = own(verse.tl, key);
          if (typeof t === 'string' && t !== '') out.push(el('div', 'mv-tl', t, key === 'ipa' ? 'en' : String(key)));
        }
      } else if (name === 'tr') {
        for (const key of list(d.translations)) {
          const path = String(key).split('.');
          if (muted.includes(path[0])) continue;
          const t = path.reduce((v, part) => own(v, part), verse.tr);
          if (typeof t === 'string' && t.trim() !== '') out.push(el('div', 'mv-tr', t, own(LANG_OF, path[0]) || 'en'));
        }
      } else if (name === 'info') {
        const t = d.show_info === true ? infoText(verse) : '';
        if (t) out.push(el('div', 'mv-info', t));
      } else if (name === 'next') {
        const t = snap.next && text(snap.next.uni);
        if (d.show_next === true && t) out.push(el('div', 'mv-next', t, 'pa'));
      }
    }
    // A divider only stands between two blocks.
    const isDivider = (e) => e.className === 'mv-div';
    while (out.length && isDivider(out[out.length - 1])) out.pop();
    if (out.length && isDivider(out[0])) out.shift();
    return out;
  }

  function overviewBox(ov, full) {
    const box = el('div', 'mv-ov');
    const words = el('div', 'mv-ov-text');
    words.append(el('div', 'mv-ov-title', text(ov.title), 'pa'));
    if (text(ov.meta)) words.append(el('div', 'mv-info', ov.meta));
    if (full) {
      const lines = el('ol', 'mv-ov-lines');
      for (const l of list(ov.lines)) if (typeof l === 'string') lines.append(el('li', null, l, 'pa'));
      words.append(lines);
    }
    box.append(words);
    if (text(ov.qr)) {
      const qr = el('div', 'mv-ov-qr');
      qr.setAttribute('role', 'img');
      qr.setAttribute('aria-label', 'QR code: ' + text(ov.link));
      qr.innerHTML = ov.qr; // the core's own SVG drawing, never text from elsewhere
      qr.append(el('div', 'mv-ov-hint', 'Scan to read this shabad on your phone'));
      box.append(qr);
    }
    return box;
  }

  function contentKey(live, ann, verse, ov, d) {
    if (ov) return 'ov' + text(live.key);
    if (ann != null) return 'a' + ann;
    if (verse) {
      return String(verse.id) + JSON.stringify(
        [d.translations, d.translit, d.larivaar, d.vishraam, d.order, d.muted, d.show_gur]);
    }
    return '';
  }

  function render(root, snap, opts) {
    opts = opts || {};
    snap = snap || {};
    const d = Object.assign({}, snap.display || {}, opts.override || {});
    const full = opts.mode === 'full';
    const base = typeof opts.base === 'string' ? opts.base : '';

    root.className = rootClasses(d, full);
    if (d.gur_font === 'custom') useCustomFont(d, base);
    setProperties(root, lookProperties(d, full, base));

    const live = snap.live || {};
    const ann = typeof live.announcement === 'string' ? live.announcement : null;
    const verse = snap.verse && typeof snap.verse === 'object' ? snap.verse : null;
    const ov = live.overview === true && snap.overview && typeof snap.overview === 'object' ? snap.overview : null;
    const visible = live.visible === true && (ann != null || verse != null || ov != null);

    const children = [];
    if (full) children.push(el('div', 'mv-bgimg'));
    const corner = cornerBox(d, base);
    if (corner) children.push(corner);
    if (!visible && opts.placeholder) children.push(el('div', 'mv-empty', opts.placeholder));

    const card = el('div', visible ? 'mv-card' : 'mv-card hidden');
    if (full && Array.isArray(d.padding) && d.padding.length === 4) {
      card.style.padding = d.padding.map((v) => (num(v) || 0) + '%').join(' ');
    }

    const key = contentKey(live, ann, verse, ov, d);
    const animate = d.animations === true && d.transition !== 'none' && lastKeys.get(root) !== key;
    lastKeys.set(root, key);

    const body = el('div', animate ? 'mv-body mv-swap' : 'mv-body');
    if (ov) body.append(overviewBox(ov, full));
    else if (ann != null) body.append(el('div', 'mv-ann', ann));
    else if (verse) body.append(...verseBlocks(snap, verse, d));
    card.append(body);
    children.push(card);
    root.replaceChildren(...children);
  }

  function connect(onSnapshot, onStatus) {
    let wait = FIRST_WAIT_MS;
    let build = null; // survives reconnections: a restarted core with other pages makes us reload
    const status = (up) => { if (typeof onStatus === 'function') onStatus(up); };
    const address = (location.protocol === 'https:' ? 'wss:' : 'ws:') + '//' + location.host + '/ws';

    function open() {
      const ws = new WebSocket(address);
      ws.onopen = () => {
        wait = FIRST_WAIT_MS;
        status(true);
      };
      ws.onmessage = (ev) => {
        let snap;
        try { snap = JSON.parse(ev.data); } catch (e) { return; }
        if (!snap || typeof snap !== 'object') return;
        if (typeof snap.build === 'string' && snap.build !== '') {
          if (build !== null && build !== snap.build) {
            location.reload();
            return;
          }
          build = snap.build;
        }
        onSnapshot(snap);
      };
      ws.onerror = () => ws.close();
      ws.onclose = () => {
        status(false);
        setTimeout(open, wait);
        wait = Math.min(wait * 1.7, MAX_WAIT_MS);
      };
    }
    open();
  }

  setInterval(updateClocks, CLOCK_MS);

  window.GurbaniRender = { render, connect, GUR_FONTS };
})();
