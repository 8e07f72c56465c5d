// Opens the pages of the web build in headless Chromium (Debian's: CHROMIUM, default
// /usr/bin/chromium) through puppeteer-core, found on NODE_PATH. Every wait is for a condition,
// bounded by a generous limit (KELPA_WEB_PATIENCE seconds, default 120).
//
// As a command, loads one page and prints what it showed as JSON:
//   node page.js URL [--seed N] [--frames N] [--remove PATH] [--keys K,K] [--click X,Y]
//                [--until ended|running] [--wait-ms N] [--shot FILE.png]
'use strict';
const puppeteer = require('puppeteer-core');

const patience = Number(process.env.KELPA_WEB_PATIENCE || 120) * 1000;

async function launch() {
  const args = ['--headless=new', '--disable-gpu', '--mute-audio', '--no-first-run',
                '--disable-background-timer-throttling', '--disable-renderer-backgrounding'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args, headless: 'new',
  });
}

// Opens `url` with the program's test hook set from `hook` ({seed, frames, remove}) and waits
// until the program runs. The page's errors are collected in page.kelpaErrors.
async function open(browser, url, hook = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  page.kelpaErrors = [];
  page.on('pageerror', (e) => page.kelpaErrors.push(String(e)));
  await page.evaluateOnNewDocument((seed, frames, remove) => {
    const t = {};
    if (seed !== null) t.seed = seed;
    if (frames !== null) t.frames = frames;
    if (remove !== null) t.beforeMain = (FS) => FS.unlink(remove);
    window.kelpaTest = t;
  }, hook.seed ?? null, hook.frames ?? null, hook.remove ?? null);
  await page.goto(url, { waitUntil: 'load', timeout: patience });
  await page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun,
                             { timeout: patience });
  return page;
}

async function waitEnded(page) {
  await page.waitForFunction(() => Module.ended !== undefined, { timeout: patience });
}

// Waits until the program has drawn at least `count` frames (the shell counts what reaches
// the canvas).
async function waitFrames(page, count) {
  await page.waitForFunction((n) => (Module.kelpaFrames || 0) >= n, { timeout: patience }, count);
}

// FNV-1a over the XRGB words of a rectangle of the canvas, row by row, as the program's own
// frame hook sums them; with the number of distinct colours in it.
async function canvasSum(page, rect) {
  return page.evaluate((r) => {
    const c = document.getElementById('canvas');
    if (c.width === 0 || c.height === 0) return { sum: null, colours: 0 };
    const x = r ? r[0] : 0, y = r ? r[1] : 0;
    const w = r ? r[2] : c.width, h = r ? r[3] : c.height;
    const d = c.getContext('2d').getImageData(x, y, w, h).data;
    let sum = 2166136261 >>> 0;
    const colours = new Set();
    for (let i = 0; i < d.length; i += 4) {
      colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      for (const byte of [d[i + 2], d[i + 1], d[i], 0]) {
        sum = Math.imul((sum ^ byte) >>> 0, 16777619) >>> 0;
      }
    }
    return { sum: sum.toString(16).padStart(8, '0'), colours: colours.size };
  }, rect || null);
}

// What the page shows beside the canvas.
async function summary(page) {
  const s = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    const box = document.getElementById('box');
    return {
      lines: Module.lines, ended: Module.ended ?? null, title: document.title,
      heading: document.getElementById('title').textContent,
      state: document.getElementById('state').textContent,
      dialog: box.open ? document.getElementById('box-text').textContent : null,
      width: c.width, height: c.height,
    };
  });
  s.canvas = await canvasSum(page);
  s.errors = page.kelpaErrors;
  return s;
}

// Clicks at (x, y) of the canvas's own pixels.
async function click(page, x, y) {
  const box = await (await page.$('#canvas')).boundingBox();
  const border = await page.evaluate(
      () => parseFloat(getComputedStyle(document.getElementById('canvas')).borderLeftWidth));
  await page.mouse.click(box.x + border + x, box.y + border + y, { delay: 120 });
}

// Holds a key long enough for the program, which reads the keyboard once a frame, to see it.
async function press(page, key) {
  await page.keyboard.press(key, { delay: 250 });
}

module.exports = { launch, open, waitEnded, waitFrames, canvasSum, summary, click, press };

async function main(argv) {
  const o = { url: argv[0], until: 'ended', wait: 0 };
  for (let i = 1; i < argv.length; i += 2) {
    const k = argv[i], v = argv[i + 1];
    if (k === '--seed') o.seed = Number(v);
    else if (k === '--frames') o.frames = Number(v);
    else if (k === '--remove') o.remove = v;
    else if (k === '--keys') o.keys = v.split(',');
    else if (k === '--click') o.click = v.split(',').map(Number);
    else if (k === '--until') o.until = v;
    else if (k === '--wait-ms') o.wait = Number(v);
    else if (k === '--shot') o.shot = v;
    else throw new Error('unknown option ' + k);
  }
  const browser = await launch();
  try {
    const page = await open(browser, o.url, o);
    if (o.click) await click(page, o.click[0], o.click[1]);
    if (o.keys) for (const k of o.keys) await press(page, k);
    if (o.until === 'ended') await waitEnded(page);
    if (o.wait) await new Promise((r) => setTimeout(r, o.wait));
    const s = await summary(page);
    if (o.shot) await (await page.$('main')).screenshot({ path: o.shot });
    process.stdout.write(JSON.stringify(s) + '\n');
  } finally {
    await browser.close();
  }
}

if (require.main === module) {
  main(process.argv.slice(2)).catch((e) => {
    console.error('page.js: ' + ((e && e.stack) || e));
    process.exit(1);
  });
}
