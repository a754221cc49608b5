// Canvas drawings of the stored overviews, sized to the device's pixels.
const INK = '#1f5f8b';
const GRID = '#c9d3dc';

function prepare(canvas, height) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || 800;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  canvas.style.height = `${height}px`;
  const g = canvas.getContext('2d');
  g.scale(ratio, ratio);
  return { g, width, height };
}

// The audiowaveform JSON: per pixel, per channel, a minimum and a maximum of `bits` bits.
export function drawWaveform(canvas, waveform) {
  const laneHeight = 90, gap = 8;
  const { channels, length, data, bits } = waveform;
  const { g, width } = prepare(canvas, channels * laneHeight + (channels - 1) * gap);
  const full = 2 ** (bits - 1);
  g.fillStyle = INK;
  for (let c = 0; c < channels; ++c) {
    const top = c * (laneHeight + gap), middle = top + laneHeight / 2;
    g.strokeStyle = GRID;
    g.beginPath();
    g.moveTo(0, middle);
    g.lineTo(width, middle);
    g.stroke();
    for (let x = 0; x < width; ++x) {
      const from = Math.floor((x * length) / width), to = Math.max(from + 1, Math.floor(((x + 1) * length) / width));
      let low = 0, high = 0;
      for (let i = from; i < to && i < length; ++i) {
        const at = (i * channels + c) * 2;
        low = Math.min(low, data[at]);
        high = Math.max(high, data[at + 1]);
      }
      const y1 = middle - (high / full) * (laneHeight / 2), y2 = middle - (low / full) * (laneHeight / 2);
      g.fillRect(x, y1, 1, Math.max(1, y2 - y1));
    }
  }
}

// The 400 ms blocks per 0.1 LU bin, with the absolute and relative gates and the integrated loudness.
export function drawHistogram(canvas, histogram) {
  const { g, width, height } = prepare(canvas, 180);
  const bins = histogram.bins;
  const bottom = height - 20;
  const low = Math.min(-60, ...bins.map((b) => b[0])) - 1;
  const high = Math.max(0, ...bins.map((b) => b[0])) + 1;
  const most = Math.max(1, ...bins.map((b) => b[1]));
  const x = (lufs) => ((lufs - low) / (high - low)) * width;
  g.fillStyle = INK;
  const barWidth = Math.max(3, x(low + 0.1) - x(low));
  for (const [lufs, blocks] of bins) {
    const h = (blocks / most) * (bottom - 10);
    g.fillRect(x(lufs), bottom - h, barWidth, h);
  }
  g.font = '11px sans-serif';
  g.fillStyle = '#333';
  for (let t = Math.ceil(low / 10) * 10; t <= high; t += 10) g.fillText(`${t}`, x(t) - 8, height - 4);
  const gate = (lufs, colour, label) => {
    if (lufs === null || lufs === undefined || lufs < low || lufs > high) return;
    g.strokeStyle = colour;
    g.setLineDash([4, 3]);
    g.beginPath();
    g.moveTo(x(lufs), 4);
    g.lineTo(x(lufs), bottom);
    g.stroke();
    g.setLineDash([]);
    g.fillStyle = colour;
    g.fillText(label, x(lufs) + 3, 14);
  };
  gate(histogram.absoluteGateLUFS, '#a33', 'absolute gate');
  gate(histogram.relativeGateLUFS, '#c60', 'relative gate');
  gate(histogram.integratedLUFS, '#080', 'integrated');
}

// Each track's loudness as a bar against the album's line.
export function drawAlbum(canvas, tracks, albumLufs) {
  const rowHeight = 22;
  const { g, width } = prepare(canvas, tracks.length * rowHeight + 24);
  const values = tracks.map((t) => Number(t.IntegratedLUFS)).filter(Number.isFinite);
  if (Number.isFinite(Number(albumLufs))) values.push(Number(albumLufs));
  const low = Math.floor(Math.min(-30, ...values) / 5) * 5, high = Math.ceil(Math.max(-5, ...values) / 5) * 5;
  const left = 40;
  const x = (lufs) => left + ((lufs - low) / (high - low)) * (width - left - 10);
  g.font = '11px sans-serif';
  tracks.forEach((t, i) => {
    const v = Number(t.IntegratedLUFS);
    g.fillStyle = '#333';
    g.fillText(String(i + 1), 8, i * rowHeight + 15);
    if (!Number.isFinite(v)) return;
    g.fillStyle = INK;
    g.fillRect(left, i * rowHeight + 4, x(v) - left, rowHeight - 8);
  });
  const bottom = tracks.length * rowHeight;
  g.fillStyle = '#333';
  for (let t = low; t <= high; t += 5) g.fillText(`${t}`, x(t) - 8, bottom + 16);
  if (Number.isFinite(Number(albumLufs))) {
    g.strokeStyle = '#c60';
    g.lineWidth = 2;
    g.beginPath();
    g.moveTo(x(Number(albumLufs)), 0);
    g.lineTo(x(Number(albumLufs)), bottom);
    g.stroke();
  }
}
