// The pages of the web build in headless Chromium: the program draws the desktop build's frames
// for the same seed and frame count, a missing bitmap shows the Unfound dialog, the examples draw
// and answer the keyboard and the mouse, and every page stays small.
//   KELPA_WEB_SITE=build-web/bin KELPA_DESKTOP_BIN=build/bin node --test tests/web/pages.test.js
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const web = require('./page.js');

const site = process.env.KELPA_WEB_SITE;
const desktop = process.env.KELPA_DESKTOP_BIN;
const patience = Number(process.env.KELPA_WEB_PATIENCE || 120) * 1000;
const kTitle = 'Code:Kelpa [Product.001 | Ambrel]';

let server, base, browser;

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'kelpa.html')),
            'KELPA_WEB_SITE must name the web build\'s bin folder');
  server = spawn('python3', [path.join(__dirname, '../../scripts/web_serve.py'), site, '0'],
                 { stdio: ['ignore', 'pipe', 'inherit'] });
  base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the server printed no address')), patience);
    let text = '';
    server.stdout.on('data', (d) => {
      text += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(text);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    });
    server.on('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
  browser = await web.launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
});

// The checksum line the desktop program writes after `frames` frames from `seed`.
function desktopChecksum(seed, frames) {
  assert.ok(desktop && fs.existsSync(path.join(desktop, 'kelpa')),
            'KELPA_DESKTOP_BIN must name the desktop build\'s bin folder');
  const out = execFileSync(path.join(desktop, 'kelpa'), {
    env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', KELPA_TEST_SEED: String(seed),
           KELPA_TEST_FRAMES: String(frames) },
    timeout: patience, encoding: 'utf8',
  });
  const m = /kelpa: frame (\d+) of 800x600, checksum ([0-9a-f]{8})/.exec(out);
  assert.ok(m, 'the desktop program wrote no checksum: ' + out);
  return m[0];
}

async function until(condition, what) {
  const end = Date.now() + patience;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > end) throw new Error('gave up waiting: ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

for (const [seed, frames] of [[1, 60], [987654321, 320]]) {
  test(`the program page shows the desktop's frame ${frames} from seed ${seed}`, async () => {
    const want = desktopChecksum(seed, frames);
    const page = await web.open(browser, base + 'kelpa.html', { seed, frames });
    await web.waitEnded(page);
    const s = await web.summary(page);
    await page.close();
    assert.deepEqual(s.errors, []);
    assert.equal(s.title, kTitle);
    assert.equal(s.heading, kTitle);
    assert.equal(s.width, 800);
    assert.equal(s.height, 600);
    assert.ok(s.lines.includes(want), `the page wrote ${JSON.stringify(s.lines)}, not ${want}`);
    // The canvas keeps that frame after the end, which the page states below it.
    assert.equal(s.canvas.sum, want.slice(-8));
    assert.ok(s.canvas.colours > 2, 'the pattern is drawn');
    assert.equal(s.ended, 0);
    assert.equal(s.state, 'The program has ended.');
    assert.equal(s.dialog, null);
  });
}

test('a missing bitmap shows the Unfound dialog and ends the page', async () => {
  const page = await web.open(browser, base + 'kelpa.html',
                              { remove: '/app/Library/Tex_Mis.bmp' });
  await web.waitEnded(page);
  const s = await web.summary(page);
  await page.close();
  assert.equal(s.dialog, 'Unfound: /app/Library/Tex_Mis.bmp');
  assert.equal(s.ended, 1);
  assert.equal(s.state, 'The program has ended with status 1.');
  assert.ok(s.lines.includes('Unfound: /app/Library/Tex_Mis.bmp'));
});

test('the sprite demo draws its sprites and text', async () => {
  const page = await web.open(browser, base + 'sprite_demo.html');
  await web.waitFrames(page, 10);
  const s = await web.summary(page);
  await page.close();
  assert.deepEqual(s.errors, []);
  assert.equal(s.title, 'Kelpa sprite demo');
  assert.equal(s.ended, null);
  assert.ok(s.canvas.colours > 100, `only ${s.canvas.colours} colours drawn`);
});

test('the mesh viewer follows the mouse after a click and ends on Esc', async () => {
  const page = await web.open(browser, base + 'mesh_viewer.html');
  await web.waitFrames(page, 3);
  const hint = [0, 570, 800, 30]; // the line that says what the mouse and keys do
  const before = (await web.canvasSum(page, hint)).sum;
  await web.click(page, 400, 300);
  await until(async () => (await web.canvasSum(page, hint)).sum !== before,
              'the hint to change after a click');
  await web.press(page, 'Escape');
  await web.waitEnded(page);
  const s = await web.summary(page);
  await page.close();
  assert.deepEqual(s.errors, []);
  assert.equal(s.ended, 0);
  assert.equal(s.state, 'The program has ended.');
});

test('each page sends less than 2 MB gzipped', () => {
  for (const name of ['kelpa', 'sprite_demo', 'mesh_viewer']) {
    let total = 0;
    for (const ext of ['html', 'js', 'wasm', 'data']) {
      const file = path.join(site, `${name}.${ext}`);
      if (fs.existsSync(file)) total += zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
    }
    assert.ok(total > 0 && total < 2 * 1024 * 1024, `${name}: ${total} bytes gzipped`);
  }
});
