// The Display view: the look of the screens (ready looks and my own, what to show, sizes, fonts, colours,
// pauses, the bar, the full screen, the corner, changing lines), its pictures and fonts, and its preview.
import { $, call, deepCopy, h, invoke, mediaBase, saveSettings, say, settings, toast } from './page.js';
import { changed, checkGroup, checkbox, colorField, colorOpt, confirmButton, field, freshId, group, select, slider,
  upload } from './forms.js';
import { LANGS, drawLangs, langButtons, renderPreviews } from './panel.js';

const TRANSLATIONS = [
  ['en.bdb', 'English: BaniDB'], ['en.ms', 'English: Dr. Manmohan Singh'], ['en.ssk', 'English: Sant Singh Khalsa'],
  ['pu.ss', 'Punjabi: Prof. Sahib Singh'], ['pu.bdb', 'Punjabi: BaniDB'], ['pu.ms', 'Punjabi: Dr. Manmohan Singh'],
  ['pu.pss', 'Punjabi: word meanings'], ['hi.ss', 'Hindi: Prof. Sahib Singh'], ['hi.sts', 'Hindi: second source'],
  ['es.sn', 'Spanish'], ['pu.ft', 'Punjabi: Faridkot Teeka (save it in Settings first)'],
];
const TRANSLIT = [['en', 'English letters'], ['hi', 'Hindi (Devanagari)'], ['ur', 'Urdu (Shahmukhi)'], ['ipa', 'IPA']];
export const GUR_FONT_LIST = [
  ['sans', 'Noto Sans (clear, modern)'], ['serif', 'Noto Serif (book style)'], ['mukta', 'Mukta Mahee (light, round)'],
  ['baloo', 'Baloo Paaji (bold, friendly)'], ['anek', 'Anek (narrow, fits more)'], ['tiro', 'Tiro (traditional print)'],
  ['custom', 'My own font'],
];
const BLOCKS = [['gur', 'Gurmukhi line'], ['tl', 'Transliteration'], ['tr', 'Translations'],
  ['info', 'Ang, writer and raag'], ['next', 'Next line']];

const COLOUR_RESET = {
  gur_color: '', tr_color: '', tl_color: '', info_color: '', next_color: '', bar_style: 'solid', divider: false,
  show_gur: true, bar_opacity: 100, bar_width: 100, bar_offset: 0, bar_radius: 0, shadow: 'none', bar_accent: 'line',
  gur_weight: 600, muted: [], bar_pad: 1, tr_gap: 0.4, line_height: 1.45,
};

const DARBAR_SAHIB = {
  vishraam: 'off', bar_style: 'solid', bar_color: '#0d3a8f', bar_opacity: 100, text_color: '#ffffff',
  accent_color: '#ffffff', gur_font: 'sans', gur_weight: 500, tr_font: 'ui', tr_italic: false, size: 1.95,
  trans_size: 88, line_height: 1.4, bar_pad: 1.5, tr_gap: 1.3, translations: ['en.bdb'], translit: [],
  show_info: false, show_next: false, bar_accent: 'none', shadow: 'none', divider: false, align: 'center',
  position: 'bottom', muted: [],
};
const NAVY_BAR = {
  bar_color: '#0b3d91', text_color: '#ffffff', bg_color: '#0b1b33', bg_color2: '#1d3b78', bar_opacity: 100,
  bar_width: 100, bar_offset: 0, bar_radius: 0, bar_accent: 'line', accent_color: '#f2a33a', shadow: 'none',
  gur_font: 'sans', bg_mode: 'solid',
};
const LOOKS = [
  ['Darbar Sahib (SGPC live)', DARBAR_SAHIB],
  ['Darbar Sahib, with Punjabi', { ...DARBAR_SAHIB, trans_size: 85, bar_pad: 1.1, tr_gap: 0.8, translations: ['pu.ss', 'en.bdb'] }],
  ['Fading band, golden Gurmukhi', {
    bar_style: 'fade', bar_color: '#000000', bar_opacity: 88, text_color: '#ffffff', gur_color: '#ffd34d',
    accent_color: '#ffd34d', gur_font: 'sans', gur_weight: 700, size: 3.6, trans_size: 48,
    translations: ['pu.ss', 'en.bdb'], translit: [], show_info: false, show_next: false, bar_accent: 'none',
    shadow: 'soft', divider: true, align: 'center', position: 'bottom', muted: [],
  }],
  ['Minimal', {
    bar_style: 'none', text_color: '#ffffff', gur_weight: 600, size: 3.2, trans_size: 46, show_info: false,
    show_next: false, bar_accent: 'none', shadow: 'strong', divider: false, align: 'center',
  }],
  ['Minimal, Gurmukhi only', {
    bar_style: 'none', text_color: '#ffffff', gur_weight: 600, size: 3.6, show_info: false, show_next: false,
    bar_accent: 'none', shadow: 'strong', muted: ['pu', 'en', 'hi', 'es', 'tl'],
  }],
  ['Navy bar', NAVY_BAR],
  ['Kesri on navy', {
    bar_color: '#0b1b33', text_color: '#ffffff', gur_color: '#f2a33a', bg_color: '#0b1b33', bg_color2: '#1d3b78',
    bar_opacity: 100, bar_accent: 'line', accent_color: '#f2a33a', shadow: 'none',
  }],
  ['Floating card', {
    bar_color: '#0b1b33', text_color: '#ffffff', bar_opacity: 88, bar_width: 84, bar_offset: 3, bar_radius: 14,
    bar_accent: 'glow', accent_color: '#f2a33a', shadow: 'soft',
  }],
  ['Over video, no bar', { text_color: '#ffffff', bar_opacity: 0, bar_accent: 'none', shadow: 'strong' }],
  ['Clean white', {
    bar_color: '#ffffff', text_color: '#10213a', bg_color: '#ffffff', bg_color2: '#e8eef8', bar_opacity: 100,
    bar_accent: 'line', accent_color: '#c27400', shadow: 'none', vignette: false, bg_mode: 'solid',
  }],
  ['Yellow on black, easiest to read', {
    bar_color: '#000000', text_color: '#ffee00', tr_color: '#ffffff', tl_color: '#ffffff', bg_color: '#000000',
    bar_opacity: 100, bar_accent: 'none', shadow: 'none', bg_mode: 'solid', vignette: false,
  }],
  ['Gurdwara hall screen', {
    bg_mode: 'gradient', bg_color: '#0b1b33', bg_color2: '#3b2410', text_color: '#ffffff', gur_color: '#ffd27a',
    gur_font: 'serif', vignette: true, valign: 'center',
  }],
];
const START_LOOK = {
  ...COLOUR_RESET, ...NAVY_BAR, size: 3.4, trans_size: 50, translit_size: 45, info_size: 30, next_size: 55,
  full_scale: 135, line_height: 1.45, letter_spacing: 0, gur_weight: 600, tr_font: 'ui', tr_italic: false,
  tl_italic: true, align: 'center', valign: 'center', position: 'bottom', bg_dim: 45, bg_blur: 0, vignette: true,
  transition: 'fade', animations: true, padding: [0, 0, 0, 0], ann_size: 90, order: ['gur', 'tl', 'tr', 'info', 'next'],
  vis_long_color: '#ff6b6b', vis_short_color: '#ffd23f',
};

// The look's sliders: field -> label, min, max, step, unit text.
const SLIDERS = {
  size: ['Gurmukhi size', 1.5, 9, 0.1], trans_size: ['Translation size', 20, 110, 5, '%'],
  translit_size: ['Transliteration size', 20, 110, 5, '%'], info_size: ['Ang and writer size', 15, 80, 5, '%'],
  next_size: ['Next line size', 20, 100, 5, '%'], ann_size: ['Message size', 40, 160, 5, '%'],
  full_scale: ['Full screen text, bigger by', 80, 220, 5, '%'], tr_gap: ['Gap above the translation', 0, 3, 0.1],
  line_height: ['Space between lines', 1, 2.4, 0.05], letter_spacing: ['Space between letters', -0.05, 0.3, 0.01, ' em'],
  bar_width: ['Bar width', 40, 100, 1, '%'], bar_offset: ['Gap from the edge', 0, 15, 0.5, '%'],
  bar_pad: ['Bar height (space above and below the text)', 0.3, 3, 0.1],
  bar_radius: ['Rounded corners', 0, 40, 1], bar_opacity: ['Bar see-through', 0, 100, 1, '%'],
  bg_dim: ['Darken the picture', 0, 90, 1, '%'], bg_blur: ['Blur the picture', 0, 30, 1, ' px'],
  corner_size: ['Size', 50, 250, 5, '%'],
};
const PADDING_SIDES = ['Top', 'Right', 'Bottom', 'Left'];
const PADDING_RANGE = [0, 30, 1, '%'];

// The look's lists of choices: field -> [value, text] pairs.
const CHOICES = {
  gur_font: GUR_FONT_LIST,
  tr_font: [['ui', 'Plain (sans-serif)'], ['atkinson', 'Atkinson Hyperlegible (easy to read)'],
    ['serif', 'Georgia (book style)'], ['system', "This computer's font"]],
  vishraam: [['off', 'Do not show'], ['colour', 'Coloured words'], ['underline', 'Underlined words'],
    ['mark', 'A mark after the word']],
  vishraam_source: [['sttm', 'SikhiToTheMax'], ['igurbani', 'iGurbani'], ['sttm2', 'SikhiToTheMax, alternate']],
  bar_style: [['solid', 'Solid band'], ['fade', 'Dark at the bottom, fading up (as on live broadcasts)'],
    ['none', 'No band, text only']],
  position: [['bottom', 'Bottom'], ['top', 'Top']],
  align: [['center', 'In the middle'], ['left', 'On the left'], ['right', 'On the right']],
  bar_accent: [['line', 'Accent line'], ['glow', 'Soft glow'], ['none', 'Nothing']],
  shadow: [['none', 'None'], ['soft', 'Soft'], ['strong', 'Strong, for busy video'], ['outline', 'Outline']],
  valign: [['center', 'In the middle'], ['top', 'At the top'], ['bottom', 'At the bottom']],
  bg_mode: [['solid', 'One colour'], ['gradient', 'Two colours blended'], ['image', 'A picture']],
  transition: [['fade', 'Fade in'], ['slide', 'Slide up'], ['none', 'Change at once']],
  corner_pos: [['none', 'Do not show'], ['top-left', 'Top left'], ['top-right', 'Top right'],
    ['bottom-left', 'Bottom left'], ['bottom-right', 'Bottom right']],
};
const WEIGHTS = [['400', 'Regular'], ['500', 'Medium'], ['600', 'Semi bold'], ['700', 'Bold'], ['800', 'Extra bold']];
const COLOURS = ['bar_color', 'text_color', 'bg_color', 'accent_color', 'bg_color2', 'vis_long_color', 'vis_short_color'];
const OWN_COLOURS = [['Gurmukhi', 'gur_color'], ['Translation', 'tr_color'], ['Transliteration', 'tl_color'],
  ['Ang and writer', 'info_color'], ['Next line', 'next_color']];
const FLAGS = ['larivaar', 'show_next', 'show_info', 'show_gur', 'divider', 'corner_clock', 'tr_italic', 'tl_italic',
  'vignette', 'animations'];
const MEDIA_FIELDS = ['bg_image', 'corner_image', 'custom_font'];
const CORNER_TEXT_MAX = 80;

// What a pasted value must be for each field of the look: the form's own options and ranges, so that a
// pasted look can never hold what the form cannot make (and the core would refuse).
const optionKeys = (pairs) => pairs.map(([k]) => k);
const inRange = (v, [, min, max]) => typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max;
const isColour = (v) => typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v);
const isMediaName = (v) => v === '' || (typeof v === 'string' && /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,118}$/.test(v));
const listOf = (keys) => (v) => Array.isArray(v) && v.every((k) => keys.includes(k)) && new Set(v).size === v.length;
const LOOK_RULES = {
  ...Object.fromEntries(Object.entries(SLIDERS).map(([k, range]) => [k, (v) => inRange(v, range)])),
  ...Object.fromEntries(Object.entries(CHOICES).map(([k, pairs]) => [k, (v) => optionKeys(pairs).includes(v)])),
  ...Object.fromEntries(COLOURS.map((k) => [k, isColour])),
  ...Object.fromEntries(OWN_COLOURS.map(([, k]) => [k, (v) => v === '' || isColour(v)])),
  ...Object.fromEntries(FLAGS.map((k) => [k, (v) => v === true || v === false])),
  ...Object.fromEntries(MEDIA_FIELDS.map((k) => [k, isMediaName])),
  gur_weight: (v) => Number.isInteger(v) && v >= 0 && v <= 65535,
  padding: (v) => Array.isArray(v) && v.length === 4 && v.every((n) => inRange(n, PADDING_RANGE)),
  corner_text: (v) => typeof v === 'string' && v.length <= CORNER_TEXT_MAX,
  translations: listOf(optionKeys(TRANSLATIONS)),
  translit: listOf(optionKeys(TRANSLIT)),
  order: listOf(optionKeys(BLOCKS)),
  muted: (v) => listOf(LANGS.map((l) => l.k))(v),
};

// The fields of a pasted text that fit the current look; none when the text is no object.
function pastedFields(text, d) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
  const taken = {};
  for (const [k, v] of Object.entries(value)) {
    if (Object.hasOwn(d, k) && LOOK_RULES[k] && LOOK_RULES[k](v)) taken[k] = v;
  }
  return taken;
}

const mediaAddress = (name) => mediaBase + '/media/' + encodeURIComponent(name);
// Each build takes the next number; only the newest one writes the form.
let displayBuild = 0;

export async function buildDisplay(keepOpen) {
  const build = ++displayBuild;
  const d = settings.display;
  const form = $('display-form');
  $('prev-mode').onchange = renderPreviews;
  const [background, font, corner] = await Promise.all([backgroundPicker(d), fontPicker(d), cornerPicker(d)]);
  if (build !== displayBuild || d !== settings.display) return;
  // Read once the pictures are in, so a group the operator opened or closed meanwhile stays so.
  const open = new Set([...form.querySelectorAll(':scope > details.group[open]')].map((g) => g.dataset.k));
  if (keepOpen) open.add(keepOpen);

  const slide = (k) => {
    const [label, min, max, step, unit] = SLIDERS[k];
    return slider(label, min, max, step, () => d[k], (v) => { d[k] = v; }, unit);
  };
  const choose = (label, k, after) => select(label, CHOICES[k], () => d[k], (v) => { d[k] = v; }, after);
  const flag = (label, k) => checkbox(label, () => d[k], (v) => { d[k] = v; });
  const colour = (label, k) => colorField(label, () => d[k], (v) => { d[k] = v; });
  const textColour = d.text_color;

  const sections = [
    ['looks', 'Ready looks and my looks', presetsBox()],
    ['what', 'What to show', [
      h('fieldset', { class: 'langs' }, h('legend', { text: 'Languages on screen' }),
        h('div', { class: 'lang-toggles' }, langButtons(LANGS))),
      h('p', { class: 'hint', text: 'Switch a language off for a while. The translations picked below stay picked, so switching it back on brings them back.' }),
      checkGroup('Translations to show (in this order)', TRANSLATIONS, () => d.translations, (v) => { d.translations = v; }),
      checkGroup('Transliteration to show', TRANSLIT, () => d.translit, (v) => { d.translit = v; }),
      h('div', { class: 'checks' },
        flag('Larivaar (words joined together)', 'larivaar'),
        flag('Show Ang, writer and raag', 'show_info'),
        flag('Show the next line, small', 'show_next'),
        flag('A thin line under the Gurmukhi', 'divider')),
      h('h3', { text: 'Order, top to bottom' }),
      orderList(d),
    ]],
    ['sizes', 'Sizes and spacing', [
      ['size', 'trans_size', 'translit_size', 'info_size', 'next_size', 'ann_size', 'full_scale', 'tr_gap',
        'line_height', 'letter_spacing'].map(slide),
      h('p', { class: 'hint', text: 'Translation and other sizes are a percent of the Gurmukhi size.' }),
    ]],
    ['fonts', 'Fonts', [
      choose('Gurmukhi font', 'gur_font'),
      select('Gurmukhi weight', WEIGHTS, () => String(d.gur_weight), (v) => { d.gur_weight = Number(v); }),
      font,
      choose('Translation font', 'tr_font'),
      h('div', { class: 'checks' }, flag('Translation in italics', 'tr_italic'), flag('Transliteration in italics', 'tl_italic')),
    ]],
    ['colours', 'Colours', [
      colour('Bar colour', 'bar_color'), colour('Text colour', 'text_color'),
      colour('Full screen background', 'bg_color'), colour('Accent line or glow', 'accent_color'),
      h('h3', { text: 'Own colour for each part' }),
      h('p', { class: 'hint', text: 'Leave a box unticked to use the text colour.' }),
      OWN_COLOURS.map(([label, k]) => colorOpt(label, () => d[k], (v) => { d[k] = v; }, () => textColour)),
    ]],
    ['vis', 'Pauses (Vishraams)', [
      choose('Show pauses as', 'vishraam'), choose('Pauses from', 'vishraam_source'),
      colour('Long pause colour', 'vis_long_color'), colour('Short pause colour', 'vis_short_color'),
    ]],
    ['bar', 'The bar (OBS lower third)', [
      choose('Bar style', 'bar_style'), choose('Bar position', 'position'), choose('Text lines up', 'align'),
      ['bar_width', 'bar_offset', 'bar_pad', 'bar_radius', 'bar_opacity'].map(slide),
      choose('Edge of the bar', 'bar_accent'), choose('Shadow behind the text', 'shadow'),
      h('p', { class: 'hint', text: 'Bar see-through at 0% leaves only the text, which suits video with the shadow on.' }),
    ]],
    ['full', 'Full screen (sangat screen)', [
      choose('Text sits', 'valign'), choose('Background', 'bg_mode'),
      colour('Second colour for the blend', 'bg_color2'),
      background,
      slide('bg_dim'), slide('bg_blur'),
      h('div', { class: 'checks' }, flag('Darker edges', 'vignette')),
      h('h3', { text: 'Space around the text' }),
      PADDING_SIDES.map((side, i) => {
        const [min, max, step, unit] = PADDING_RANGE;
        return slider(side, min, max, step, () => (Array.isArray(d.padding) ? d.padding[i] : 0), (v) => {
          if (!Array.isArray(d.padding) || d.padding.length !== 4) d.padding = [0, 0, 0, 0];
          d.padding[i] = v;
        }, unit);
      }),
    ]],
    ['corner', 'Name or logo in a corner', corner],
    ['motion', 'Changing lines', [
      select('When the line changes', CHOICES.transition, () => d.transition, (v) => {
        d.transition = v;
        d.animations = v !== 'none';
      }),
    ]],
  ];
  const kept = settings.simple_mode ? sections.filter(([k]) => ['looks', 'what', 'sizes'].includes(k)) : sections;
  const firstVisit = open.size === 0;
  form.replaceChildren(...kept.map(([k, title, body]) => {
    const g = group(title, firstVisit ? k === 'looks' || k === 'what' : open.has(k), body);
    g.dataset.k = k;
    return g;
  }));
  if (keepOpen) {
    const summary = form.querySelector(`details.group[data-k="${keepOpen}"] > summary`);
    if (summary) summary.focus();
  }
  drawLangs();
  renderPreviews();
}

// A change that reshapes the form: save, rebuild it keeping `keep` open, and show the look.
function lookChanged(keep) {
  saveSettings();
  buildDisplay(keep);
  renderPreviews();
}

function presetsBox() {
  const nameBox = h('input', { type: 'text', maxlength: 60, placeholder: 'For example: Sunday diwan' });
  const pasteBox = h('textarea', { id: freshId(), rows: 3, placeholder: 'Paste a look that was copied from Velkoran Rere' });
  const presets = settings.presets;
  const saveLook = () => {
    const name = nameBox.value.trim();
    if (!name) {
      nameBox.focus();
      toast('Type a name for the look first.');
      return;
    }
    const same = presets.find((p) => p.name === name);
    if (same) same.display = deepCopy(settings.display);
    else presets.push({ name, display: deepCopy(settings.display) });
    lookChanged('looks');
    toast('Saved as ' + name + '.');
  };
  const usePasted = () => {
    const taken = pastedFields(pasteBox.value, settings.display);
    if (!Object.keys(taken).length) {
      toast('That is not a copied look.');
      return;
    }
    Object.assign(settings.display, taken);
    lookChanged('looks');
    toast('Look applied.');
  };
  const copyLook = () => navigator.clipboard.writeText(JSON.stringify(settings.display)).then(
    () => toast('Copied. Paste it into Velkoran Rere on another computer.'),
    () => toast('Copying is blocked here.'));
  return [
    h('p', { class: 'hint', text: 'Pick a ready look, then change anything below. Your own looks are saved here too.' }),
    h('div', { class: 'looks' }, LOOKS.map(([name, values]) => h('button', {
      type: 'button', text: name,
      onclick: () => {
        settings.display = { ...settings.display, ...deepCopy(COLOUR_RESET), ...deepCopy(values) };
        lookChanged('looks');
        toast(name + ' applied.');
      },
    }))),
    presets.length ? h('h3', { text: 'My looks' }) : null,
    presets.length ? h('ul', { class: 'my-looks' }, presets.map((p) => h('li', null,
      h('span', { text: p.name }),
      h('button', {
        type: 'button', text: 'Use', 'aria-label': 'Use ' + p.name,
        onclick: () => {
          settings.display = deepCopy(p.display);
          lookChanged('looks');
          toast(p.name + ' applied.');
        },
      }),
      h('button', {
        type: 'button', text: 'Update', 'aria-label': 'Save the current look as ' + p.name,
        onclick: () => {
          p.display = deepCopy(settings.display);
          saveSettings();
          toast(p.name + ' updated.');
        },
      }),
      confirmButton('Delete', 'Press again to delete', () => {
        presets.splice(presets.indexOf(p), 1);
        lookChanged('looks');
        toast(p.name + ' deleted.');
      })))) : null,
    field('Save this look as', nameBox, h('button', { type: 'button', class: 'primary', text: 'Save look', onclick: saveLook })),
    h('h3', { text: 'Share a look' }),
    h('div', { class: 'row' }, h('button', { type: 'button', text: 'Copy this look', onclick: copyLook })),
    h('div', { class: 'paste-look' }, h('label', { for: pasteBox.id, text: 'Paste a look' }), pasteBox),
    h('div', { class: 'row' }, h('button', { type: 'button', text: 'Use pasted look', onclick: usePasted })),
    h('div', { class: 'row' }, confirmButton('Reset everything to the start look', 'Press again to reset', () => {
      settings.display = { ...settings.display, ...deepCopy(START_LOOK) };
      lookChanged('looks');
      toast('Back to the start look.');
    })),
  ];
}

function orderList(d) {
  const labels = new Map(BLOCKS);
  const start = Array.isArray(d.order) && d.order.length ? d.order : optionKeys(BLOCKS);
  const known = start.filter((k, i) => labels.has(k) && start.indexOf(k) === i);
  const whole = [...known, ...optionKeys(BLOCKS).filter((k) => !known.includes(k))];
  // A stored order that was cleaned up here is saved, so the core and the form agree.
  const cleaned = start === d.order && whole.join() !== start.join();
  d.order = whole;
  if (cleaned) saveSettings();
  const list = h('ol', { class: 'order', 'aria-label': 'Order of the parts, top to bottom' });
  const draw = () => list.replaceChildren(...d.order.map((k, i) => h('li', null,
    h('span', { text: labels.get(k) }),
    h('button', { type: 'button', text: 'Up', 'data-k': k, 'data-dir': 'up', 'aria-label': 'Move ' + labels.get(k) + ' up',
      disabled: i === 0, onclick: () => move(i, -1) }),
    h('button', { type: 'button', text: 'Down', 'data-k': k, 'data-dir': 'down', 'aria-label': 'Move ' + labels.get(k) + ' down',
      disabled: i === d.order.length - 1, onclick: () => move(i, 1) }))));
  const move = (i, dir) => {
    const j = i + dir;
    if (j < 0 || j >= d.order.length) return;
    const k = d.order[i];
    [d.order[i], d.order[j]] = [d.order[j], d.order[i]];
    saveSettings();
    renderPreviews();
    draw();
    const same = list.querySelector(`button[data-k="${k}"][data-dir="${dir < 0 ? 'up' : 'down'}"]`);
    const other = list.querySelector(`button[data-k="${k}"][data-dir="${dir < 0 ? 'down' : 'up'}"]`);
    (same.disabled ? other : same).focus();
    say(labels.get(k) + ' is now number ' + (j + 1) + '.');
  };
  draw();
  return list;
}

async function mediaOfKind(kind) {
  const list = await invoke('media_list').catch(() => []);
  return (Array.isArray(list) ? list : []).filter((m) => m.kind === kind);
}

// A picture added through the file dialog; nothing when it was cancelled or failed (already shown).
const addPicture = () => upload('image/*').catch(() => undefined);

async function backgroundPicker(d) {
  const pictures = await mediaOfKind('image');
  const card = (value, text) => {
    const radio = h('input', { type: 'radio', name: 'bgimg', value });
    radio.checked = value === (d.bg_image || '');
    radio.addEventListener('change', () => {
      d.bg_image = value;
      if (value) d.bg_mode = 'image';
      changed();
    });
    return h('label', { class: 'thumb' }, radio,
      value ? h('img', { src: mediaAddress(value), alt: '' }) : h('span', { class: 'none' }), h('span', { text }));
  };
  return h('div', { class: 'media-pick' },
    h('fieldset', { class: 'thumbs' }, h('legend', { text: 'Background picture' }),
      card('', 'No picture'), pictures.map((p) => card(p.name, p.name))),
    h('div', { class: 'row' },
      h('button', {
        type: 'button', text: 'Add a picture',
        onclick: async () => {
          const name = await addPicture();
          if (!name) return;
          d.bg_image = name;
          d.bg_mode = 'image';
          lookChanged('full');
        },
      }),
      d.bg_image ? confirmButton('Remove this picture', 'Press again to remove it', async () => {
        try {
          await call('media_delete', { name: d.bg_image });
        } catch {
          return;
        }
        d.bg_image = '';
        if (d.bg_mode === 'image') d.bg_mode = 'solid';
        lookChanged('full');
        toast('Picture removed. A copy is kept in the removed folder.');
      }) : null));
}

async function cornerPicker(d) {
  const pictures = await mediaOfKind('image');
  const corner = select('Corner', CHOICES.corner_pos, () => d.corner_pos || 'none', (v) => { d.corner_pos = v; });
  const cornerSelect = corner.querySelector('select');
  // Words or a picture go on screen at once: a hidden corner moves to the top right.
  const place = () => {
    if ((d.corner_pos || 'none') === 'none' && (d.corner_text || d.corner_image)) {
      d.corner_pos = 'top-right';
      cornerSelect.value = 'top-right';
    }
  };
  const words = h('input', { type: 'text', maxlength: CORNER_TEXT_MAX, placeholder: 'For example: Gurdwara Sahib, Rere', value: d.corner_text || '' });
  words.addEventListener('input', () => {
    d.corner_text = words.value;
    place();
    changed();
  });
  const picture = select('Picture or logo', [['', 'No picture'], ...pictures.map((p) => [p.name, p.name])],
    () => d.corner_image || '', (v) => {
      d.corner_image = v;
      place();
    });
  picture.append(h('button', {
    type: 'button', text: 'Add a picture',
    onclick: async () => {
      const name = await addPicture();
      if (!name) return;
      d.corner_image = name;
      place();
      lookChanged('corner');
    },
  }));
  const clock = checkbox('Show the time', () => d.corner_clock, (v) => {
    d.corner_clock = v;
    if (v && (d.corner_pos || 'none') === 'none') {
      d.corner_pos = 'top-right';
      cornerSelect.value = 'top-right';
    }
  });
  const [label, min, max, step, unit] = SLIDERS.corner_size;
  return [
    field('Words', words), picture, corner, h('div', { class: 'checks' }, clock),
    slider(label, min, max, step, () => d.corner_size, (v) => { d.corner_size = v; }, unit),
    h('p', { class: 'hint', text: 'Shows on the bar and the full screen, for a Gurdwara or channel name. A PNG with a see-through background looks best.' }),
  ];
}

async function fontPicker(d) {
  const fonts = await mediaOfKind('font');
  const first = ['', fonts.length ? 'Pick a font' : 'No fonts added yet'];
  return h('div', { class: 'media-pick' },
    select('My own Gurmukhi font', [first, ...fonts.map((f) => [f.name, f.name])], () => d.custom_font || '', (v) => {
      d.custom_font = v;
      if (v) d.gur_font = 'custom';
    }),
    h('div', { class: 'row' }, h('button', {
      type: 'button', text: 'Add a font file',
      onclick: async () => {
        const name = await upload('.ttf,.otf,.woff,.woff2').catch(() => undefined);
        if (!name) return;
        d.custom_font = name;
        d.gur_font = 'custom';
        lookChanged('fonts');
      },
    })),
    h('p', { class: 'hint', text: 'Use a Unicode Gurmukhi font (TTF, OTF, WOFF). Old ASCII fonts such as GurbaniAkhar show the wrong letters.' }));
}
