// The LAN browser page as a person sees it: the list, its tabs and search, the step lines, the
// editor, adding a task, the stored token, texts from the bundle shown as text, and the
// screenshots. One browser for the file; the peer is the LAN test host with a scratch profile.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  LanHost, launchBrowser, openPage, notice, poll, task, step, bundleOf, screenshotPath, atRest,
} from './harness.mjs';

const milk = task({ summary: '下课去超市', description: 'buy milk after class', endTime: '2030-06-16T18:00:00.000' });
const gone = task({ summary: '已删除的任务', status: 'deleted', starred: true, priority: 'urgent' });
const yesterday = task({ summary: '交物理作业', status: 'completed', endTime: '2030-06-14T18:00:00.000' });
const meeting = task({
  summary: '小组讨论', endTime: '2030-06-15T20:00:00.000', priority: 'high', location: '图书馆 3 楼', tags: ['课程', '小组'],
  subtasks: [
    step({ title: '讨论提纲', startTime: '2030-06-15T10:00:00.000', endTime: '2030-06-15T11:00:00.000' }),
    step({ title: '整理纪要', startTime: '2030-06-15T16:00:00.000', reminderMinutes: 15 }),
    step({ title: '带上电脑' }),
    step({ title: '订好房间', done: true, startTime: '2030-06-15T08:00:00.000' }),
  ],
});
const leads = task({
  summary: '复习计划', endTime: '2030-06-25T18:00:00.000', starred: true,
  subtasks: [90, 120, 2880, 0].map((m, i) => step({ title: `第 ${i + 1} 章`, startTime: `2030-06-2${i}T20:00:00.000`, reminderMinutes: m })),
});
const hostile = task({
  summary: '<img src=x onerror="window.__pwned=1">', description: '<b>不是粗体</b>',
  tags: ['<script>window.__pwned=2</script>'], subtasks: [step({ title: '<img src=y onerror="window.__pwned=3">' })],
});
const every3 = task({ summary: '每三天浇花', repeatType: 'days', repeatPeriod: 3, repeatEndsTime: '2031-01-01T00:00:00.000' });
const weekly = task({ summary: '周会', endTime: '2030-06-19T18:00:00.000' });
const all = [milk, gone, yesterday, meeting, leads, hostile, every3, weekly];

let host;
let browser;
let token;

before(async () => {
  host = await new LanHost().start();
  await host.merge(bundleOf(all));
  browser = await launchBrowser();
  token = await host.pairToken();
});
after(async () => {
  await browser?.close();
  await host?.close();
});

const rows = (page) => page.locator('#list .task');
const row = (page, text) => page.locator('#list .task', { has: page.locator('.title', { hasText: text }) });
const tab = (page, name) => page.locator('.tabs [role=tab]', { hasText: name });

describe('the stored token', () => {
  it('a token only under the old key refreshes without the pairing sheet and is kept under the new key only', async () => {
    const page = await openPage(browser, host.url, { token, tokenKey: 'pellumir_token' });
    await page.locator('#status', { hasText: '已连接 · ' }).waitFor();
    assert.equal(await page.locator('#pairSheet').isHidden(), true);
    const stored = await page.evaluate(() => Object.keys(localStorage).sort());
    assert.deepEqual(stored, ['miravet_token']);
    assert.equal(await page.evaluate(() => localStorage.getItem('miravet_token')), token);
    await page.context().close();
  });

  it('without a token the pairing sheet opens, a wrong code is named, and the right one connects', async () => {
    const page = await openPage(browser, host.url);
    await page.locator('#pairSheet').waitFor();
    assert.equal(await page.locator('#status').textContent(), '未连接');
    await page.locator('#pairCode').fill('000000');
    await page.locator('#pairCode').press('Enter');
    await page.locator('#pairError', { hasText: '配对码不对' }).waitFor();
    await page.locator('#pairCode').fill(host.code);
    await page.getByRole('button', { name: '连接' }).click();
    await page.locator('#status', { hasText: `已连接 · ${all.length}` }).waitFor();
    assert.equal(await page.locator('#pairSheet').isHidden(), true);
    assert.match(await page.evaluate(() => localStorage.getItem('miravet_token')), /^[0-9a-f]{16}$/);
    await page.context().close();
  });
});

describe('the first drawing', () => {
  it('while the bundle is on its way a made-up row is drawn unseen and away from the list, and the list takes it away', async () => {
    const page = await openPage(browser, host.url, { token, load: false });
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/bundle', async (route) => { await held; await route.continue(); });
    await page.goto(host.url + '/');
    await page.locator('.warm .task').waitFor({ state: 'attached' });
    assert.equal(await page.locator('.warm').getAttribute('aria-hidden'), 'true');
    assert.equal(await page.locator('.warm .task').isVisible(), false);
    assert.equal(await page.locator('#list .task').count(), 0);
    release();
    await page.locator('#status', { hasText: `已连接 · ${all.length}` }).waitFor();
    assert.equal(await page.locator('.warm').count(), 0);
    assert.equal(await rows(page).count(), 6);
    await page.context().close();
  });
});

describe('the list and the editor', () => {
  let page;
  const requested = [];
  before(async () => {
    page = await openPage(browser, host.url, { token, load: false });
    page.on('request', (r) => requested.push(r.url()));
    await page.goto(host.url + '/');
    await page.locator('#status', { hasText: '已连接 · ' }).waitFor();
  });
  after(async () => { await page.context().close(); });

  it('is the program\'s one page, served whole, asking nothing of another host', async () => {
    const file = readFileSync(new URL('../../app/mod/sync/lan_page.html', import.meta.url));
    for (const at of ['/', '/index.html']) {
      const reply = await fetch(host.url + at);
      assert.equal(reply.headers.get('content-type'), 'text/html; charset=utf-8');
      assert.ok(Buffer.from(await reply.arrayBuffer()).equals(file), at);
    }
    const text = file.toString('utf8');
    assert.doesNotMatch(text, /\b(src|href)\s*=\s*["']|url\(|@import|https?:\/\/|innerHTML|outerHTML|insertAdjacentHTML|document\.write/);
    assert.ok(requested.every((u) => u.startsWith(host.url + '/')), requested.join('\n'));
    assert.equal(await page.title(), 'Miravet · 局域网同步');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
  });

  it('counts open and completed tasks and lists open ones by end time', async () => {
    assert.equal(await page.locator('#countOpen').textContent(), '6');
    assert.equal(await page.locator('#countDone').textContent(), '1');
    const titles = await rows(page).locator('.title').allTextContents();
    assert.deepEqual(titles.slice(0, 2), ['小组讨论', '下课去超市']);
  });

  it('a search in capitals finds lower-case letters of a description', async () => {
    await page.locator('#search').fill('MILK');
    assert.deepEqual(await rows(page).locator('.title').allTextContents(), ['下课去超市']);
    assert.equal(await page.locator('#countOpen').textContent(), '1');
    await page.locator('#search').fill('没有这个');
    assert.equal(await page.locator('#list .empty').textContent(), '🎉这里还没有任务');
    await page.locator('#search').fill('');
  });

  it('a deleted task is listed under no tab', async () => {
    for (const name of ['待我处理', '优先处理', '我已处理', '星标']) {
      await tab(page, name).click();
      assert.equal(await row(page, '已删除的任务').count(), 0, name);
    }
    // The starred tab does show the other starred task, the priority tab the high one.
    await tab(page, '星标').click();
    assert.deepEqual(await rows(page).locator('.title').allTextContents(), ['复习计划']);
    await tab(page, '优先处理').click();
    assert.deepEqual(await rows(page).locator('.title').allTextContents(), ['小组讨论']);
  });

  it('a task completed yesterday is under the done tab, "已完成 " and not coloured', async () => {
    await tab(page, '我已处理').click();
    const done = row(page, '交物理作业');
    const end = done.locator('.meta span').first();
    assert.equal(await end.textContent(), '已完成 2030-06-14 18:00');
    assert.equal((await end.getAttribute('class')) || '', '');
    assert.equal(await done.locator('input[type=checkbox]').first().isChecked(), true);
    await tab(page, '待我处理').click();
  });

  it('a task row shows its meta line; a step 10:00-11:00 seen at 10:30 is ongoing and its reminder past', async () => {
    const r = row(page, '小组讨论');
    const meta = await r.locator('.meta span').allTextContents();
    assert.deepEqual(meta, ['截止 2030-06-15 20:00', '📍图书馆 3 楼', '高', '子待办 1/4', '⏰ 15:45 整理纪要', '课程', '小组']);
    assert.equal(await r.locator('.meta span', { hasText: '截止' }).getAttribute('class'), 'today');
    const lines = r.locator('.step');
    // Steps without a time first, then by their anchor.
    assert.deepEqual(await lines.locator('.st').allTextContents(), ['带上电脑', '订好房间', '讨论提纲', '整理纪要']);
    const ongoing = lines.nth(2);
    assert.equal(await ongoing.locator('.tl').textContent(), '10:00-11:00');
    assert.equal(await ongoing.locator('.rm').textContent(), '⏰ 09:30 已提醒过');
    assert.equal(await ongoing.locator('.flag').textContent(), '进行中');
    assert.match(await ongoing.getAttribute('class'), /ongoing/);
    assert.equal(await lines.nth(3).locator('.rm').textContent(), '⏰ 会在 15:45 提醒');
    assert.equal(await lines.nth(1).locator('.rm').count(), 0, 'a done step has no reminder');
    // Another day: month and day without padding in front of the time.
    assert.equal(await row(page, '复习计划').locator('.step .tl').first().textContent(), '6-20 20:00');
  });

  it('titles, tags and step titles that look like markup are shown as text and run nothing', async () => {
    const r = row(page, '<img src=x');
    assert.equal(await r.locator('.title').textContent(), hostile.summary);
    assert.equal(await r.locator('.chip').textContent(), hostile.tags[0]);
    assert.equal(await r.locator('.desc').textContent(), '<b>不是粗体</b>');
    assert.equal(await r.locator('.step .st').textContent(), hostile.subtasks[0].title);
    assert.equal(await page.locator('#list img, #list script, #list b').count(), 0);
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // The editor's fields take the same texts as values.
    await r.locator('.title').click();
    assert.equal(await page.locator('#editTitle').inputValue(), hostile.summary);
    assert.equal(await page.locator('#editTags').inputValue(), hostile.tags[0]);
    assert.equal(await page.locator('#stepRows img').count(), 0);
    await page.getByRole('button', { name: '取消' }).click();
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  it('names the leads of 90, 120, 2880 and 0 minutes, and a row\'s hint follows its fields in place', async () => {
    await row(page, '复习计划').locator('.title').click();
    assert.equal(await page.locator('#editHead').textContent(), '编辑待办 · 未设提醒');
    const hints = await page.locator('#stepRows .steprow .hint').allTextContents();
    assert.deepEqual(hints, [
      '时间 6-20 20:00（一个时刻） · 提前 90 分钟 → 2030-06-20 18:30 提醒',
      '时间 6-21 20:00（一个时刻） · 提前 2 小时 → 2030-06-21 18:00 提醒',
      '时间 6-22 20:00（一个时刻） · 提前 2 天 → 2030-06-20 20:00 提醒',
      '时间 6-23 20:00（一个时刻） · 准时 → 2030-06-23 20:00 提醒',
    ]);
    const first = page.locator('#stepRows .steprow').first();
    const title = first.locator('[data-f=title]');
    await title.fill('第一章 重读');
    await first.locator('[data-f=end]').fill('2030-06-20T22:00');
    await first.locator('[data-f=lead]').fill('');
    assert.equal(await first.locator('.hint').textContent(), '时间 6-20 20:00-22:00（一段时间） · 提前 30 分钟 → 2030-06-20 19:30 提醒');
    assert.equal(await first.locator('[data-f=lead]').getAttribute('placeholder'), '默认 30');
    // The same input element: the row was updated, not drawn again.
    assert.equal(await title.evaluate((e) => e === document.querySelector('#stepRows [data-f=title]')), true);
    await first.locator('[data-f=done]').check();
    assert.equal(await first.locator('.hint').textContent(), '时间 6-20 20:00-22:00（一段时间） · 已完成，不提醒');
    await page.getByRole('button', { name: '取消' }).click();
    assert.equal(await page.locator('#editSheet').isHidden(), true);
  });

  it('an untouched every-3-days repeat is kept; "每周" writes days, 7 and the endless end', async () => {
    await row(page, '每三天浇花').locator('.title').click();
    assert.equal(await page.locator('#editRepeat').evaluate((e) => e.selectedIndex), -1);
    await page.locator('#editTitle').fill('每三天浇花 阳台');
    await page.getByRole('button', { name: '保存修改' }).click();
    await notice(page, '已保存修改，已同步到手机：').waitFor();
    const kept = await host.task(every3.uid);
    assert.equal(kept.summary, '每三天浇花 阳台');
    assert.deepEqual([kept.repeatType, kept.repeatPeriod, kept.repeatEndsTime], ['days', 3, '2031-01-01T00:00:00.000']);

    await row(page, '周会').locator('.title').click();
    assert.equal(await page.locator('#editRepeat').inputValue(), 'norepeat');
    await page.locator('#editRepeat').selectOption({ label: '每周' });
    await page.locator('#editTags').fill(' 例会 , ,组会');
    await page.getByRole('button', { name: '添加步骤' }).click();
    // The new row's title has the cursor.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.f), 'title');
    await page.keyboard.type('准备周报');
    await page.getByRole('button', { name: '添加步骤' }).click();
    // The save's post is seen through to its answer here, so that the browser's word of it cannot
    // reach the next case after the peer already holds the change.
    const posted = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/bundle');
    await page.getByRole('button', { name: '保存修改' }).click();
    await posted;
    const saved = await poll(() => host.task(weekly.uid), (t) => t.repeatType === 'days');
    assert.deepEqual([saved.repeatType, saved.repeatPeriod, saved.repeatEndsTime], ['days', 7, '2099-12-31T00:00:00.000']);
    assert.deepEqual(saved.tags, ['例会', '组会']);
    // The empty second step was dropped; the first has its defaults.
    assert.equal(saved.subtasks.length, 1);
    assert.equal(saved.subtasks[0].title, '准备周报');
    assert.match(saved.subtasks[0].uid, /^sub-[0-9a-f-]{36}$/);
    assert.deepEqual([saved.subtasks[0].done, saved.subtasks[0].startTime, saved.subtasks[0].reminderMinutes], [false, null, null]);
  });

  it('adding: an empty title says "先写点什么" and sends nothing; without a date the end is today 23:59:00', async () => {
    const requests = [];
    page.on('request', (r) => requests.push(r.method() + ' ' + new URL(r.url()).pathname));
    await page.getByRole('button', { name: '添加', exact: true }).click();
    await notice(page, '先写点什么').waitFor();
    // A save would have posted by now (a refresh left from the case before may still read).
    await atRest(page);
    assert.deepEqual(requests.filter((r) => r.startsWith('POST')), []);
    await page.locator('#newTitle').fill('  买牛奶  ');
    await page.locator('#newDesc').fill('全脂');
    await page.locator('#newRemind').check();
    await page.locator('#newRemindAt').fill('2030-06-15T18:00');
    await page.getByRole('button', { name: '添加', exact: true }).click();
    await notice(page, '已新建买牛奶，已同步到手机：').waitFor();
    assert.equal(await page.locator('#newTitle').inputValue(), '');
    assert.equal(await page.locator('#newRemind').isChecked(), false);
    // The one post is this save's: the empty title sent nothing.
    assert.deepEqual(requests.filter((r) => r.startsWith('POST')), ['POST /bundle']);
    const added = (await host.bundle()).tasks.find((t) => t.summary === '买牛奶');
    assert.ok(added, 'the new task reached the peer');
    assert.match(added.uid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(added.endTime, '2030-06-15T23:59:00.000');
    assert.equal(added.startTime, '2030-06-15T23:59:00.000');
    assert.deepEqual([added.description, added.reminderEnabled, added.reminderTime, added.status, added.type],
      ['全脂', true, '2030-06-15T18:00:00.000', 'running', 'deadline']);
    // The times that order versions carry the browser's offset, so the peer reads the same instant.
    assert.match(added.createdAt, /^2030-06-15T10:3\d:\d\d\.\d{3}\+08:00$/);
  });
});

describe('screenshots', () => {
  it('the list with steps, the editor and the pairing sheet, light and dark, 1280 and 800 wide', async () => {
    const page = await openPage(browser, host.url, { token });
    await page.locator('#status', { hasText: '已连接 · ' }).waitFor();
    const pairing = await openPage(browser, host.url);
    await pairing.locator('#pairSheet').waitFor();
    for (const scheme of ['light', 'dark']) {
      for (const width of [1280, 800]) {
        const size = { width, height: 900 };
        await page.emulateMedia({ colorScheme: scheme });
        await page.setViewportSize(size);
        await page.screenshot({ path: screenshotPath(`lan_page_list_${scheme}_${width}.png`) });
        await row(page, '小组讨论').locator('.title').click();
        await page.screenshot({ path: screenshotPath(`lan_page_editor_${scheme}_${width}.png`) });
        await page.getByRole('button', { name: '取消' }).click();
        await pairing.emulateMedia({ colorScheme: scheme });
        await pairing.setViewportSize(size);
        await pairing.screenshot({ path: screenshotPath(`lan_page_pairing_${scheme}_${width}.png`) });
      }
    }
    // One column below 900 pixels, two beside each other above.
    const columns = () => page.evaluate(() => getComputedStyle(document.querySelector('main.layout')).gridTemplateColumns.split(' ').length);
    assert.equal(await columns(), 1);
    await page.setViewportSize({ width: 1280, height: 900 });
    assert.equal(await columns(), 2);
    assert.equal(await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), true);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(17, 17, 19)');
    await page.context().close();
    await pairing.context().close();
  });
});
