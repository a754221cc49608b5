#!/usr/bin/env bash
# Whole-process cost of the bundled acquirers against the peers, side by side in one hyperfine
# run per file, on a 4-minute music-like MP3 and FLAC made by ffmpeg: decode alone (the bench's
# pass-through acquirer), each acquirer alone, all of them together, and loudgain, fpcalc,
# `ffmpeg -f md5` and ffmpeg's own one pass (md5, ebur128 with true peak and chromaprint over one
# decode). Then the goals as ratios of the medians, and the peak memory of all acquirers together
# on a 60-minute FLAC and MP3.
#   bench/acquirers_bench.sh [build-dir]      (default build/default)
#   RUNS=N sets hyperfine's runs per command (default 10).
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${RUNS:-10}
run="$build/bench/acquire_run"
regsvr32="$build/platform/tools/regsvr32/regsvr32"
[[ -x "$run" && -x "$regsvr32" ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }
for tool in hyperfine loudgain fpcalc ffmpeg python3; do
    command -v $tool >/dev/null || { echo "$tool is missing: scripts/install-deps" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INFOGLEAN_PREFIX="$work/prefix"

# The DLL, the bundled acquirers and the pass-through one, registered as a user would.
modules=("$build/server/libInfogleanMgr.so")
while IFS= read -r m; do modules+=("$m"); done < <(find "$build/acquirers" "$build/bench" -name '*Acquirer.so' | sort)
for m in "${modules[@]}"; do "$regsvr32" -s "$m" || { echo "cannot register $m" >&2; exit 1; }; done
mapfile -t installed < <("$run" --list)
bundled=()
for name in Loudness Fingerprint Checksum Levels; do
    printf '%s\n' "${installed[@]}" | grep -qx "$name" && bundled+=("$name")
done
printf '%s\n' "${installed[@]}" | grep -qx "Pass-through" || { echo "the pass-through acquirer is missing" >&2; exit 1; }
[[ ${#bundled[@]} -gt 0 ]] || { echo "no bundled acquirer is built" >&2; exit 1; }
echo "acquirers: ${bundled[*]}"

# Music-like: a melody of changing notes with an overtone, over pink noise, stereo, 44.1 kHz.
music() {  # music SECONDS FILE
    local note='220*pow(2\,mod(floor(t*4)*5\,24)/12)'
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "aevalsrc=0.3*sin(2*PI*t*$note)+0.1*sin(4*PI*t*$note):s=44100:d=$1" \
        -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.1:seed=7:duration=$1" \
        -filter_complex "[0][1]amerge=inputs=2,pan=stereo|c0=c0+c1|c1=0.8*c0+c1" "$2"
}

for ext in mp3 flac; do
    file="$work/four-minutes.$ext"
    music 240 "$file"
    commands=(-n decode "$run $file Pass-through")
    for name in "${bundled[@]}"; do commands+=(-n "$name" "$run $file $name"); done
    commands+=(-n all "$run $file ${bundled[*]}")
    commands+=(-n loudgain "loudgain -q $file")
    commands+=(-n fpcalc "fpcalc $file")
    commands+=(-n ffmpeg-md5 "ffmpeg -nostdin -v error -threads 1 -i $file -map 0:a:0 -f md5 -")
    commands+=(-n ffmpeg-one-pass "ffmpeg -nostdin -v error -threads 1 -i $file -filter_complex '[0:a]asplit=3[x][y][z];[y]ebur128=peak=true[ye]' -map '[x]' -f md5 - -map '[ye]' -f null - -map '[z]' -f chromaprint -fp_format base64 -")
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/$ext.json" "${commands[@]}" >/dev/null
    python3 - "$work/$ext.json" "$ext" "${bundled[@]}" <<'PY'
import json, sys
path, ext, bundled = sys.argv[1], sys.argv[2], sys.argv[3:]
median = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
print(f"\n{ext}: medians in seconds")
for name, t in median.items():
    print(f"  {name:<16} {t:8.3f}")
def goal(label, value, limit):
    print(f"  {label:<52} {value:7.3f}  (goal <= {limit:.3f}: {'met' if value <= limit else 'MISSED'})")
print(f"{ext}: goals")
if len(bundled) == 4:
    goal("all four / ffmpeg's one pass", median["all"] / median["ffmpeg-one-pass"], 0.5)
if "Loudness" in median:
    goal("loudness (with true peak) / loudgain", median["Loudness"] / median["loudgain"], 0.4)
decode = median["decode"]
parts = decode + sum(median[n] - decode for n in bundled)
goal("all together / (decode + each one's cost over decode)", median["all"] / parts, 1.0)
PY
done

echo
for ext in flac mp3; do
    # Fifteen times the four minutes, encoded again as one file.
    long="$work/sixty-minutes.$ext"
    ffmpeg -nostdin -v error -y -stream_loop 14 -i "$work/four-minutes.flac" "$long"
    peak=$( { /usr/bin/time -f '%M' "$run" "$long" "${bundled[@]}" >/dev/null; } 2>&1 | tail -1)
    echo "peak RSS, all together on a 60-minute $ext: $((peak / 1024)) MB (goal <= 64 MB)"
done
