// The Help view.
import { $, h } from './page.js';
import { ACTIONS, keyName, keysOf } from './keys.js';

// Built from elements: only fixed texts and key names (as text) go in.
export function buildHelp() {
  const strong = (text) => h('strong', { text });
  const kbd = (text) => h('kbd', { text });
  const p = (...kids) => h('p', null, ...kids);
  const keys = h('table', { id: 'help-keys' }, h('tbody', null,
    ACTIONS.map(([action, label]) => h('tr', null,
      h('th', { scope: 'row' }, keysOf(action).map((k) => [kbd(keyName(k)), ' '])),
      h('td', { text: label }))),
    h('tr', null, h('th', { scope: 'row' }, kbd('Ctrl'), '+', kbd('K')), h('td', { text: 'Go to Search, from anywhere' }))));
  $('help-body').replaceChildren(
    h('h3', { text: 'Start here' }),
    h('ol', { class: 'steps' },
      h('li', null, 'Open ', strong('Search'), '. Type the first letter of each word of the line, for example ', kbd('gmsshn'), '.'),
      h('li', null, 'Pick a result. The whole shabad opens under ', strong('Current reading'), '.'),
      h('li', null, 'Press ', kbd('Enter'), ' or click a line to put it on screen. Press ', kbd('Esc'), ' to hide it.')),
    h('h3', { text: 'Keyboard' }),
    p('You can change every key in ', strong('Settings'), ', ', strong('Keyboard shortcuts'), '.'),
    keys,
    h('h3', { text: 'Phone remote and voice search' }),
    p('Open ', strong('Phone remote'), ', turn it on and scan the code with a phone on the same Wi-Fi. The phone can move lines, show and hide, open Banis and lists, and search by speaking in Punjabi.'),
    h('h3', { text: 'Programme lists' }),
    p('Ready lists for Anand Karaj, Antim Ardaas and Nitnem are under ', strong('Programme lists'), '. Make your own for any programme: add shabads, Banis and messages in order, then press Next in list as it goes.'),
    h('h3', { text: 'Without the internet' }),
    p('After Gurbani is saved on this computer, everything works offline. Only today\'s Hukamnama needs the internet.'),
    h('h3', { text: 'For people using a screen reader or a keyboard only' }),
    p('Every part of the app works with the keyboard. When a line goes on screen, a short message says which line it is and reads its translation. Use ', strong('Settings'), ' for high contrast colours and bigger text, and turn off shortcuts if they get in the way of your screen reader.'),
    h('h3', { text: 'Search types' }),
    p(strong('First letters'), ' need only the first letter of every word. Use ', kbd('*'), ' for a letter you are unsure of. ', strong('Whole words'), ' search the Gurmukhi text. ', strong('English'), ' searches the translations.'));
}
