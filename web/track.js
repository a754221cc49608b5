// One track: its waveform per channel with a cursor that follows playback, the distribution of its
// 400 ms blocks with the gates marked, per-channel levels and every stored value.
import { getJson, audioUrl } from './api.js';
import { drawWaveform, drawHistogram } from './charts.js';
import { el, duration, signed, text, baseName } from './format.js';

async function optional(promise) {
  try {
    return { value: await promise };
  } catch (error) {
    return { error: error.message };
  }
}

function levelsTable(values) {
  const rows = [['Peak dBFS', 'PeakDBFS'], ['RMS dBFS', 'RmsDBFS'], ['DC offset dBFS', 'DcOffsetDBFS'], ['Clipped samples', 'ClippedSamples']];
  const channels = String(values.PeakDBFS || '').split(',').length;
  const head = el('tr', {}, el('th', {}, 'Channel'), Array.from({ length: channels }, (_, c) => el('th', { class: 'num' }, String(c + 1))));
  const body = rows.filter(([, name]) => values[name] !== undefined).map(([title, name]) =>
    el('tr', {}, el('th', {}, title), String(values[name]).split(',').map((v) => el('td', { class: 'num' }, v))));
  return el('table', { class: 'levels' }, el('thead', {}, head), el('tbody', {}, body));
}

function valuesTable(name, entry) {
  const rows = Object.entries(entry.values).map(([key, value]) =>
    el('tr', {}, el('th', {}, key), el('td', {}, typeof value === 'object' && value !== null ? `${value.bytes} bytes` : String(value))));
  return el('section', { class: 'acquirer' },
    el('h3', {}, name, entry.fresh ? '' : el('span', { class: 'mark stale' }, ' stale')),
    el('table', { class: 'values' }, el('tbody', {}, rows)));
}

export async function showTrack(root, id) {
  const [track, waveform, histogram] = await Promise.all([
    getJson(`/api/tracks/${id}`),
    optional(getJson(`/api/tracks/${id}/waveform`)),
    optional(getJson(`/api/tracks/${id}/histogram`)),
  ]);
  const album = await optional(getJson(`/api/albums/${track.album}`));
  const loud = (track.acquirers.Loudness || { values: {} }).values;
  const common = Object.values(track.acquirers)[0] || { values: {} };

  root.append(
    el('h1', {}, baseName(track.file), track.stale ? el('span', { class: 'mark stale', title: 'the file changed since it was scanned' }, 'stale') : null),
    track.damage.length ? el('p', { class: 'error' }, `Damaged: ${track.damage.join('; ')}`) : null,
    el('p', { class: 'path' }, track.file, ' · ', album.value ? el('a', { href: `#/album/${track.album}` }, 'album') : ''),
    el('dl', { class: 'headline' },
      el('dt', {}, 'Duration'), el('dd', {}, duration(common.values.DurationSeconds)),
      el('dt', {}, 'Integrated'), el('dd', { id: 'integrated' }, `${text(loud.IntegratedLUFS)} LUFS`),
      el('dt', {}, 'Range'), el('dd', {}, `${text(loud.LoudnessRangeLU)} LU`),
      el('dt', {}, 'True peak'), el('dd', {}, `${text(loud.TruePeakDBTP)} dBTP`),
      el('dt', {}, 'Track gain'), el('dd', {}, `${signed(loud.TrackGainDB)} dB`),
      el('dt', {}, 'Album gain'), el('dd', {}, album.value ? `${signed(album.value.AlbumGainDB)} dB` : '–')));

  const audio = el('audio', { controls: true, preload: 'metadata', src: audioUrl(id), id: 'player' });
  const cursor = el('div', { class: 'cursor', id: 'cursor' });
  const canvas = el('canvas', { id: 'waveform', class: 'waveform', 'aria-label': 'waveform' });
  const wave = el('div', { class: 'wave' }, canvas, cursor);
  root.append(el('h2', {}, 'Waveform'), audio, wave);
  if (waveform.value) {
    drawWaveform(canvas, waveform.value);
    wave.addEventListener('click', (event) => {
      if (!Number.isFinite(audio.duration)) return;
      const box = wave.getBoundingClientRect();
      audio.currentTime = ((event.clientX - box.left) / box.width) * audio.duration;
    });
  } else {
    wave.replaceChildren(el('p', { class: 'note' }, waveform.error));
  }

  root.append(el('h2', {}, 'Block loudness'));
  if (histogram.value) {
    const chart = el('canvas', { id: 'histogram', class: 'histogram', 'aria-label': 'block loudness histogram' });
    root.append(chart, el('p', { class: 'note' },
      `${histogram.value.blocks} blocks of 400 ms above the absolute gate; relative gate ${text(histogram.value.relativeGateLUFS)} LUFS`));
    drawHistogram(chart, histogram.value);
  } else {
    root.append(el('p', { class: 'note' }, histogram.error));
  }

  if (track.acquirers.Levels) root.append(el('h2', {}, 'Levels per channel'), levelsTable(track.acquirers.Levels.values));
  root.append(el('h2', {}, 'Every stored value'), ...Object.entries(track.acquirers).map(([name, entry]) => valuesTable(name, entry)));

  let frame = 0;
  const follow = () => {
    const fraction = Number.isFinite(audio.duration) && audio.duration > 0 ? audio.currentTime / audio.duration : 0;
    cursor.style.left = `${(fraction * 100).toFixed(3)}%`;
    frame = requestAnimationFrame(follow);
  };
  frame = requestAnimationFrame(follow);
  return () => {
    cancelAnimationFrame(frame);
    audio.pause();
  };
}
