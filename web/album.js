// One album: its tracks' loudness against the album's, and the gain each would get by track and
// by album.
import { getJson } from './api.js';
import { drawAlbum } from './charts.js';
import { el, duration, signed, text, baseName } from './format.js';

export async function showAlbum(root, id) {
  const album = await getJson(`/api/albums/${id}`);
  root.append(
    el('h1', {}, album.name),
    el('dl', { class: 'headline' },
      el('dt', {}, 'Tracks'), el('dd', {}, String(album.tracks)),
      el('dt', {}, 'Duration'), el('dd', {}, duration(album.DurationSeconds)),
      el('dt', {}, 'Album loudness'), el('dd', { id: 'album-lufs' }, `${text(album.AlbumIntegratedLUFS)} LUFS`),
      el('dt', {}, 'Album gain'), el('dd', {}, `${signed(album.AlbumGainDB)} dB`),
      el('dt', {}, 'Album peak'), el('dd', {}, text(album.AlbumPeak))));
  const chart = el('canvas', { id: 'album-chart', class: 'album-chart', 'aria-label': 'track loudness against the album' });
  root.append(el('h2', {}, 'Loudness by track (line: the album)'), chart);
  drawAlbum(chart, album.trackList, album.AlbumIntegratedLUFS);
  const rows = album.trackList.map((t, i) => el('tr', {},
    el('td', { class: 'num' }, String(i + 1)),
    el('td', {}, el('a', { href: `#/track/${t.id}` }, baseName(t.file))),
    el('td', { class: 'num' }, text(t.IntegratedLUFS)),
    el('td', { class: 'num' }, signed(t.TrackGainDB)),
    el('td', { class: 'num' }, signed(t.AlbumGainDB)),
    el('td', {}, t.stale ? el('span', { class: 'mark stale' }, 'stale') : 'fresh')));
  root.append(el('table', { class: 'rows' },
    el('thead', {}, el('tr', {}, ['#', 'Track', 'LUFS', 'Track gain', 'Album gain', 'State'].map((h) => el('th', {}, h)))),
    el('tbody', {}, rows)));
  return null;
}
