// How quickly the LAN browser page draws 2,000 tasks and answers a keystroke in its search field,
// in the system's headless Chromium. Goal: under 100 ms each.
//
//   node bench/lan_page/lan_page_bench.mjs [tasks] [rounds]
//
// The page is the program's own (app/mod/sync/lan_page.html), served with a bundle of the given
// number of tasks (a third with four steps, tags and descriptions) by a small server of this
// script on 127.0.0.1, so no build is needed; playwright-core comes from the browser tests'
// modules (<build>/tests/browser/node_modules, installed when missing, or MIRAVET_NODE_MODULES).
//
// Figures, each the median of the rounds (a fresh page per round):
//   first draw   from the bundle's text in hand (the reply read) to the first frame after the
//                list is drawn: parsing, drawing, style, layout and paint
//   reading      from the reply's head to its whole body read (the transfer, not the page's work)
//   page ready   from the start of navigation to that frame
//   keystroke    from a key going down in the search field to the first frame after the list is
//                drawn again: typing a character that narrows the list, and deleting it again
//                (all tasks drawn anew)
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const count = Number(process.argv[2] || 2000);
const rounds = Number(process.argv[3] || 7);

let modules = process.env.MIRAVET_NODE_MODULES;
if (!modules) {
  const dest = path.join(root, 'build/tests/browser');
  execFileSync(path.join(root, 'tests/browser/setup_modules.sh'), [dest], { stdio: 'inherit' });
  modules = path.join(dest, 'node_modules');
}
const { chromium } = createRequire(path.resolve(modules, 'x.js'))('playwright-core');

const page = readFileSync(path.join(root, 'app/mod/sync/lan_page.html'));
const pad = (n) => String(n).padStart(2, '0');
const stampOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:00.000`;
const words = ['复习', '实验报告', '小组讨论', '交作业', '买牛奶', '跑步', '读书笔记', '整理房间', 'Physics lab', 'Essay draft'];
const tasks = [];
const base = Date.now();
for (let i = 0; i < count; i++) {
  const end = new Date(base + (i - count / 4) * 3 * 3600e3);
  const steps = i % 3 === 0 ? [0, 1, 2, 3].map((k) => ({
    uid: `sub-${i}-${k}`, title: `第 ${k + 1} 步`, done: k === 0, description: '',
    startTime: k < 2 ? stampOf(new Date(end.getTime() - (4 - k) * 3600e3)) : null,
    endTime: k === 1 ? stampOf(new Date(end.getTime() - 2 * 3600e3)) : null,
    reminderMinutes: k === 0 ? 15 : null, priority: 'normal', tags: [], attachments: [], location: '',
  })) : [];
  tasks.push({
    uid: `bench-${i}`, status: i % 10 === 9 ? 'completed' : 'running', summary: `${words[i % words.length]} ${i}`,
    description: i % 2 ? `第 ${i} 条的说明 notes ${i}` : '', endTime: stampOf(end), startTime: stampOf(end),
    location: i % 5 === 0 ? '图书馆' : '', type: 'deadline', repeatType: 'norepeat', repeatPeriod: 1,
    repeatEndsTime: stampOf(end), fromUid: null, subtasks: steps, priority: ['low', 'normal', 'high', 'urgent'][i % 4],
    reminderEnabled: i % 7 === 0, reminderTime: i % 7 === 0 ? stampOf(new Date(end.getTime() - 3600e3)) : null,
    attachments: [], comments: [], tags: i % 4 === 0 ? ['课程', '考试'] : [], starred: i % 11 === 0, timeSpent: 0,
    createdAt: stampOf(new Date(base)), updatedAt: stampOf(new Date(base)),
  });
}
const bundle = JSON.stringify({ format: 'velkaro-mod', version: 2, exportedAt: stampOf(new Date()), deviceId: 'bench', tasks, settings: { reminderLeadMinutes: 30 } });

const server = http.createServer((req, res) => {
  if (req.url === '/bundle') {
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(bundle);
  } else if (req.url === '/' || req.url === '/index.html') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(page);
  } else {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

const args = ['--no-proxy-server', '--disable-dev-shm-usage'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.MIRAVET_CHROMIUM || 'chromium', headless: true, args });

// In the page: when the bundle's reply arrived, and the first frame after the list holds rows.
const probe = () => {
  localStorage.setItem('miravet_token', 'bench');
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => {
    const c = new MessageChannel();
    c.port1.onmessage = () => resolve(performance.now());
    c.port2.postMessage(0);
  }));
  window.__frame = frame;
  const realFetch = window.fetch;
  const realText = Response.prototype.text;
  window.fetch = async (...a) => {
    const r = await realFetch(...a);
    if (String(a[0]).includes('/bundle') && window.__arrived === undefined) {
      window.__arrived = performance.now();
      r.text = async function () {
        const text = await realText.call(this);
        window.__read = performance.now();
        return text;
      };
    }
    return r;
  };
  window.__drawn = new Promise((resolve) => {
    document.addEventListener('DOMContentLoaded', () => {
      new MutationObserver((_, o) => {
        if (document.querySelector('#list .task')) { o.disconnect(); frame().then(resolve); }
      }).observe(document.getElementById('list'), { childList: true });
    });
  });
};

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const first = [];
const reading = [];
const ready = [];
const narrow = [];
const widen = [];
for (let r = 0; r < rounds; r++) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const p = await context.newPage();
  await p.addInitScript(probe);
  await p.goto(url);
  const [drawnAt, arrivedAt, readAt] = await p.evaluate(async () => [await window.__drawn, window.__arrived, window.__read]);
  first.push(drawnAt - readAt);
  reading.push(readAt - arrivedAt);
  ready.push(drawnAt);
  await p.locator('#search').focus();
  // A key goes down in the field; the time runs until the frame after the redraw.
  const key = async (name) => {
    await p.evaluate(() => {
      window.__key = new Promise((resolve) => {
        const field = document.getElementById('search');
        field.addEventListener('keydown', () => {
          const t0 = performance.now();
          field.addEventListener('input', () => window.__frame().then((t1) => resolve(t1 - t0)), { once: true });
        }, { once: true });
      });
    });
    await p.keyboard.press(name);
    return p.evaluate(() => window.__key);
  };
  narrow.push(await key('7'));
  widen.push(await key('Backspace'));
  await context.close();
}
await browser.close();
server.close();

const shown = (xs) => `${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;
console.log(`LAN browser page, ${count} tasks, ${rounds} rounds, medians:`);
console.log(`  first draw (bundle text in hand -> frame after the list): ${shown(first)}`);
console.log(`  reading the reply's body (${(bundle.length / 1048576).toFixed(1)} MiB):                ${shown(reading)}`);
console.log(`  page ready (navigation -> that frame):                     ${shown(ready)}`);
console.log(`  keystroke narrowing the list ("7"):                        ${shown(narrow)}`);
console.log(`  keystroke widening it again (Backspace, all drawn anew):   ${shown(widen)}`);
