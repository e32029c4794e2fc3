// What the browser tests share: the LAN test host (a peer with a scratch profile serving the page
// on 127.0.0.1), the system's Chromium driven by playwright-core, the protocol spoken directly
// to read the serving profile back, and bundles built for the cases.
//
// Environment (set by tests/browser/CMakeLists.txt):
//   MIRAVET_LAN_TEST_HOST   the lan_test_host program
//   MIRAVET_NODE_MODULES    the folder holding the pinned playwright-core
//   MIRAVET_CHROMIUM        the Chromium program
//   MIRAVET_SCREENS         where screenshots go
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const require = createRequire(path.resolve(process.env.MIRAVET_NODE_MODULES || '.', 'x.js'));
export const { chromium } = require('playwright-core');

// The browser and the peer agree on the zone, since the page writes local times without one.
export const ZONE = 'Asia/Shanghai';
// A fixed "now" for the page, years after the peer's own clock, so nothing the peer's upkeep
// does with real time touches the cases' tasks.
export const NOW = new Date('2030-06-15T10:30:00+08:00');

export async function launchBrowser(extraArgs = []) {
  // Containers often have a small /dev/shm; the browser then keeps its shared memory in /tmp.
  const args = ['--no-proxy-server', '--disable-dev-shm-usage', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.MIRAVET_CHROMIUM || 'chromium', headless: true, args });
}

// How long a case waits for a state it needs (a page loaded, a notice shown, a reply come) before
// it fails: the tests' wait for a state (kStateWait in tests/common/test_time_scale.h), scaled the
// same way. Such a wait ends as soon as the state holds; a busy machine (a build and other tests
// beside this one) is slow, and one round trip to the browser can take seconds there.
export const PATIENCE = 60000 * Math.max(1, Number.parseInt(process.env.MIRAVET_TEST_TIME_SCALE ?? '', 10) || 1);

// A page of its own context (its own local storage) on the peer, with the browser's clock at
// `time` and notifications granted and recorded in window.__notes.
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({
    timezoneId: ZONE,
    locale: 'zh-CN',
    viewport: options.viewport || { width: 1280, height: 860 },
    colorScheme: options.colorScheme || 'light',
    acceptDownloads: true,
  });
  context.setDefaultTimeout(PATIENCE);
  const page = await context.newPage();
  if (options.time !== null) await page.clock.install({ time: options.time || NOW });
  await page.addInitScript(() => {
    // Every notice shown, in order, and every text the status pill took.
    window.__notices = [];
    window.__pills = [];
    document.addEventListener('DOMContentLoaded', () => {
      if (!document.getElementById('notices')) return;
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) window.__notices.push(n.textContent);
      }).observe(document.getElementById('notices'), { childList: true });
      new MutationObserver((records) => {
        for (const r of records) if (r.type === 'childList') window.__pills.push(r.target.textContent);
      })
        .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
    });
    window.__notes = [];
    window.Notification = class {
      constructor(title, options) { window.__notes.push({ title, body: options && options.body }); }
      static get permission() { return 'granted'; }
      static requestPermission() { return Promise.resolve('granted'); }
    };
  });
  if (options.token) {
    await page.addInitScript(([key, token]) => { localStorage.setItem(key, token); }, [options.tokenKey || 'miravet_token', options.token]);
  }
  for (const script of options.initScripts || []) await page.addInitScript(script);
  // Requests the page started and that have not ended yet (see atRest).
  page.__inFlight = 0;
  page.on('request', () => { page.__inFlight += 1; });
  page.on('requestfinished', () => { page.__inFlight -= 1; });
  page.on('requestfailed', () => { page.__inFlight -= 1; });
  // Questions are answered yes unless a case sets page.declineDialogs.
  page.on('dialog', (dialog) => (page.declineDialogs ? dialog.dismiss() : dialog.accept()));
  if (options.load !== false) await page.goto(url + '/');
  return page;
}

// A notice holding `text`: its waitFor() returns once one was shown that no earlier wait for the
// same text took. It reads the record of notices shown rather than the corner, since a notice
// leaves the corner after a few seconds (or when three newer ones come) and a test held up on a
// busy machine would look too late.
export function notice(page, text) {
  const take = () => page.evaluate((t) => {
    const taken = (window.__noticesTaken ||= {});
    for (let k = taken[t] || 0; k < window.__notices.length; k += 1) {
      if (window.__notices[k].includes(t)) { taken[t] = k + 1; return true; }
    }
    return false;
  }, text);
  return {
    async waitFor() {
      try {
        await poll(take, (found) => found);
      } catch {
        throw new Error(`no notice "${text}" was shown; the notices shown: ${JSON.stringify(await noticesShown(page))}`);
      }
    },
  };
}
// The notices shown since the page loaded, all of them (also those gone from the corner).
export function noticesShown(page) {
  return page.evaluate(() => window.__notices.slice());
}

// Returns once the page is at rest: what it had queued has run (a message through a channel of
// its own comes after the work queued before it, and is not held by the page's stepped clock)
// and every request it started has ended, twice in a row, since an answer may start more work.
// The moment a check that something did not happen may look.
export async function atRest(page, timeout = PATIENCE) {
  const turn = () => page.evaluate(() => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  }));
  for (let round = 0; round < 2; ++round) {
    await turn();
    await poll(async () => page.__inFlight, (n) => n === 0, timeout);
  }
  await turn();
}

// Calls `read` until `check` accepts its answer and gives that answer.
export async function poll(read, check, timeout = PATIENCE) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (check(value)) return value;
    if (Date.now() > deadline) throw new Error('gave up waiting; last answer: ' + JSON.stringify(value));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// ---- the peer ----

export class LanHost {
  constructor(options = {}) {
    this.lines = [];
    this.waiters = [];
    this.dir = mkdtempSync(path.join(tmpdir(), 'miravet-browser-'));
    const args = options.taskController ? ['--task-controller'] : [];
    this.process = spawn(process.env.MIRAVET_LAN_TEST_HOST, args, {
      env: { ...process.env, TZ: ZONE, QT_QPA_PLATFORM: 'offscreen' },
      stdio: ['pipe', 'ignore', 'pipe'],
    });
    let buffer = '';
    this.process.stderr.setEncoding('utf8');
    this.process.stderr.on('data', (chunk) => {
      buffer += chunk;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        this.lines.push(buffer.slice(0, nl));
        buffer = buffer.slice(nl + 1);
        this.wake();
      }
    });
    this.next = 0;
  }
  wake() { for (const w of this.waiters.splice(0)) w(); }
  // The next line "[lan] PREFIX…" the host writes (earlier lines are passed over).
  async waitFor(prefix, timeout = PATIENCE) {
    const full = '[lan] ' + prefix;
    const deadline = Date.now() + timeout;
    for (;;) {
      while (this.next < this.lines.length) {
        const line = this.lines[this.next++];
        if (line.startsWith(full)) return line.slice(6);
      }
      if (Date.now() > deadline) throw new Error(`no line "${full}" from the LAN test host; it wrote:\n${this.lines.join('\n')}`);
      await new Promise((resolve) => { this.waiters.push(resolve); setTimeout(resolve, 200); });
    }
  }
  readUrl(line) {
    const m = /^url=(\S+) code=(\d*)$/.exec(line);
    this.url = m[1];
    this.code = m[2];
  }
  async start() { this.readUrl(await this.waitFor('url=')); await this.waitFor('folder='); return this; }
  async command(line, answer) { this.process.stdin.write(line + '\n'); return this.waitFor(answer); }
  async restart() { this.readUrl(await this.command('restart', 'url=')); }
  async stopServer() { await this.command('stop', 'stopped'); }
  async startServer() { this.readUrl(await this.command('start', 'url=')); }
  // Merges a bundle into the serving profile as a peer's would be.
  async merge(bundle) {
    const file = path.join(this.dir, `merge-${Date.now()}-${Math.random()}.json`);
    writeFileSync(file, JSON.stringify(bundle));
    const answer = await this.command('merge ' + file, 'merged ');
    if (answer.includes('FAILED')) throw new Error(answer);
    return answer;
  }
  // ---- the protocol, spoken directly ----
  async pairToken() {
    const r = await fetch(this.url + '/pair', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ code: this.code }) });
    const data = await r.json();
    if (!data.ok) throw new Error('pairing failed: ' + JSON.stringify(data));
    return data.token;
  }
  async bundle() {
    const token = await this.pairToken();
    const r = await fetch(this.url + '/bundle', { headers: { 'X-Lan-Token': token } });
    if (!r.ok) throw new Error('GET /bundle: ' + r.status);
    return r.json();
  }
  async task(uid) { return (await this.bundle()).tasks.find((t) => t.uid === uid); }
  async close() {
    this.process.stdin.end();
    await new Promise((resolve) => {
      const timer = setTimeout(() => { this.process.kill('SIGKILL'); resolve(); }, 10000);
      this.process.on('exit', () => { clearTimeout(timer); resolve(); });
      if (this.process.exitCode !== null) { clearTimeout(timer); resolve(); }
    });
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// ---- bundles ----

// A page time stamp (local in ZONE, to the millisecond) for a moment given with its offset.
export function local(text) {
  const d = new Date(text);
  const shifted = new Date(d.getTime() + 8 * 3600 * 1000);
  return shifted.toISOString().slice(0, 23);
}

let counter = 0;
export function task(fields = {}) {
  counter += 1;
  const end = fields.endTime || '2030-06-20T18:00:00.000';
  return {
    uid: `task-${counter}-${Math.random().toString(36).slice(2, 8)}`,
    status: 'running', description: '', timeSpent: 0, endTime: end, location: '', summary: `待办 ${counter}`,
    type: 'deadline', startTime: end, repeatType: 'norepeat', repeatPeriod: 1, repeatEndsTime: end, fromUid: null,
    subtasks: [], priority: 'normal', reminderEnabled: false, reminderTime: null, attachments: [], comments: [],
    tags: [], starred: false, createdAt: '2030-06-01T09:00:00.000', updatedAt: '2030-06-01T09:00:00.000',
    ...fields,
  };
}

export function step(fields = {}) {
  counter += 1;
  return {
    uid: `sub-${counter}`, title: `步骤 ${counter}`, done: false, description: '', startTime: null, endTime: null,
    reminderMinutes: null, priority: 'normal', tags: [], attachments: [], location: '', ...fields,
  };
}

export function bundleOf(tasks) {
  return { format: 'velkaro-mod', version: 2, exportedAt: '2026-01-01T00:00:00.000', deviceId: 'browser-test-peer', tasks };
}

export function screenshotPath(name) {
  const dir = process.env.MIRAVET_SCREENS || path.join(tmpdir(), 'miravet-screens');
  mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}
