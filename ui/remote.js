// The phone remote view: turning it on, its link, QR code and PIN.
import { $, builds, call, fill, h, invoke, settings, toast } from './page.js';
import { checkbox, redrawAfterSave } from './forms.js';

export async function buildRemote() {
  const build = ++builds.remote;
  const info = await invoke('remote_info').catch(() => null);
  if (build !== builds.remote) return;
  const redraw = redrawAfterSave(buildRemote);
  const tick = (label, key) => checkbox(label, () => settings[key], (v) => { settings[key] = v; }, redraw);
  fill($('remote-body'),
    h('p', { class: 'hint', text: 'Control the screen from a phone: next and previous line, show and hide, open Banis and lists, show messages, and search by speaking in Punjabi.' }),
    h('div', { class: 'checks' },
      tick('Turn on the phone remote', 'remote_on'),
      tick('Let other devices on this network connect (needed for phones). Restart the app after changing.', 'lan')),
    info && settings.remote_on ? h('div', { class: 'remote-box' },
      // The core's QR picture goes in as an image, never as markup of the page.
      h('div', { class: 'qr', role: 'img', 'aria-label': 'QR code that opens the remote with the PIN filled in' },
        typeof info.qr === 'string' ? h('img', { src: 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(info.qr), alt: '' }) : null),
      h('div', null,
        h('p', { text: 'Scan the code with the phone camera, or open this link on the phone:' }),
        h('div', { class: 'urlbox' }, h('code', { text: info.url })),
        h('p', null, 'PIN: ', h('b', { class: 'pin', text: String(info.pin).split('').join(' ') })),
        h('div', { class: 'row' }, h('button', { type: 'button', text: 'Make a new PIN', onclick: newPin })),
        info.lan ? null : h('p', { class: 'status bad', text: 'Phones cannot connect yet. Tick "Let other devices on this network connect" above, then restart the app.' }))) : null,
    h('h3', { text: 'Voice search' }),
    h('p', { class: 'hint', text: 'On the phone remote, open Search and press Speak. Say the start of the line in Punjabi. It works in Chrome on Android. If the Speak button does not show, use the microphone on the phone keyboard instead.' }),
    h('h3', { text: 'Safety' }),
    h('p', { class: 'hint', text: 'Only someone with the PIN can use the remote. After 8 wrong PINs it locks for a minute. Turn the remote off when you do not need it.' }));
}

async function newPin() {
  let pin;
  try {
    pin = await call('remote_new_pin');
  } catch {
    return;
  }
  // The core holds the new PIN already; the page's copy must too, or its next whole save would undo it.
  settings.remote_pin = pin;
  buildRemote();
  toast('New PIN made. Phones using the old one must scan again.');
}
