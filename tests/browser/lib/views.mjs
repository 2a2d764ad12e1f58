// Helpers of the main window's set-up views: opening a view, waiting for a toast, picking
// files and a small picture made at test time.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { until } from '../../lib/until.mjs';

export async function showView(page, name) {
  await page.click(`#nav button[data-view="${name}"]`);
  await page.waitForSelector(`#view-${name}:not([hidden])`);
}

export const waitToast = (page, text) => until(`the toast ${JSON.stringify(text)}`, () => page.textContent('#toast'), text);

// How many times the page has called the command `name`.
export const callsOf = async (win, name) => (await win.names()).filter((n) => n === name).length;
export const saveCount = (win) => callsOf(win, 'save_settings');

// A 16 × 9 PNG of one colour, written to a fresh temporary folder; gives its path.
export function tinyPng(name = 'hall.png') {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const [w, hgt] = [16, 9];
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(hgt, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(w * 3, 0x33)]);
  const pixels = zlib.deflateSync(Buffer.concat(Array(hgt).fill(row)));
  const png = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirevalt-picture-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, png);
  return { file, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// Presses `selector`, answers the file dialog it opens with `file`.
export async function chooseFile(page, selector, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(selector)]);
  await chooser.setFiles(file);
}
