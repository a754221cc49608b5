#!/usr/bin/env bash
# Whole-process decoding speed and memory of the filter graph against the ffmpeg program:
# a 4-minute MP3, FLAC, Ogg Vorbis and WMA file each decoded by `decode_bench` (reader → parser →
# decoder → Null Renderer, no clock; the ASF reader for WMA) and by
# `ffmpeg -threads 1 -i FILE -f null -`, side by side in one hyperfine run; then the peak memory of
# decode_bench on a 60-minute file.
#   bench/decode_bench.sh [build-dir]      (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bench="$build/bench/decode_bench"
[[ -x "$bench" ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing: scripts/install-deps" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INFOGLEAN_PREFIX="$work/prefix"

tones() {  # tones SECONDS FILE
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$1" \
        -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.2:duration=$1" \
        -filter_complex "[0][1]amerge=inputs=2" -ac 2 "$2"
}

printf '%-6s %10s %10s %7s\n' format graph_s ffmpeg_s ratio
for ext in mp3 flac ogg wma; do
    file="$work/four-minutes.$ext"
    tones 240 "$file"
    hyperfine --style none --warmup 1 --runs 5 --export-json "$work/$ext.json" \
        "$bench $file" "ffmpeg -nostdin -v error -threads 1 -i $file -f null -" >/dev/null 2>&1
    python3 - "$work/$ext.json" "$ext" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
graph, ffmpeg = runs[0]["median"], runs[1]["median"]
print(f"{sys.argv[2]:<6} {graph:10.3f} {ffmpeg:10.3f} {graph / ffmpeg:7.3f}")
PY
done

long="$work/sixty-minutes.flac"
tones 3600 "$long"
peak=$( { /usr/bin/time -f '%M' "$bench" "$long" >/dev/null; } 2>&1 | tail -1)
echo "peak memory, 60-minute FLAC: $((peak / 1024)) MB"
