// The LAN browser page against a serving profile with the task controller, read back over the
// protocol: edits, new tasks and deletions reaching the store, newer copies winning, saves that
// fail or meet an invalid token, the peer going away, browser reminders, export and import,
// the insecure-context paths, and the server's defences seen from a real browser.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import {
  LanHost, launchBrowser, openPage, notice, noticesShown, poll, task, step, bundleOf, local, NOW, atRest,
} from './harness.mjs';

const FAKE_NAME = 'miravet-lan.test';

let host;
let browser;
let token;

before(async () => {
  host = await new LanHost({ taskController: true }).start();
  browser = await launchBrowser([`--host-resolver-rules=MAP ${FAKE_NAME} 127.0.0.1`]);
  token = await host.pairToken();
});
after(async () => {
  await browser?.close();
  await host?.close();
});

const row = (page, text) => page.locator('#list .task', { has: page.locator('.title', { hasText: text }) });
const connected = (page) => page.locator('#status', { hasText: '已连接 · ' }).waitFor();
// The page's requests for the bundle from now on (only those of `method`, if one is given).
function watchBundle(page, method) {
  const requests = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/bundle' && (!method || r.method() === method)) requests.push(r);
  });
  return requests;
}
const watchPosts = (page) => watchBundle(page, 'POST');
// Waits until the page's last save is followed by its refresh and every one of those requests
// has been answered. The store shows the save before that refresh reaches the peer, and a test
// that restarts the peer next would have the refresh meet the new pairing instead.
async function saveAndRefreshAnswered(requests) {
  await poll(() => requests.map((r) => r.method()), (methods) => {
    const save = methods.lastIndexOf('POST');
    return save >= 0 && methods.indexOf('GET', save + 1) > save;
  });
  await Promise.all(requests.map((r) => r.response()));
}

describe('round trips', () => {
  const edit = task({ summary: '改我', subtasks: [step({ title: '第一步' }), step({ title: '第二步' })] });
  const doomed = task({ summary: '删我' });
  const contested = task({ summary: '两边都改' });
  const pending = task({ summary: '断线时打钩' });
  const twice = task({ summary: '两步都勾上', subtasks: [step({ title: '甲' }), step({ title: '乙' })] });
  // Last edited on a computer whose clock runs half a year ahead of this browser's.
  const ahead = task({ summary: '钟快的电脑改过', updatedAt: '2031-01-01T00:00:00.000+08:00' });
  let page;

  before(async () => {
    await host.merge(bundleOf([edit, doomed, contested, pending, twice, ahead]));
    page = await openPage(browser, host.url, { token });
    await connected(page);
  });
  after(async () => { await page.context().close(); });

  it('a step ticked, an edit, a new task and a deletion reach the serving store', async () => {
    await row(page, '改我').locator('.step input').first().click();
    await notice(page, '这一步已完成，已同步到手机：').waitFor();
    let stored = await host.task(edit.uid);
    assert.deepEqual(stored.subtasks.map((s) => s.done), [true, false]);
    assert.equal(stored.updatedAt.slice(0, 10), '2030-06-15');

    await row(page, '改我').locator('.title').click();
    await page.locator('#editTitle').fill('改好了');
    await page.locator('#editLocation').fill('宿舍');
    await page.locator('#editPriority').selectOption('urgent');
    await page.locator('#editStarred').check();
    await page.getByRole('button', { name: '保存修改' }).click();
    stored = await poll(() => host.task(edit.uid), (t) => t.summary === '改好了');
    assert.deepEqual([stored.location, stored.priority, stored.starred], ['宿舍', 'urgent', true]);
    assert.deepEqual(stored.subtasks.map((s) => [s.uid, s.done]), edit.subtasks.map((s, i) => [s.uid, i === 0]));

    await page.locator('#newTitle').fill('从浏览器加的');
    await page.locator('#newDate').fill('2030-07-01');
    await page.getByRole('button', { name: '添加', exact: true }).click();
    const added = await poll(async () => (await host.bundle()).tasks.find((t) => t.summary === '从浏览器加的'), Boolean);
    assert.equal(added.endTime, '2030-07-01T23:59:00.000');

    // Declined, nothing changes; confirmed, the upkeep purges the task and leaves its tombstone.
    const posts = watchPosts(page);
    page.declineDialogs = true;
    await row(page, '删我').getByRole('button', { name: '删除' }).click();
    assert.equal(await row(page, '删我').count(), 1);
    page.declineDialogs = false;
    assert.equal(posts.length, 0);
    await row(page, '删我').getByRole('button', { name: '删除' }).click();
    await notice(page, '已删除，已同步到手机：').waitFor();
    const after = await poll(() => host.bundle(), (b) => !b.tasks.some((t) => t.uid === doomed.uid));
    assert.ok(after.tombstones.some((t) => t.uid === doomed.uid), JSON.stringify(after.tombstones));
    assert.equal(await row(page, '删我').count(), 0);
  });

  it('a newer copy on the server beats the older copy of the page on save', async () => {
    // The page's time stands still until the save is back, so its 30-second refresh cannot fetch
    // the newer copy first (the file passes 30 s when the machine is busy).
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await host.merge(bundleOf([{ ...contested, summary: '手机上改过', updatedAt: '2031-01-01T00:00:00.000' }]));
    // The page still shows its own copy and ticks it (stamped now, which is older).
    await row(page, '两边都改').locator('input').first().click();
    await notice(page, '已打钩，已同步到手机：').waitFor();
    const stored = await host.task(contested.uid);
    assert.deepEqual([stored.summary, stored.status], ['手机上改过', 'running']);
    await row(page, '手机上改过').waitFor();
    await page.clock.resume();
  });

  it('ticking a copy last changed on a clock far ahead stamps it after that copy, so the tick wins', async () => {
    await row(page, '钟快的电脑改过').locator('input').first().click();
    await notice(page, '已打钩，已同步到手机：').waitFor();
    const stored = await host.task(ahead.uid);
    assert.deepEqual([stored.status, stored.updatedAt], ['completed', '2031-01-01T00:00:00.001+08:00']);
  });

  it('with the peer stopped a refresh retries twice, then fails; a failed save stays pending until paired again', async () => {
    await host.stopServer();
    // The page's time stands still, so its retries wait for the clock (and no 30-second refresh
    // comes between).
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.evaluate(() => { window.__pills.length = 0; });
    // Every request the page starts is counted as it starts: a retry begun too early shows at once,
    // not only once its failure (of real time) comes back.
    await page.evaluate(() => {
      const fetch = window.fetch;
      window.__fetches = 0;
      window.fetch = (...args) => { window.__fetches += 1; return fetch(...args); };
    });
    const tries = (n) => page.waitForFunction((k) => window.__pills.filter((p) => p === '正在重连…').length === k, n);
    await page.getByRole('button', { name: '刷新' }).click();
    await tries(1);
    const started = await page.evaluate(() => window.__fetches);
    assert.ok(started > 0);
    await page.clock.runFor(499);
    await atRest(page);
    assert.equal(await page.evaluate(() => window.__fetches), started);
    assert.deepEqual(await page.evaluate(() => window.__pills), ['同步中…', '正在重连…']);
    await page.clock.runFor(1);
    await tries(2);
    await page.clock.runFor(1000);
    await page.locator('#status', { hasText: '连接失败' }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__pills), ['同步中…', '正在重连…', '正在重连…', '连接失败']);
    await notice(page, '连不上这台设备（网络错误）').waitFor();
    await page.clock.resume();

    await row(page, '断线时打钩').locator('input').first().click();
    await notice(page, '同步失败：连不上这台设备（网络错误）').waitFor();
    // The page keeps the change drawn: the task left the open tab.
    assert.equal(await row(page, '断线时打钩').count(), 0);

    // Back with a new pairing code: the old token meets 401 and the save waits for the pairing.
    await host.startServer();
    await page.getByRole('button', { name: '刷新' }).click();
    await page.locator('#pairError', { hasText: '配对已失效，请重新输入配对码' }).waitFor();
    await notice(page, '重新配对后会继续刚才的保存操作').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('miravet_token')), null);
    assert.equal((await host.task(pending.uid)).status, 'running');
    const traffic = watchBundle(page);
    await page.locator('#pairCode').fill(host.code);
    await page.locator('#pairCode').press('Enter');
    await poll(() => host.task(pending.uid), (t) => t.status === 'completed');
    await saveAndRefreshAnswered(traffic);
  });

  it('two saves while the token is invalid: the pairing sheet says so, and after pairing the last save runs once', async () => {
    await host.restart();
    const posts = watchPosts(page);
    const traffic = watchBundle(page);
    // Two ticks in a row, before the first answer is back.
    await page.evaluate(() => {
      const boxes = () => [...document.querySelectorAll('#list .task')]
        .find((t) => t.querySelector('.title').textContent === '两步都勾上').querySelectorAll('.step input');
      boxes()[0].click();
      boxes()[1].click();
    });
    await page.locator('#pairSheet').waitFor();
    await notice(page, '重新配对后会继续刚才的保存操作').waitFor();
    assert.equal(posts.length, 0);
    await page.locator('#pairCode').fill(host.code);
    await page.getByRole('button', { name: '连接' }).click();
    await poll(() => host.task(twice.uid), (t) => t.subtasks.every((s) => s.done));
    await saveAndRefreshAnswered(traffic);
    await connected(page);
    await atRest(page);
    assert.equal(posts.length, 1);
  });

  it('going offline and back online is told, and coming back refreshes', async () => {
    await page.context().setOffline(true);
    await page.locator('#status', { hasText: '已离线' }).waitFor();
    await notice(page, '当前没有网络连接').waitFor();
    await page.context().setOffline(false);
    await notice(page, '网络已恢复，正在同步…').waitFor();
    await connected(page);
  });

  it('exports the bundle as miravet-YYYYMMDD-HHMM.json in two-space JSON', async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: '导出备份' }).click()]);
    const at = await page.evaluate(() => new Date().getMinutes());
    assert.equal(download.suggestedFilename(), `miravet-20300615-10${String(at).padStart(2, '0')}.json`);
    const chunks = [];
    for await (const c of await download.createReadStream()) chunks.push(c);
    const text = Buffer.concat(chunks).toString('utf8');
    const data = JSON.parse(text);
    assert.equal(text, JSON.stringify(data, null, 2));
    assert.equal(data.format, 'velkaro-mod');
    assert.equal(data.tasks.length, (await host.bundle()).tasks.length);
  });

  it('checks the chosen file, asks, posts it unchanged, and can take the same file again', async () => {
    const choose = (name, text) => page.locator('#importFile').setInputFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
    await choose('list.json', '[{"tasks": []}]');
    await notice(page, '这个文件里没有待办数据').waitFor();
    await choose('broken.json', '{"tasks": [');
    await notice(page, '不是合法的 JSON').waitFor();
    const other = JSON.stringify({ format: 'another-app', version: 1, tasks: [] });
    await choose('other.json', other);
    await notice(page, '导入失败：数据格式不对，不是 Miravet 的备份').waitFor();
    await choose('other.json', other);
    await page.waitForFunction(() => window.__notices.filter((t) => t.startsWith('导入失败')).length === 2);

    const imported = task({ summary: '从备份来的' });
    const posts = watchPosts(page);
    page.declineDialogs = true;
    // The question comes once the page has read the file: declined only then.
    const asked = page.waitForEvent('dialog');
    await choose('backup.json', JSON.stringify(bundleOf([imported])));
    await asked;
    await atRest(page);
    assert.equal(posts.length, 0);
    page.declineDialogs = false;
    await choose('backup.json', JSON.stringify(bundleOf([imported])));
    await notice(page, '合并完成：').waitFor();
    // The merge declined first sent nothing: the one post is the accepted merge's.
    assert.equal(posts.length, 1);
    assert.equal(posts[0].postData(), JSON.stringify(bundleOf([imported])));
    assert.ok(await host.task(imported.uid));
    await row(page, '从备份来的').waitFor();
  });
});

describe('browser reminders', () => {
  it('a reminder 25 days ahead is set once the clock and a refresh bring it within range, and never twice', async () => {
    const inAnHour = new Date(NOW.getTime() + 3600e3);
    const far = new Date(NOW.getTime() + 25 * 86400e3);
    const exam = task({
      summary: '明天考试', endTime: '2030-06-16T09:00:00.000',
      subtasks: [step({ title: '整理书包', startTime: local(new Date(inAnHour.getTime() + 30 * 60e3)) })],
    });
    const essay = task({ summary: '交论文', endTime: '2030-07-20T18:00:00.000', reminderEnabled: true, reminderTime: local(far) });
    const host2 = await new LanHost().start();
    try {
      // Enough plain tasks that the list is drawn in batches: every row arrives.
      const plain = Array.from({ length: 150 }, (_, i) => task({ summary: `普通 ${i}`, endTime: '2030-08-01T18:00:00.000' }));
      await host2.merge(bundleOf([exam, essay, ...plain]));
      const page = await openPage(browser, host2.url, { token: await host2.pairToken() });
      await connected(page);
      await page.waitForFunction(() => document.querySelectorAll('#list .task').length === 152);
      assert.equal(await page.locator('#list .task .title').last().textContent(), '普通 149');
      await page.getByRole('button', { name: '开启电脑提醒' }).click();
      await notice(page, '已安排 1 条电脑提醒').waitFor();
      assert.deepEqual(await noticesShown(page), ['电脑提醒已开启', '已安排 1 条电脑提醒']);
      await page.getByRole('button', { name: '刷新' }).click();
      await connected(page);

      await page.clock.fastForward(3600e3 + 1000);
      await page.waitForFunction(() => window.__notes.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__notes), [{ title: 'Miravet 提醒', body: '整理书包 · 明天考试' }]);

      await page.clock.setSystemTime(new Date(NOW.getTime() + 2 * 86400e3));
      await page.getByRole('button', { name: '刷新' }).click();
      await notice(page, '已安排 1 条电脑提醒').waitFor();
      await page.getByRole('button', { name: '刷新' }).click();
      await page.clock.runFor(100);
      await connected(page);
      const shown = await noticesShown(page);
      assert.deepEqual(shown, ['电脑提醒已开启', '已安排 1 条电脑提醒', '⏰ 整理书包 · 明天考试', '已安排 1 条电脑提醒']);

      await page.clock.fastForward(23 * 86400e3 + 1000);
      await page.waitForFunction(() => window.__notes.length === 2);
      assert.deepEqual((await page.evaluate(() => window.__notes))[1], { title: 'Miravet 提醒', body: '交论文' });
      await page.context().close();
    } finally {
      await host2.close();
    }
  });
});

describe('an insecure context (plain http on a LAN address)', () => {
  it('falls back to its own ids and reports refused notifications', async () => {
    const page = await openPage(browser, host.url, {
      token: await host.pairToken(),
      initScripts: [() => {
        delete Crypto.prototype.randomUUID;
        window.Notification.requestPermission = () => Promise.resolve('denied');
      }],
    });
    await connected(page);
    await page.getByRole('button', { name: '开启电脑提醒' }).click();
    await notice(page, '未获得提醒权限').waitFor();
    await page.evaluate(() => { delete window.Notification; });
    await page.getByRole('button', { name: '开启电脑提醒' }).click();
    await notice(page, '当前浏览器不支持电脑提醒').waitFor();

    await page.locator('#newTitle').fill('没有安全上下文');
    await page.locator('#newTitle').press('Enter');
    const added = await poll(async () => (await host.bundle()).tasks.find((t) => t.summary === '没有安全上下文'), Boolean);
    assert.match(added.uid, /^r[0-9a-z]{6,}$/);
    await row(page, '没有安全上下文').locator('.title').click();
    await page.getByRole('button', { name: '添加步骤' }).click();
    await page.keyboard.type('一步');
    await page.getByRole('button', { name: '保存修改' }).click();
    const stepped = await poll(() => host.task(added.uid), (t) => t.subtasks.length === 1);
    assert.match(stepped.subtasks[0].uid, /^sub-r[0-9a-z]{6,}$/);
    await page.context().close();
  });
});

describe('the server\'s defences in a real browser', () => {
  it('a page from another loopback port gets neither a token nor the bundle; under a made-up name the page gets 403', async () => {
    const evil = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>elsewhere</title>');
    });
    await new Promise((resolve) => evil.listen(0, '127.0.0.1', resolve));
    try {
      const page = await openPage(browser, `http://127.0.0.1:${evil.address().port}`, { time: null });
      const seen = await page.evaluate(async ([target, code, known]) => {
        const out = {};
        const attempt = async (name, run) => { try { out[name] = await run(); } catch (e) { out[name] = 'blocked'; } };
        await attempt('pair', async () => (await fetch(target + '/pair', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ code }),
        })).text());
        // Sent without a preflight (plain text), answered, and still unreadable here.
        await attempt('simplePair', async () => (await fetch(target + '/pair', { method: 'POST', body: JSON.stringify({ code }) })).text());
        await attempt('bundle', async () => (await fetch(target + '/bundle', { headers: { 'X-Lan-Token': known } })).text());
        await attempt('opaque', async () => { const r = await fetch(target + '/bundle', { mode: 'no-cors' }); return r.type + ':' + (await r.text()).length; });
        return out;
      }, [host.url, host.code, await host.pairToken()]);
      assert.deepEqual(seen, { pair: 'blocked', simplePair: 'blocked', bundle: 'blocked', opaque: 'opaque:0' });

      // A name that resolves to the peer (as a rebinding page's would) is refused.
      const response = await page.goto(`http://${FAKE_NAME}:${new URL(host.url).port}/`);
      assert.equal(response.status(), 403);
      assert.equal(await page.locator('body').textContent(), '仅限局域网访问');
      await page.context().close();
    } finally {
      evil.close();
    }
  });
});
