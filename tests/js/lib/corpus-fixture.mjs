// Small made-up corpora for the listening engine's tests, in the shape auto_corpus answers.

// shabads: one array of line texts per shabad; shabad ids count from 1, verse ids from 1.
export function rowsOf(shabads) {
  const rows = { ids: [], page: [], shabads: [], sources: [{ id: 'G', name: 'G', nameEn: 'G' }], text: [] };
  shabads.forEach((lines, s) => {
    rows.shabads.push([0, s + 1, rows.ids.length, lines.length, 1]);
    for (const text of lines) {
      rows.ids.push(rows.ids.length + 1);
      rows.page.push(1);
      rows.text.push(text);
    }
  });
  return rows;
}

const CONS = 'ਕਖਗਘਚਛਜਝਟਠਡਢਤਥਦਧਨਪਫਬਭਮਯਰਲਵਸਹ';
const SIGNS = ['', 'ਾ', 'ਿ', 'ੀ', 'ੁ', 'ੂ', 'ੇ', 'ੈ', 'ੋ', 'ੌ'];

// A deterministic generator of made-up Gurmukhi lines that share few n-grams with each other.
export function lineMaker(seed = 1) {
  let x = seed >>> 0 || 1;
  const next = (n) => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x % n;
  };
  const word = () => Array.from({ length: 2 + next(2) }, () => CONS[next(CONS.length)] + SIGNS[next(SIGNS.length)]).join('');
  return (words = 6) => Array.from({ length: words }, word).join(' ') + ' ॥';
}
