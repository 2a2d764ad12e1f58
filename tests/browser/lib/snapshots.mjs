// Snapshots as the core sends them: the default look with its 32-bit decimals widened to doubles,
// real Gurmukhi lines (the opening of Japji Sahib), and a QR picture in the core's SVG form.

export const BUILD = '12094411364588530347';

export function defaultDisplay() {
  return {
    accent_color: '#f2a33a', align: 'center', animations: true, ann_size: 90.0, bar_accent: 'line',
    bar_color: '#0b3d91', bar_offset: 0.0, bar_opacity: 100.0, bar_pad: 1.0, bar_radius: 0.0,
    bar_style: 'solid', bar_width: 100.0, bg_blur: 0.0, bg_color: '#0b1b33', bg_color2: '#1d3b78',
    bg_dim: 45.0, bg_image: '', bg_mode: 'solid', corner_clock: false, corner_image: '', corner_pos: 'none',
    corner_size: 100.0, corner_text: '', custom_font: '', divider: false, full_scale: 135.0, gur_color: '',
    gur_font: 'sans', gur_weight: 600, info_color: '', info_size: 30.0, larivaar: false,
    letter_spacing: 0.0, line_height: 1.4500000476837158, muted: [], next_color: '', next_size: 55.0,
    order: ['gur', 'tl', 'tr', 'info', 'next'], padding: [0.0, 0.0, 0.0, 0.0], position: 'bottom',
    shadow: 'none', show_gur: true, show_info: true, show_next: false, size: 3.4000000953674316,
    text_color: '#ffffff', tl_color: '', tl_italic: true, tr_color: '', tr_font: 'ui', tr_gap: 0.4000000059604645,
    tr_italic: false, trans_size: 50.0, transition: 'fade', translations: ['en.bdb'], translit: [],
    translit_size: 45.0, valign: 'center', vignette: true, vis_long_color: '#ff6b6b',
    vis_short_color: '#ffd23f', vishraam: 'off', vishraam_source: 'sttm',
  };
}

function verse(id, line, uni, en, pu, tl, vis) {
  return {
    ascii: '', id, line, page: 1, raag: 'Jap', shabadId: 1, src: 'G',
    tl: { en: tl }, tr: { en: { bdb: en }, pu: { ss: pu } }, uni, vis: { sttm: vis },
    writer: 'Guru Nanak Dev Ji',
  };
}

export const VERSES = [
  verse(1, 1, 'ੴ ਸਤਿ ਨਾਮੁ ਕਰਤਾ ਪੁਰਖੁ ਨਿਰਭਉ ਨਿਰਵੈਰੁ ਅਕਾਲ ਮੂਰਤਿ ਅਜੂਨੀ ਸੈਭੰ ਗੁਰ ਪ੍ਰਸਾਦਿ ॥',
    'There is one Creator; Truth is the Name; the Maker, the Being; without fear, without enmity; timeless in form, unborn, self-existent; known by the Guru\'s grace.',
    'ਕਰਤਾ ਇੱਕ ਹੈ, ਉਸ ਦਾ ਨਾਮ ਸੱਚ ਹੈ, ਉਹ ਨਿਰਭਉ ਤੇ ਨਿਰਵੈਰ ਹੈ, ਗੁਰੂ ਦੀ ਕਿਰਪਾ ਨਾਲ ਮਿਲਦਾ ਹੈ।',
    'ik oankaar sat naam karataa purakh nirabhau niravair akaal moorat ajoonee saibhan gur prasaad ||',
    [{ p: 2, t: 'v' }, { p: 6, t: 'y' }]),
  verse(2, 2, '॥ ਜਪੁ ॥', 'Chant:', 'ਜਪ', '|| jap ||', []),
  verse(3, 3, 'ਆਦਿ ਸਚੁ ਜੁਗਾਦਿ ਸਚੁ ॥', 'True in the beginning, true through the ages.',
    'ਮੁੱਢ ਤੋਂ ਸੱਚ ਹੈ, ਜੁਗਾਂ ਤੋਂ ਸੱਚ ਹੈ।', 'aad sach jugaad sach ||', [{ p: 1, t: 'y' }]),
  verse(4, 4, 'ਹੈ ਭੀ ਸਚੁ ਨਾਨਕ ਹੋਸੀ ਭੀ ਸਚੁ ॥੧॥', 'True now, says Nanak, and true for ever.',
    'ਹੁਣ ਭੀ ਸੱਚ ਹੈ, ਅੱਗੇ ਭੀ ਸੱਚ ਰਹੇਗਾ।', 'hai bhee sach naanak hosee bhee sach ||1||', [{ p: 2, t: 'v' }]),
  verse(5, 5, 'ਸੋਚੈ ਸੋਚਿ ਨ ਹੋਵਈ ਜੇ ਸੋਚੀ ਲਖ ਵਾਰ ॥', 'Thinking does not reach it, though one thinks a hundred thousand times.',
    'ਸੋਚਣ ਨਾਲ ਸੋਚ ਨਹੀਂ ਹੁੰਦੀ, ਭਾਵੇਂ ਲੱਖਾਂ ਵਾਰੀ ਸੋਚੀਏ।', 'sochai soch na hovee je sochee lakh vaar ||', []),
];

export function section(kind = 'shabad', key = '1') {
  return {
    items: VERSES, key, kind, meta: 'Guru Nanak Dev Ji · Jap · Ang 1', next: '2', prev: null,
    title: VERSES[0].uni,
  };
}

// A version-1 symbol (21 modules, 9 px each) drawn the way the core draws it: finder patterns and a
// fixed scatter of data modules, one square per dark module.
export function qrSvg() {
  const dark = (c, r) => {
    const finder = (x, y) => {
      const dx = c - x;
      const dy = r - y;
      if (dx < 0 || dy < 0 || dx > 6 || dy > 6) return null;
      const ring = Math.max(Math.abs(dx - 3), Math.abs(dy - 3));
      return ring !== 2;
    };
    const f = finder(0, 0) ?? finder(14, 0) ?? finder(0, 14);
    if (f !== null) return f;
    return ((c * 7 + r * 13 + c * r) % 5) < 2;
  };
  let d = '';
  for (let r = 0; r < 21; r++) {
    for (let c = 0; c < 21; c++) {
      if (!dark(c, r)) continue;
      const x = (c + 4) * 9;
      const y = (r + 4) * 9;
      d += `M${x} ${y}h9v9H${x}V${y}`;
    }
  }
  return '<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="261" height="261" viewBox="0 0 261 261" shape-rendering="crispEdges"><rect x="0" y="0" width="261" height="261" fill="#ffffff"/><path fill="#000000" d="' + d + '"/></svg>';
}

export const LINK = 'https://gurbani.example/shabad/1';

// A snapshot; `live` fields and `display` fields given here are laid over the defaults.
export function snapshot({ live = {}, display = {}, verse = VERSES[0], next = null, overview = null, build = BUILD } = {}) {
  return {
    build,
    display: { ...defaultDisplay(), ...display },
    live: { announcement: null, key: '1', kind: 'shabad', overview: false, visible: true, ...live },
    next,
    overview,
    verse,
  };
}

export function overview() {
  return {
    current: 1, lines: VERSES.map((v) => v.uni), link: LINK, meta: 'Guru Nanak Dev Ji · Jap · Ang 1',
    qr: qrSvg(), title: VERSES[0].uni,
  };
}

// Nothing shown yet: what a page receives from a core that has just started.
export function emptySnapshot() {
  return snapshot({ live: { key: '', kind: '', visible: false }, verse: null });
}
