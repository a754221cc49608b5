#!/usr/bin/env bash
# `infoglean scan` + `infoglean tag` against `loudgain -a` on the same album folders of four-minute
# files, side by side in hyperfine: at one job and at all cores (loudgain is one process per album,
# run by `xargs -P` over the folders), on untagged copies, then again over the copies they tagged
# (we skip fresh files and leave present tags; loudgain measures again). Ours both with every
# installed acquirer (what `scan` does by default) and with Loudness alone (loudgain's work).
#   bench/tag_vs_peers.sh [build-dir]      (default build/default)
#   ALBUMS (default 16) folders of TRACKS (default 3) files per format of FORMATS (default
#   "mp3 flac"); RUNS (default 3) hyperfine runs; JOBS (default: cores) the parallel figure.
#   The files are made once into ${XDG_CACHE_HOME:-~/.cache}/infoglean-bench/tag-vs-peers.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
build=${1:-build/default}
infoglean="$(pwd)/$build/cli/infoglean"
albums=${ALBUMS:-16}
tracks=${TRACKS:-3}
formats=${FORMATS:-mp3 flac}
runs=${RUNS:-3}
cores=${JOBS:-$(nproc)}
[[ -x "$infoglean" ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }
for tool in hyperfine loudgain ffmpeg python3 xargs; do
    command -v $tool >/dev/null || { echo "$tool is missing: scripts/install-deps" >&2; exit 1; }
done

cache=${XDG_CACHE_HOME:-$HOME/.cache}/infoglean-bench/tag-vs-peers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One album folder per album, each track its own noise at its own level, so that track and album
# gains differ. Made once per format and size; a folder without its "complete" mark is made again.
make_albums() {
    local ext=$1 dir=$2
    [[ -e "$dir/complete" ]] && return
    rm -rf "$dir"
    local a t
    for a in $(seq -w 1 "$albums"); do
        mkdir -p "$dir/album-$a"
        for t in $(seq 1 "$tracks"); do
            printf '%s\0%s\0%s\0' "$dir/album-$a/track-$t.$ext" "$((10#$a * 100 + t))" "0.$((t % 8 + 1))"
        done
    done | xargs -0 -n 3 -P "$(nproc)" sh -c 'ffmpeg -nostdin -v error -y -f lavfi \
        -i "anoisesrc=color=pink:sample_rate=44100:amplitude=$3:seed=$2:duration=240" -ac 2 "$1"' _
    touch "$dir/complete"
}

median_table() {
    python3 - "$@" <<'PY'
import json, sys
title, path = sys.argv[1], sys.argv[2]
median = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
print(title)
loudgain = next(t for name, t in median.items() if name.startswith("loudgain"))
for name, t in median.items():
    print(f"  {name:<34} {t:8.2f} s   {t / loudgain:8.3g}x loudgain's")
PY
}

# Other work on the machine slows the all-cores figures most: say how busy it was.
echo "$(nproc) cores; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ext in $formats; do
    source="$cache/$ext-${albums}x$tracks"
    make_albums "$ext" "$source"
    files=$((albums * tracks))
    for jobs in 1 "$cores"; do
        ours="$work/ours" theirs="$work/theirs" prefix="$work/prefix"
        restore_ours="rm -rf '$ours' '$prefix' && cp -r '$source' '$ours' && INFOGLEAN_PREFIX='$prefix' '$infoglean' setup >/dev/null"
        restore_theirs="rm -rf '$theirs' && cp -r '$source' '$theirs'"
        scan_tag() { # acquirer options...
            echo "INFOGLEAN_PREFIX='$prefix' '$infoglean' scan $* --jobs $jobs '$ours' >/dev/null 2>&1 &&" \
                 "INFOGLEAN_PREFIX='$prefix' '$infoglean' tag --jobs $jobs '$ours'/album-*/ >/dev/null 2>&1"
        }
        loudgain="printf '%s\\0' '$theirs'/album-*/ | xargs -0 -P $jobs -I{} sh -c 'loudgain -q -a -s i \"\$1\"* >/dev/null 2>&1' _ {}"
        hyperfine --style none --runs "$runs" --export-json "$work/first.json" \
            --prepare "$restore_ours" -n "scan + tag, all acquirers" "$(scan_tag)" \
            --prepare "$restore_ours" -n "scan --acquirer Loudness + tag" "$(scan_tag --acquirer Loudness)" \
            --prepare "$restore_theirs" -n "loudgain -a" "$loudgain" >/dev/null
        median_table "$ext, $files files in $albums albums, --jobs $jobs / xargs -P $jobs: untagged copies" "$work/first.json"
        # The copies as the last runs left them: tagged, and ours with fresh stored results.
        hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/again.json" \
            -n "scan + tag again, all acquirers" "$(scan_tag)" \
            -n "loudgain -a again" "$loudgain" >/dev/null
        median_table "$ext, --jobs $jobs: the same files again, already tagged" "$work/again.json"
    done
done
