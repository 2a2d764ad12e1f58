// The matching key: Gurmukhi text and the model's pieces reduced to one alphabet in which letters that
// singers and the model confuse lie close together; also the boundaries of corpus lines and their roles.

export const KEY_ALPHABET = 'shkKgGcCjJtTdDqQxXnpfbBmyrlvRaiueEoOAYW';
export const VOWELS = 'aiueEoO';
export const CARRIERS = 'AYW';

export const CONSONANTS = Object.freeze({
  0x0a15: 'k', 0x0a16: 'K', 0x0a17: 'g', 0x0a18: 'G', 0x0a19: 'n',
  0x0a1a: 'c', 0x0a1b: 'C', 0x0a1c: 'j', 0x0a1d: 'J', 0x0a1e: 'n',
  0x0a1f: 't', 0x0a20: 'T', 0x0a21: 'd', 0x0a22: 'D', 0x0a23: 'n',
  0x0a24: 'q', 0x0a25: 'Q', 0x0a26: 'x', 0x0a27: 'X', 0x0a28: 'n',
  0x0a2a: 'p', 0x0a2b: 'f', 0x0a2c: 'b', 0x0a2d: 'B',
  0x0a2e: 'm', 0x0a2f: 'y', 0x0a30: 'r', 0x0a32: 'l', 0x0a35: 'v',
  0x0a38: 's', 0x0a39: 'h', 0x0a5c: 'R',
});

export const VOWEL_SIGNS = Object.freeze({
  0x0a3e: 'a', 0x0a3f: 'i', 0x0a40: 'i', 0x0a41: 'u', 0x0a42: 'u',
  0x0a47: 'e', 0x0a48: 'E', 0x0a4b: 'o', 0x0a4c: 'O',
});

export const INDEPENDENT = Object.freeze({
  0x0a05: 'A', 0x0a06: 'Aa', 0x0a07: 'Yi', 0x0a08: 'Yi', 0x0a09: 'Wu', 0x0a0a: 'Wu',
  0x0a0f: 'Ye', 0x0a10: 'AE', 0x0a13: 'Wo', 0x0a14: 'AO',
  0x0a72: 'Y', 0x0a73: 'W', 0x0a74: 'YikWoAkar', 0x0a75: 'y',
});

// Consonant classes of the skeleton index; vowel-like letters have none (-1).
export const SKELETON_CLASS = Object.freeze({
  k: 0, K: 0, g: 0, G: 0,
  c: 1, C: 1, j: 1, J: 1, y: 1,
  t: 2, T: 2, d: 2, D: 2, q: 2, Q: 2, x: 2, X: 2,
  p: 3, f: 3, b: 3, B: 3, v: 3,
  s: 4, h: 5, n: 6, m: 7, r: 8, R: 8, l: 9,
});
export const SKELETON_CLASSES = 10;

export const Boundary = Object.freeze({ None: 0, Word: 1, Phrase: 2, LineStart: 3 });
export const Role = Object.freeze({ Verse: 0, Rahao: 1, Header: 2, Mangal: 3 });

export const HEADER_WORDS = Object.freeze([
  'ਮਹਲਾ', 'ਮਃ', 'ਮਹਲੁ', 'ਪਉੜੀ', 'ਸਲੋਕੁ', 'ਸਲੋਕ', 'ਛੰਤ', 'ਡਖਣਾ', 'ਪਾਤਿਸਾਹੀ', 'ਪਾਤਸ਼ਾਹੀ', 'ਦੋਹਰਾ', 'ਚੌਪਈ',
  'ਸ੍ਵੈਯਾ', 'ਸਵੈਯਾ', 'ਸਵਯੇ', 'ਕਬਿੱਤੁ', 'ਭੁਜੰਗ', 'ਛਪੈ', 'ਰਾਗੁ', 'ਘਰੁ', 'ਅਸਟਪਦੀ', 'ਅਸਟਪਦੀਆ', 'ਦੁਪਦੇ', 'ਤਿਪਦੇ',
  'ਚਉਪਦੇ', 'ਪੰਚਪਦੇ', 'ਸੋਰਠਾ', 'ਅੜਿਲ', 'ਰੂਆਲ', 'ਤੋਟਕ', 'ਛੰਦ', 'ਬਾਚ', 'ਕਬਿਤੁ', 'ਕਥਨੰ', 'ਅੜਿੱਲ', 'ਤੋਮਰ',
  'ਰਸਾਵਲ', 'ਨਰਾਜ', 'ਪਾਧੜੀ', 'ਲਿਖ੍ਯਤੇ', 'ਸਮਾਪਤਮ',
]);

export const RAAG_NAMES = Object.freeze([
  'ਸਿਰੀਰਾਗੁ', 'ਸਿਰੀਰਾਗ', 'ਮਾਝ', 'ਗਉੜੀ', 'ਆਸਾ', 'ਗੂਜਰੀ', 'ਦੇਵਗੰਧਾਰੀ', 'ਬਿਹਾਗੜਾ', 'ਵਡਹੰਸੁ', 'ਸੋਰਠਿ', 'ਧਨਾਸਰੀ',
  'ਜੈਤਸਰੀ', 'ਟੋਡੀ', 'ਬੈਰਾੜੀ', 'ਤਿਲੰਗ', 'ਸੂਹੀ', 'ਬਿਲਾਵਲੁ', 'ਗੋਂਡ', 'ਗੋਂਡੁ', 'ਰਾਮਕਲੀ', 'ਨਟ', 'ਮਾਲੀ', 'ਮਾਰੂ',
  'ਤੁਖਾਰੀ', 'ਕੇਦਾਰਾ', 'ਭੈਰਉ', 'ਬਸੰਤੁ', 'ਬਸੰਤ', 'ਸਾਰਗ', 'ਮਲਾਰ', 'ਕਾਨੜਾ', 'ਕਲਿਆਨ', 'ਕਲਿਆਨੁ', 'ਪ੍ਰਭਾਤੀ',
  'ਜੈਜਾਵੰਤੀ',
]);

const LETTER_OF = new Map();
for (const table of [CONSONANTS, VOWEL_SIGNS, INDEPENDENT]) {
  for (const [cp, key] of Object.entries(table)) LETTER_OF.set(Number(cp), key);
}
const CODE_OF = new Map([...KEY_ALPHABET].map((ch, i) => [ch, i]));
const CLASS_OF_CODE = Int8Array.from(KEY_ALPHABET, (ch) => (ch in SKELETON_CLASS ? SKELETON_CLASS[ch] : -1));
const HEADER_SET = new Set(HEADER_WORDS);
const RAAG_SET = new Set(RAAG_NAMES);

export function isVowelLike(ch) {
  return VOWELS.includes(ch) || CARRIERS.includes(ch);
}

export function toKey(text) {
  let key = '';
  for (const ch of text.normalize('NFD')) key += LETTER_OF.get(ch.codePointAt(0)) ?? '';
  return key;
}

// Each key letter is tagged with the index of the model piece it came from.
export function toKeyTimed(pieces) {
  let key = '';
  const from = [];
  pieces.forEach((piece, i) => {
    const k = toKey(piece ?? '');
    key += k;
    for (let n = 0; n < k.length; n++) from.push(i);
  });
  return { key, pieceIndex: from };
}

function endsWithPause(word) {
  return word.endsWith(';') || word.endsWith('.');
}

export function toKeyWithBoundaries(text) {
  let key = '';
  const flags = [];
  let afterPause = false;
  let firstWord = true;
  for (const word of text.split(/\s+/)) {
    if (!word) continue;
    const k = toKey(word);
    if (k) {
      flags.push(firstWord ? Boundary.LineStart : afterPause ? Boundary.Phrase : Boundary.Word);
      for (let i = 1; i < k.length; i++) flags.push(Boundary.None);
      key += k;
      firstWord = false;
    }
    // A verse number or danda between a pause mark and the next word carries the pause over.
    afterPause = endsWithPause(word) || (afterPause && !k);
  }
  return { key, flags: Uint8Array.from(flags) };
}

export function stripVishraam(text) {
  return text.replace(/[;.,]/g, '').replace(/\s+/g, ' ').trim();
}

const VERSE_NUMBER = /॥\s*[\u0A66-\u0A6F]+\s*॥/;

export function deriveRole(text) {
  const plain = stripVishraam(text);
  if (plain.includes('ਰਹਾਉ')) return Role.Rahao;
  const words = plain.replace(/[॥।\u0A66-\u0A6F0-9]/g, ' ').split(/\s+/).filter(Boolean);
  if (plain.startsWith('ੴ') && words.length <= 6) return Role.Mangal;
  if (!VERSE_NUMBER.test(plain)) {
    if (words.length <= 6 && words.some((w) => HEADER_SET.has(w))) return Role.Header;
    if (words.length <= 5 && RAAG_SET.has(words[0])) return Role.Header;
  }
  return Role.Verse;
}

export function hasVerseNumber(plain) {
  return VERSE_NUMBER.test(plain);
}

export function encodeKey(key) {
  const codes = new Uint8Array(key.length);
  for (let i = 0; i < key.length; i++) codes[i] = CODE_OF.get(key[i]);
  return codes;
}

export function skeleton(codes) {
  const out = [];
  for (const c of codes) if (CLASS_OF_CODE[c] >= 0) out.push(CLASS_OF_CODE[c]);
  return Uint8Array.from(out);
}

export function isVowelCode(code) {
  return CLASS_OF_CODE[code] < 0;
}

export function selfScore(codes) {
  let s = 0;
  for (const c of codes) s += isVowelCode(c) ? 0.5 : 1;
  return s;
}
