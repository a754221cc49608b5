#!/usr/bin/env bash
# What reading tags costs. Per file: the Tags acquirer alone, and beside Loudness, against the
# decode alone (the bench's pass-through acquirer), in one hyperfine run per file on a 4-minute
# tagged MP3 and FLAC with cover art. Per library: `infoglean album` of 200 stored tracks (10
# albums of 20) by folder and by tag, and `show --csv` of them, none of which decodes.
#   bench/tags_bench.sh [build-dir]      (default build/default)
#   RUNS=N sets hyperfine's runs per command (default 10).
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${RUNS:-10}
run="$build/bench/acquire_run"
regsvr32="$build/platform/tools/regsvr32/regsvr32"
infoglean="$build/cli/infoglean"
[[ -x "$run" && -x "$regsvr32" && -x "$infoglean" ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }
for tool in hyperfine ffmpeg python3; do
    command -v $tool >/dev/null || { echo "$tool is missing: scripts/install-deps" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INFOGLEAN_PREFIX="$work/prefix"
"$infoglean" setup >/dev/null
"$regsvr32" -s "$(find "$build/bench" -name 'PassThroughAcquirer.so' | head -1)"

tags=(-metadata "title=A Title" -metadata "artist=An Artist" -metadata "album=An Album"
      -metadata "album_artist=The Band" -metadata track=3/12 -metadata disc=1/2 -metadata date=2019)
ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=500x500 -frames:v 1 "$work/cover.png"
for ext in mp3 flac; do
    file="$work/four-minutes.$ext"
    ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.2:duration=240" \
        -i "$work/cover.png" -map 0:a -map 1:v -c:v png -disposition:v attached_pic -ac 2 "${tags[@]}" "$file"
    hyperfine --style none -N --warmup 1 --runs "$runs" --export-json "$work/$ext.json" \
        -n decode "$run $file Pass-through" -n Tags "$run $file Tags" \
        -n Loudness "$run $file Loudness" -n Loudness+Tags "$run $file Loudness Tags" >/dev/null
    python3 - "$work/$ext.json" "$ext" <<'PY'
import json, sys
median = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"{sys.argv[2]}: medians in seconds")
for name, t in median.items():
    print(f"  {name:<16} {t:8.3f}")
print(f"  Tags over decode: {1000 * (median['Tags'] - median['decode']):.1f} ms; "
      f"beside Loudness: {1000 * (median['Loudness+Tags'] - median['Loudness']):.1f} ms")
PY
done

library="$work/library"
for a in $(seq -w 1 10); do
    mkdir -p "$library/album $a"
    for t in $(seq -w 1 20); do
        ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=color=pink:amplitude=0.$((10#$t % 9 + 1)):duration=3" -ac 2 \
            -metadata "album=Album $a" -metadata "album_artist=Band $((10#$a % 3))" -metadata "track=$t" \
            -metadata "title=Track $t" "$library/album $a/$t.flac"
    done
done
"$infoglean" scan --acquirer Tags --acquirer Loudness -- "$library" >/dev/null 2>&1
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/library.json" \
    -n "album by folder" "$infoglean album $(printf "'%s' " "$library"/album*)" \
    -n "album by tag" "$infoglean album --album-by tag '$library'" \
    -n "show --csv" "$infoglean show --csv '$library'" >/dev/null
python3 - "$work/library.json" <<'PY'
import json, sys
print("200 stored tracks: medians in seconds")
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"  {r['command']:<16} {r['median']:8.3f}")
PY
