import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { runScript, plain } from './lib/fake-dom.mjs';
import { snapshot, defaultDisplay, overview, VERSES, qrSvg } from '../browser/lib/snapshots.mjs';

function renderer() {
  const page = runScript('ui/render.js');
  const root = page.document.createElement('div');
  page.document.body.append(root);
  const draw = (snap, opts) => page.context.GurbaniRender.render(root, snap, opts);
  return { ...page, root, draw };
}

function drawOnce(snap, opts) {
  const r = renderer();
  r.draw(snap, opts);
  return r;
}

// The block classes of the body, in order, as one line.
function blocks(root) {
  const body = root.byClass('mv-body')[0];
  return body.children.map((e) => e.className).join(' ');
}

describe('root classes', () => {
  const cases = [
    ['default look, bar', {}, 'bar',
      'mv mv-bar mv-al-center mv-va-center mv-sh-none mv-acc-line mv-tx-fade mv-vis-off mv-bs-solid mv-tl-it'],
    ['default look, full', {}, 'full',
      'mv mv-full mv-al-center mv-va-center mv-sh-none mv-acc-line mv-tx-fade mv-vis-off mv-bg-solid mv-bs-solid mv-vig mv-tl-it'],
    ['every switch on', { position: 'top', animations: false, align: 'right', valign: 'bottom', shadow: 'soft',
      bar_accent: 'glow', transition: 'slide', vishraam: 'mark', bg_mode: 'image', bar_style: 'fade',
      tr_italic: true, tl_italic: false }, 'full',
    'mv mv-full mv--top no-anim mv-al-right mv-va-bottom mv-sh-soft mv-acc-glow mv-tx-slide mv-vis-mark mv-bg-image mv-bs-fade mv-vig mv-tr-it'],
    ['transition none also stops animation', { transition: 'none' }, 'bar',
      'mv mv-bar no-anim mv-al-center mv-va-center mv-sh-none mv-acc-line mv-tx-none mv-vis-off mv-bs-solid mv-tl-it'],
    ['empty texts take their fallbacks', { align: '', valign: '', shadow: '', bar_accent: '', transition: '',
      vishraam: '', bg_mode: '', bar_style: '' }, 'full',
    'mv mv-full mv-al-center mv-va-center mv-sh-none mv-acc-none mv-tx-fade mv-vis-off mv-bg-solid mv-bs-solid mv-vig mv-tl-it'],
    ['any mode but full draws the bar', {}, 'something',
      'mv mv-bar mv-al-center mv-va-center mv-sh-none mv-acc-line mv-tx-fade mv-vis-off mv-bs-solid mv-tl-it'],
  ];
  for (const [name, display, mode, expected] of cases) {
    test(name, () => {
      const { root } = drawOnce(snapshot({ display }), { mode });
      assert.equal(root.className, expected);
    });
  }

  test('a look that is missing altogether still draws, with no-anim', () => {
    const snap = snapshot();
    delete snap.display;
    const { root } = drawOnce(snap, { mode: 'bar' });
    assert.equal(root.className,
      'mv mv-bar no-anim mv-al-center mv-va-center mv-sh-none mv-acc-none mv-tx-fade mv-vis-off mv-bs-solid mv-tl-it');
    assert.equal(root.style.getPropertyValue('--size'), '', 'the style sheet default applies');
  });
});

describe('custom properties', () => {
  test('the default look sets the style sheet defaults', () => {
    const { root } = drawOnce(snapshot(), { mode: 'full' });
    const p = (n) => root.style.getPropertyValue(n);
    assert.equal(p('--size'), '3.4000000953674316');
    assert.equal(p('--full-scale'), '1.35');
    assert.equal(p('--lh'), '1.4500000476837158');
    assert.equal(p('--gfont'), "'Noto Sans Gurmukhi'");
    assert.equal(p('--tfont'), "'Segoe UI', Roboto, Arial, sans-serif");
    assert.equal(p('--bar-op'), '100%');
    assert.equal(p('--c-gur'), '#ffffff');
    assert.equal(p('--bgimg'), 'none');
    assert.equal(p('--dim'), '0.45');
    assert.equal(p('--ann-size'), '0.9');
  });

  const cases = [
    ['corner size 0 is 1', { corner_size: 0 }, '--corner', '1'],
    ['corner size in percent', { corner_size: 150 }, '--corner', '1.5'],
    ['bar opacity 0 stays 0', { bar_opacity: 0 }, '--bar-op', '0%'],
    ['bar width 0 is the full width', { bar_width: 0 }, '--bar-w', '100%'],
    ['translit size missing follows the translation size', { translit_size: null, trans_size: 60 }, '--tl-size', '60'],
    ['letter spacing in em', { letter_spacing: 0.1 }, '--ls', '0.1em'],
    ['letter spacing 0', { letter_spacing: 0 }, '--ls', '0em'],
    ['unknown Gurmukhi font is sans', { gur_font: 'constructor' }, '--gfont', "'Noto Sans Gurmukhi'"],
    ['known Gurmukhi font', { gur_font: 'baloo' }, '--gfont', "'Baloo Paaji 2'"],
    ['unknown Latin font is ui', { tr_font: 'comic' }, '--tfont', "'Segoe UI', Roboto, Arial, sans-serif"],
    ['weight 0 is 600', { gur_weight: 0 }, '--gweight', '600'],
    ['own colour of a part', { tr_color: '#abcdef' }, '--c-tr', '#abcdef'],
    ['empty part colour follows the text colour', { text_color: '#101010', next_color: '' }, '--c-next', '#101010'],
    ['empty pause colour has its default', { vis_long_color: '' }, '--vl', '#ff6b6b'],
    ['second colour follows the first when empty', { bg_color: '#222222', bg_color2: '' }, '--bg2', '#222222'],
    ['blur in px', { bg_blur: 12 }, '--blur', '12px'],
    ['dim missing', { bg_dim: null }, '--dim', '0.45'],
    ['dim 0 stays 0', { bg_dim: 0 }, '--dim', '0'],
    ['bar offset', { bar_offset: 2.5 }, '--bar-off', '2.5'],
  ];
  for (const [name, display, prop, expected] of cases) {
    test(name, () => {
      const { root } = drawOnce(snapshot({ display }), { mode: 'full' });
      assert.equal(root.style.getPropertyValue(prop), expected);
    });
  }

  test('a later look without a value does not keep the earlier one', () => {
    const r = renderer();
    r.draw(snapshot({ display: { size: 5 } }), { mode: 'full' });
    r.draw(snapshot({ display: { size: null } }), { mode: 'full' });
    assert.equal(r.root.style.getPropertyValue('--size'), '');
  });

  test('a host property such as --u is left alone', () => {
    const r = renderer();
    r.root.style.setProperty('--u', '12.8px');
    r.draw(snapshot(), { mode: 'bar' });
    assert.equal(r.root.style.getPropertyValue('--u'), '12.8px');
  });
});

describe('media names in addresses', () => {
  const image = { bg_mode: 'image' };
  const cases = [
    ['a picture in full image mode', { ...image, bg_image: 'temple.jpg' }, 'full', "url('http://127.0.0.1:4300/media/temple.jpg')"],
    ['no picture in bar mode', { ...image, bg_image: 'temple.jpg' }, 'bar', 'none'],
    ['no picture unless image mode', { bg_mode: 'solid', bg_image: 'temple.jpg' }, 'full', 'none'],
    ['empty name', { ...image, bg_image: '' }, 'full', 'none'],
    ['a name that breaks out of url()', { ...image, bg_image: "x.png'), url('http://elsewhere/t.png" }, 'full', 'none'],
    ['a path', { ...image, bg_image: '../settings.json' }, 'full', 'none'],
    ['a hidden name', { ...image, bg_image: '.png' }, 'full', 'none'],
    ['a space', { ...image, bg_image: 'my photo.png' }, 'full', 'none'],
    ['120 bytes is too long', { ...image, bg_image: 'a'.repeat(116) + '.png' }, 'full', 'none'],
    ['119 bytes is fine', { ...image, bg_image: 'a'.repeat(115) + '.png' }, 'full', `url('http://127.0.0.1:4300/media/${'a'.repeat(115)}.png')`],
  ];
  for (const [name, display, mode, expected] of cases) {
    test(name, () => {
      const { root } = drawOnce(snapshot({ display }), { mode, base: 'http://127.0.0.1:4300' });
      assert.equal(root.style.getPropertyValue('--bgimg'), expected);
    });
  }

  test('corner picture: a valid name is loaded from base, an invalid one is left out', () => {
    const good = drawOnce(snapshot({ display: { corner_pos: 'top-left', corner_image: 'logo-2.png', corner_text: 'Gurdwara' } }),
      { mode: 'bar', base: 'http://127.0.0.1:4300' });
    const img = good.root.descendants().find((e) => e.tagName === 'IMG');
    assert.equal(img.getAttribute('src'), 'http://127.0.0.1:4300/media/logo-2.png');
    assert.equal(img.getAttribute('alt'), 'Gurdwara');

    const bad = drawOnce(snapshot({ display: { corner_pos: 'top-left', corner_image: 'x" onerror="alert(1)' } }), { mode: 'bar' });
    assert.equal(bad.root.byClass('mv-corner').length, 0, 'an invalid picture alone is no corner box');
  });

  test('custom font: declared once per address, an invalid name declares nothing', () => {
    // The font API of the page: a face set and faces that count their loads.
    class FontFace {
      constructor(family, source, descriptors) {
        Object.assign(this, { family, source, descriptors, loads: 0 });
      }
      load() {
        this.loads += 1;
        return Promise.resolve(this);
      }
    }
    const page = runScript('ui/render.js', { extra: { FontFace } });
    page.document.fonts = new Set();
    const root = page.document.createElement('div');
    page.document.body.append(root);
    const draw = (snap, opts) => page.context.GurbaniRender.render(root, snap, opts);
    const faces = () => [...page.document.fonts];

    draw(snapshot({ display: { gur_font: 'custom', custom_font: 'MyFont.ttf' } }), { base: 'http://127.0.0.1:4300' });
    assert.equal(faces().length, 1);
    const [face] = faces();
    assert.deepEqual([face.family, face.source, face.descriptors.display, face.loads],
      ['MV Custom', "url('http://127.0.0.1:4300/media/MyFont.ttf')", 'block', 1]);
    assert.equal(root.style.getPropertyValue('--gfont'), "'MV Custom'");
    assert.equal(page.document.head.children.length, 0, 'no style sheet is written into the page');

    draw(snapshot({ display: { gur_font: 'custom', custom_font: 'MyFont.ttf', size: 5 } }), { base: 'http://127.0.0.1:4300' });
    assert.deepEqual(faces(), [face], 'the same address is not declared again');
    assert.equal(face.loads, 1);

    draw(snapshot({ display: { gur_font: 'custom', custom_font: "a.ttf'); src: url('http://elsewhere/f.ttf" } }));
    assert.deepEqual(faces(), [], 'an invalid name declares nothing and takes the old face away');

    draw(snapshot({ display: { gur_font: 'custom', custom_font: 'Other.woff2' } }), { base: 'http://127.0.0.1:4300' });
    const [other] = faces();
    draw(snapshot({ display: { gur_font: 'sans', custom_font: 'MyFont.ttf' } }));
    assert.deepEqual(faces(), [other], 'another font leaves the face as it was');
  });
});

describe('what is shown', () => {
  test('visible with nothing to show: hidden card and the placeholder', () => {
    const { root } = drawOnce(snapshot({ verse: null }), { mode: 'bar', placeholder: 'Nothing on screen' });
    assert.equal(root.children.map((e) => e.className).join(' | '), 'mv-empty | mv-card hidden');
    assert.equal(root.byClass('mv-empty')[0].textContent, 'Nothing on screen');
  });

  test('a hidden line keeps its content in the hidden card, without a placeholder when none is given', () => {
    const { root } = drawOnce(snapshot({ live: { visible: false } }), { mode: 'full' });
    assert.equal(root.children.map((e) => e.className).join(' | '), 'mv-bgimg | mv-card hidden');
    assert.equal(root.byClass('mv-gur').length, 1);
  });

  test('a message replaces the line', () => {
    const { root } = drawOnce(snapshot({ live: { announcement: 'Langar is served\nin the hall' } }), { mode: 'full' });
    assert.equal(blocks(root), 'mv-ann');
    assert.equal(root.byClass('mv-ann')[0].textContent, 'Langar is served\nin the hall');
  });

  test('overview on but missing: the verse is drawn', () => {
    const { root } = drawOnce(snapshot({ live: { overview: true }, overview: null }), { mode: 'full' });
    assert.equal(blocks(root), 'mv-gur mv-tr mv-info');
  });

  test('overview wins over message and verse; bar mode leaves out the lines', () => {
    const snap = snapshot({ live: { overview: true, announcement: 'x' }, overview: overview() });
    const full = drawOnce(snap, { mode: 'full' }).root;
    assert.equal(blocks(full), 'mv-ov');
    const text = full.byClass('mv-ov-text')[0];
    assert.deepEqual(text.children.map((e) => e.className), ['mv-ov-title', 'mv-info', 'mv-ov-lines']);
    assert.equal(full.byClass('mv-ov-lines')[0].children.length, VERSES.length);
    const qr = full.byClass('mv-ov-qr')[0];
    assert.equal(qr.getAttribute('role'), 'img');
    assert.equal(qr.getAttribute('aria-label'), 'QR code: https://gurbani.example/shabad/1');
    assert.equal(qr.rawMarkup, qrSvg());
    assert.equal(qr.byClass('mv-ov-hint')[0].textContent, 'Scan to read this shabad on your phone');

    const bar = drawOnce(snap, { mode: 'bar' }).root;
    assert.equal(bar.byClass('mv-ov-lines').length, 0);
  });

  test('overview without a QR code has no QR box', () => {
    const ov = { ...overview(), link: '', qr: null };
    const { root } = drawOnce(snapshot({ live: { overview: true }, overview: ov }), { mode: 'full' });
    assert.equal(root.byClass('mv-ov-qr').length, 0);
  });

  test('full mode padding in percent; bar mode has none', () => {
    const full = drawOnce(snapshot({ display: { padding: [0, 5, 10, 2.5] } }), { mode: 'full' }).root;
    assert.equal(full.byClass('mv-card')[0].style.getPropertyValue('padding'), '0% 5% 10% 2.5%');
    const bar = drawOnce(snapshot({ display: { padding: [0, 5, 10, 2.5] } }), { mode: 'bar' }).root;
    assert.equal(bar.byClass('mv-card')[0].style.getPropertyValue('padding'), '');
  });
});

describe('verse blocks', () => {
  const all = { show_next: true, translit: ['en'], translations: ['en.bdb', 'pu.ss'] };
  const next = { uni: VERSES[1].uni };
  const cases = [
    ['default order', all, 'mv-gur mv-tl mv-tr mv-tr mv-info mv-next'],
    ['order next, gur, then the rest', { ...all, order: ['next', 'gur'] }, 'mv-next mv-gur mv-tl mv-tr mv-tr mv-info'],
    ['unknown names dropped', { ...all, order: ['info', 'bogus', 'gur'] }, 'mv-info mv-gur mv-tl mv-tr mv-tr mv-next'],
    ['empty order is the default', { ...all, order: [] }, 'mv-gur mv-tl mv-tr mv-tr mv-info mv-next'],
    ['muted gur and tl', { ...all, muted: ['gur', 'tl'] }, 'mv-tr mv-tr mv-info mv-next'],
    ['muted en keeps pu', { ...all, muted: ['en'] }, 'mv-gur mv-tl mv-tr mv-info mv-next'],
    ['show_gur false', { ...all, show_gur: false }, 'mv-tl mv-tr mv-tr mv-info mv-next'],
    ['info and next off', { ...all, show_info: false, show_next: false }, 'mv-gur mv-tl mv-tr mv-tr'],
    ['divider between blocks', { divider: true }, 'mv-gur mv-div mv-tr mv-info'],
    ['no divider when the line is last', { divider: true, order: ['tr', 'info', 'gur'] }, 'mv-tr mv-info mv-gur'],
    ['no divider when the line stands alone', { divider: true, translations: [], show_info: false }, 'mv-gur'],
    ['no divider when the line is muted', { divider: true, muted: ['gur'] }, 'mv-tr mv-info'],
    ['no divider without the line', { divider: true, show_gur: false }, 'mv-tr mv-info'],
    ['a translation that is not there', { translations: ['en.nosuch', 'xx', 'en.bdb.deeper'] }, 'mv-gur mv-info'],
  ];
  for (const [name, display, expected] of cases) {
    test(name, () => {
      const { root } = drawOnce(snapshot({ display, next }), { mode: 'full' });
      assert.equal(blocks(root), expected);
    });
  }

  test('a translation of white space only gives no block', () => {
    const v = { ...VERSES[0], tr: { en: { bdb: ' \n\u00a0\t' }, pu: { ss: 'ਸੱਚ' } } };
    const { root } = drawOnce(snapshot({ verse: v, display: { translations: ['en.bdb', 'pu.ss'] } }), { mode: 'full' });
    assert.equal(root.byClass('mv-tr').map((e) => e.textContent).join('|'), 'ਸੱਚ');
  });

  test('page languages of the blocks', () => {
    const v = { ...VERSES[0], tl: { en: 'sat', hi: 'सत', ipa: 'sət' },
      tr: { en: { bdb: 'a' }, pu: { ss: 'b' }, hi: { ss: 'c' }, es: { sn: 'd' }, xx: { y: 'e' } } };
    const display = { translit: ['ipa', 'hi'], translations: ['en.bdb', 'pu.ss', 'hi.ss', 'es.sn', 'xx.y'], show_next: true };
    const { root } = drawOnce(snapshot({ verse: v, display, next: { uni: 'ਅਗਲੀ' } }), { mode: 'full' });
    const langs = root.byClass('mv-body')[0].children.map((e) => `${e.className}:${e.getAttribute('lang')}`);
    assert.deepEqual(langs, ['mv-gur:pa', 'mv-tl:en', 'mv-tl:hi', 'mv-tr:en', 'mv-tr:pa', 'mv-tr:hi', 'mv-tr:es',
      'mv-tr:en', 'mv-info:null', 'mv-next:pa']);
  });

  const infoCases = [
    ['Ang, writer and raag', { page: 1, writer: 'Guru Nanak Dev Ji', raag: 'Jap' }, 'Ang 1 Guru Nanak Dev Ji Jap'],
    ['no Ang, null writer', { page: 0, writer: null, raag: 'Raag Aasaa' }, 'Raag Aasaa'],
    ['nothing', { page: 0, writer: '', raag: null }, null],
  ];
  for (const [name, fields, expected] of infoCases) {
    test(`info: ${name}`, () => {
      const { root } = drawOnce(snapshot({ verse: { ...VERSES[0], ...fields } }), { mode: 'full' });
      const info = root.byClass('mv-info')[0];
      assert.equal(info ? info.textContent : null, expected);
    });
  }
});

describe('the Gurmukhi line', () => {
  const words = (root) => root.byClass('mv-gur')[0].childNodes
    .map((n) => (n.nodeType === 3 ? `[${n.data}]` : `${n.textContent}${n.className ? '.' + n.className : ''}`));

  test('pause marks: long, short, later entries win, marks off without a source', () => {
    const v = { ...VERSES[2], uni: '  ਆਦਿ   ਸਚੁ\tਜੁਗਾਦਿ ਸਚੁ ॥ ',
      vis: { sttm: [{ p: 0, t: 'v' }, { p: 1, t: 'y' }, { p: 2, t: 'v' }, { p: 2, t: '' }, { p: 3, t: 'x' }] } };
    const marked = drawOnce(snapshot({ verse: v, display: { vishraam: 'colour' } }), {}).root;
    assert.deepEqual(words(marked), ['ਆਦਿ.vl', '[ ]', 'ਸਚੁ.vs', '[ ]', 'ਜੁਗਾਦਿ', '[ ]', 'ਸਚੁ.vs', '[ ]', '॥']);

    const otherSource = drawOnce(snapshot({ verse: v, display: { vishraam: 'mark', vishraam_source: 'igurbani' } }), {}).root;
    assert.ok(words(otherSource).every((w) => !w.includes('.')));
    const off = drawOnce(snapshot({ verse: v, display: { vishraam: 'off' } }), {}).root;
    assert.ok(words(off).every((w) => !w.includes('.')));
  });

  test('larivaar joins the words with nothing between them', () => {
    const { root } = drawOnce(snapshot({ verse: VERSES[2], display: { larivaar: true, letter_spacing: 0.1 } }), {});
    const line = root.byClass('mv-gur')[0];
    assert.equal(line.className, 'mv-gur lari');
    assert.equal(line.textContent, 'ਆਦਿਸਚੁਜੁਗਾਦਿਸਚੁ॥');
    assert.equal(line.childNodes.filter((n) => n.nodeType === 3).length, 0);
  });
});

describe('corner box', () => {
  const cases = [
    ['no position', { corner_text: 'Sat', corner_pos: 'none' }, null],
    ['position but nothing in it', { corner_pos: 'top-right' }, null],
    ['words', { corner_pos: 'top-right', corner_text: 'Gurdwara Sahib' }, 'mv-corner mv-corner-top-right'],
    ['clock only', { corner_pos: 'bottom-left', corner_clock: true }, 'mv-corner mv-corner-bottom-left'],
  ];
  for (const [name, display, expected] of cases) {
    test(name, () => {
      const { root } = drawOnce(snapshot({ display }), { mode: 'bar' });
      const box = root.byClass('mv-corner')[0];
      assert.equal(box ? box.className : null, expected);
    });
  }

  test('Gurmukhi words get page language pa, and the clock its 12-hour text', () => {
    const { root } = drawOnce(snapshot({ display: { corner_pos: 'top-left', corner_text: 'ਵਾਹਿਗੁਰੂ', corner_clock: true } }), {});
    const text = root.byClass('mv-corner-text')[0];
    assert.equal(text.children[0].getAttribute('lang'), 'pa');
    assert.match(root.byClass('mv-clock')[0].textContent, /^(0\d|1[0-2]):[0-5]\d (AM|PM)$/);
    const latin = drawOnce(snapshot({ display: { corner_pos: 'top-left', corner_text: 'Gurdwara' } }), {}).root;
    assert.equal(latin.byClass('mv-corner-text')[0].children[0].getAttribute('lang'), null);
  });

  test('the clock timer runs every 5 s and rewrites only clocks that differ', () => {
    const r = renderer();
    assert.deepEqual(r.clock.intervals.map((i) => i.ms), [5000]);
    r.draw(snapshot({ display: { corner_pos: 'top-left', corner_clock: true } }), {});
    const clock = r.root.byClass('mv-clock')[0];
    const node = clock.childNodes[0];
    r.clock.intervals[0].fn();
    assert.equal(clock.childNodes[0], node, 'same time: the text is not written again');
    node.data = 'stale';
    r.clock.intervals[0].fn();
    assert.match(clock.textContent, /(AM|PM)$/);
  });
});

describe('outside text stays text', () => {
  const markup = '<img src=x onerror="alert(1)"><b>bold</b> &amp;';
  test('message, verse parts, corner words, overview texts and placeholder', () => {
    const v = { ...VERSES[0], uni: markup, tl: { en: markup }, tr: { en: { bdb: markup } }, writer: markup, raag: markup };
    const display = { translit: ['en'], show_next: true, corner_pos: 'top-left', corner_text: markup };
    const snaps = [
      snapshot({ verse: v, display, next: { uni: markup } }),
      snapshot({ live: { announcement: markup }, display }),
      snapshot({ live: { overview: true }, overview: { ...overview(), title: markup, meta: markup, lines: [markup], link: markup } }),
    ];
    for (const snap of snaps) {
      const { root } = drawOnce(snap, { mode: 'full' });
      for (const e of [root, ...root.descendants()]) {
        if (e.rawMarkup !== null) assert.equal(e.className, 'mv-ov-qr', 'markup only in the QR box');
      }
      assert.ok(root.textContent.includes(markup) || root.descendants().some((e) => e.getAttribute('aria-label')?.includes(markup)));
    }
    const { root } = drawOnce(snapshot({ verse: null }), { placeholder: markup });
    assert.equal(root.byClass('mv-empty')[0].textContent, markup);
  });
});

describe('line-change animation', () => {
  const swapped = (root) => root.byClass('mv-body')[0].className === 'mv-body mv-swap';

  test('plays on new content only', () => {
    const r = renderer();
    const steps = [
      ['first drawing', snapshot(), true],
      ['same again', snapshot(), false],
      ['colour and size change', snapshot({ display: { text_color: '#ffee00', size: 5 } }), false],
      ['hidden', snapshot({ live: { visible: false } }), false],
      ['shown again', snapshot(), false],
      ['translations change', snapshot({ display: { translations: ['pu.ss'] } }), true],
      ['another verse', snapshot({ verse: VERSES[2], display: { translations: ['pu.ss'] } }), true],
      ['a message', snapshot({ live: { announcement: 'Ardas' } }), true],
      ['the same message', snapshot({ live: { announcement: 'Ardas' }, display: { bar_color: '#000000' } }), false],
      ['overview', snapshot({ live: { overview: true }, overview: overview() }), true],
    ];
    for (const [name, snap, expected] of steps) {
      r.draw(snap, { mode: 'full' });
      assert.equal(swapped(r.root), expected, name);
    }
  });

  test('never with animations off or transition none, and each root keeps its own memory', () => {
    const r = renderer();
    r.draw(snapshot({ display: { animations: false } }), {});
    assert.equal(swapped(r.root), false);
    r.draw(snapshot({ verse: VERSES[3], display: { transition: 'none' } }), {});
    assert.equal(swapped(r.root), false);

    const other = r.document.createElement('div');
    r.context.GurbaniRender.render(other, snapshot({ verse: VERSES[3] }), {});
    assert.equal(other.byClass('mv-body')[0].className, 'mv-body mv-swap');
  });
});

describe('live connection', () => {
  function connected(href) {
    const page = runScript('ui/render.js', { href });
    const got = [];
    const status = [];
    page.context.GurbaniRender.connect((s) => got.push(plain(s)), (up) => status.push(up));
    return { ...page, got, status, socket: () => page.sockets.made.at(-1) };
  }

  test('address follows the page', () => {
    assert.equal(connected('http://192.168.1.20:4301/viewer').socket().url, 'ws://192.168.1.20:4301/ws');
    assert.equal(connected('https://screens.example/overlay').socket().url, 'wss://screens.example/ws');
  });

  test('waits grow by 1.7 up to 5 s and start again at 500 ms after an open', () => {
    const c = connected();
    for (let i = 0; i < 7; i++) {
      c.socket().close();
      c.clock.runNext();
    }
    const expected = [500, 850, 1445, 2456.5, 4176.05, 5000, 5000];
    c.clock.delays.forEach((d, i) => assert.ok(Math.abs(d - expected[i]) < 1e-9, `wait ${i}: ${d}`));
    c.socket().open();
    c.socket().close();
    assert.equal(c.clock.delays.at(-1), 500);
    assert.deepEqual(c.status, [false, false, false, false, false, false, false, true, false]);
  });

  test('an error closes the socket and reconnects through the same path', () => {
    const c = connected();
    c.socket().fail();
    assert.equal(c.clock.pending(), 1);
    c.clock.runNext();
    assert.equal(c.sockets.made.length, 2);
  });

  test('snapshots are passed on; text that is not a snapshot is ignored', () => {
    const c = connected();
    c.socket().open();
    c.socket().receive('{not json');
    c.socket().receive('null');
    c.socket().receive(JSON.stringify(snapshot({ build: '7' })));
    assert.equal(c.got.length, 1);
    assert.equal(c.got[0].verse.id, 1);
  });

  test('a changed build reloads, also after a reconnection; the same build does not', () => {
    const c = connected();
    c.socket().receive(JSON.stringify(snapshot({ build: '7' })));
    c.socket().receive(JSON.stringify(snapshot({ build: '7' })));
    c.socket().receive(JSON.stringify(snapshot({ build: '' })));
    assert.equal(c.location.reloads, 0);
    assert.equal(c.got.length, 3);

    c.socket().close();
    c.clock.runNext();
    c.socket().receive(JSON.stringify(snapshot({ build: '8' })));
    assert.equal(c.location.reloads, 1);
    assert.equal(c.got.length, 3, 'the snapshot of the new build is not drawn');
  });
});
