// The library: every track with its headline values, and the albums, sortable and filtered by
// the server.
import { el, duration, signed, text } from './format.js';
import { pagedTable } from './table.js';

function trackLink(row) {
  return el('a', { href: `#/track/${row.id}`, title: row.file }, row.file);
}

function checksumCell(row) {
  if (!row.PcmMD5) return '–';
  const check = row.FlacMD5Check ? ` (FLAC ${row.FlacMD5Check})` : '';
  return el('code', { title: row.PcmMD5 }, row.PcmMD5.slice(0, 8) + check);
}

function stateCell(row) {
  const marks = [];
  if (row.stale) marks.push(el('span', { class: 'mark stale', title: 'the file changed since it was scanned' }, 'stale'));
  if (row.damage.length) marks.push(el('span', { class: 'mark damaged', title: row.damage.join('; ') }, 'damaged'));
  return marks.length ? marks : 'fresh';
}

export const trackColumns = [
  { title: 'File', sort: 'file', cell: trackLink },
  { title: 'Duration', sort: 'duration', numeric: true, cell: (r) => duration(r.DurationSeconds) },
  { title: 'LUFS', sort: 'lufs', numeric: true, cell: (r) => text(r.IntegratedLUFS) },
  { title: 'LRA', sort: 'lra', numeric: true, cell: (r) => text(r.LoudnessRangeLU) },
  { title: 'True peak', sort: 'truepeak', numeric: true, cell: (r) => text(r.TruePeakDBTP) },
  { title: 'Track gain', sort: 'gain', numeric: true, cell: (r) => signed(r.TrackGainDB) },
  { title: 'Album gain', sort: 'albumgain', numeric: true, cell: (r) => signed(r.AlbumGainDB) },
  { title: 'Checksum', sort: 'checksum', cell: checksumCell },
  { title: 'Fingerprint', sort: 'fingerprint', cell: (r) => (r.fingerprint ? 'stored' : '–') },
  { title: 'State', sort: 'stale', cell: stateCell },
];

export async function showLibrary(root) {
  root.append(el('h1', {}, 'Tracks'));
  const table = pagedTable({
    root, path: '/api/tracks', listName: 'tracks', columns: trackColumns, initialSort: 'file', label: 'tracks',
    filters: [{ name: 'stale', value: 'true', title: 'stale only' }, { name: 'damaged', value: 'true', title: 'damaged only' }],
  });
  await table.load();
  return table.stop;
}

export async function showAlbums(root) {
  root.append(el('h1', {}, 'Albums'));
  const columns = [
    { title: 'Album', sort: 'name', cell: (a) => el('a', { href: `#/album/${a.id}` }, a.name) },
    { title: 'Tracks', sort: 'tracks', numeric: true, cell: (a) => String(a.tracks) },
    { title: 'Duration', sort: 'duration', numeric: true, cell: (a) => duration(a.DurationSeconds) },
    { title: 'Album LUFS', sort: 'lufs', numeric: true, cell: (a) => text(a.AlbumIntegratedLUFS) },
    { title: 'Album gain', sort: 'gain', numeric: true, cell: (a) => signed(a.AlbumGainDB) },
    { title: 'Album peak', numeric: true, cell: (a) => text(a.AlbumPeak) },
    { title: 'Stale', numeric: true, cell: (a) => (a.staleTracks ? el('span', { class: 'mark stale' }, String(a.staleTracks)) : '0') },
    { title: 'Damaged', numeric: true, cell: (a) => (a.damagedTracks ? el('span', { class: 'mark damaged' }, String(a.damagedTracks)) : '0') },
  ];
  const table = pagedTable({ root, path: '/api/albums', listName: 'albums', columns, initialSort: 'name', label: 'albums' });
  await table.load();
  return table.stop;
}
