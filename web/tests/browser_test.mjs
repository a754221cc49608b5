// The page in headless Chromium, driven by playwright-core: the library lists what `show --json`
// gives, sorting and filtering change the rows, a track draws its waveform and histogram, play
// moves the cursor, an album draws its chart, and nothing is logged as an error.
//   node browser_test.mjs URL EXPECTED.json
// EXPECTED holds `infoglean show --json` of every served file, one object per line.
// CHROMIUM names the browser (else `chromium` on PATH); PLAYWRIGHT_MODULES the folder whose
// node_modules holds playwright-core (else this folder).
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const [url, expectedFile] = process.argv.slice(2);
const modules = process.env.PLAYWRIGHT_MODULES || path.dirname(new URL(import.meta.url).pathname);
const { chromium } = createRequire(path.join(modules, 'package.json'))('playwright-core');
const browserPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const expected = readFileSync(expectedFile, 'utf8').trim().split('\n').map((line) => JSON.parse(line));

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok' : 'not ok'} - ${what}${ok || !detail ? '' : `: ${detail}`}`);
  if (!ok) failures += 1;
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The share of a canvas's pixels that are not its background (white or transparent).
async function inkedShare(page, selector) {
  return page.$eval(selector, (canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let inked = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && (data[i] < 200 || data[i + 1] < 200 || data[i + 2] < 200)) inked += 1;
    return inked / (data.length / 4);
  });
}

const columnTexts = (page, n) => page.$$eval(`table.rows tbody tr td:nth-child(${n})`, (cells) => cells.map((c) => c.textContent));

const launchArgs = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'];
const browser = await chromium.launch({ executablePath: browserPath, headless: true, args: launchArgs });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('response', (response) => { if (response.status() >= 400) errors.push(`${response.status()} for ${response.url()}`); });

  await page.goto(url);
  await page.waitForSelector('table.rows tbody tr');
  const files = await columnTexts(page, 1);
  check(same([...files].sort(), expected.map((e) => e.file).sort()), 'the library lists every scanned file', JSON.stringify(files));
  const lufs = await columnTexts(page, 3);
  const lufsByFile = Object.fromEntries(files.map((f, i) => [f, lufs[i]]));
  check(expected.every((e) => lufsByFile[e.file] === e.acquirers.Loudness.values.IntegratedLUFS),
    'each row shows the integrated loudness show --json gives', JSON.stringify(lufsByFile));
  const peaks = await columnTexts(page, 5);
  check(expected.every((e) => peaks[files.indexOf(e.file)] === e.acquirers.Loudness.values.TruePeakDBTP),
    'each row shows the true peak show --json gives', JSON.stringify(peaks));

  const rising = [...expected].sort((a, b) => Number(a.acquirers.Loudness.values.IntegratedLUFS) - Number(b.acquirers.Loudness.values.IntegratedLUFS)).map((e) => e.file);
  await page.click('button.sort[data-sort="lufs"]');
  await page.waitForFunction((first) => document.querySelector('table.rows tbody tr td')?.textContent === first, rising[0]);
  check(same(await columnTexts(page, 1), rising), 'sorting by LUFS orders the rows by loudness');
  await page.click('button.sort[data-sort="lufs"]');
  await page.waitForFunction((first) => document.querySelector('table.rows tbody tr td')?.textContent === first, rising.at(-1));
  check(same(await columnTexts(page, 1), [...rising].reverse()), 'sorting again turns the order round');

  const quiet = expected.find((e) => e.file.endsWith('quiet.wav')).file;
  await page.fill('input.filter', 'QUIET');
  await page.waitForFunction(() => document.querySelectorAll('table.rows tbody tr').length === 1);
  check(same(await columnTexts(page, 1), [quiet]), 'typing in the filter keeps the matching rows only');
  await page.fill('input.filter', '');
  await page.waitForFunction((n) => document.querySelectorAll('table.rows tbody tr').length === n, expected.length);
  check(true, 'clearing the filter brings every row back');

  const tone = expected.find((e) => e.file.endsWith('tone.flac'));
  await page.click(`a[title="${tone.file}"]`);
  await page.waitForSelector('#histogram');
  await page.waitForSelector('#waveform');
  const wave = await inkedShare(page, '#waveform');
  check(wave > 0.05, 'the track page draws a waveform', `inked share ${wave}`);
  const histogram = await inkedShare(page, '#histogram');
  check(histogram > 0.005, 'the track page draws a histogram', `inked share ${histogram}`);
  const integrated = await page.textContent('#integrated');
  check(integrated === `${tone.acquirers.Loudness.values.IntegratedLUFS} LUFS`, 'the track page shows its loudness', integrated);

  await page.$eval('#player', (audio) => audio.play());
  await page.waitForFunction(() => document.getElementById('player').currentTime > 0.5, null, { timeout: 10000 });
  const left = await page.$eval('#cursor', (cursor) => parseFloat(cursor.style.left));
  check(left > 0, 'playing moves the cursor over the waveform', `left ${left}%`);
  await page.$eval('#player', (audio) => audio.pause());

  await page.click('p.path a');
  await page.waitForSelector('#album-chart');
  const album = await inkedShare(page, '#album-chart');
  check(album > 0.01, 'the album page draws its tracks against the album', `inked share ${album}`);
  const tracks = await page.$$eval('table.rows tbody tr', (rows) => rows.length);
  check(tracks === 2, 'the album page lists its tracks', `${tracks} rows`);

  check(errors.length === 0, 'no errors on the console', errors.join(' | '));
} finally {
  await browser.close();
}
process.exit(failures === 0 ? 0 : 1);
