#!/usr/bin/env bash
# What `infoglean tag` costs, per format (MP3, FLAC, Opus, M4A), on a folder of 200 four-minute
# files with stored results, at the same --jobs as their scan: `scan --force` of them; `tag` of
# files without tags, which must be rewritten whole, beside a plain `cp -r` of the folder, one
# followed by a sync of its file system (tag syncs every copy before renaming it), and the same
# replacement done with coreutils (each file copied beside itself, synced, renamed over it); and
# `tag` of tagged files whose new values fit in their padding, written in place. Before each timed
# run, the folder and the prefix are put back as they were, opened once and synced (not timed), so
# every run does the same writes, and none checks a copied registry or waits on the writeback of
# the last one's restore. Prints medians and files per second.
#   bench/tag_write_bench.sh [build-dir]   (default build/default)
#   RUNS=N hyperfine's runs per command (default 3); JOBS=N (default: cores); FILES=N (default 200);
#   FORMATS="mp3 flac" to take fewer; WORK=DIR where the files go (default a temporary folder;
#   200 four-minute files of each format take about 5 GB with their copies).
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${RUNS:-3}
jobs=${JOBS:-$(nproc)}
files=${FILES:-200}
formats=${FORMATS:-mp3 flac opus m4a}
infoglean="$(realpath "$build")/cli/infoglean"
[[ -x "$infoglean" ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }
for tool in hyperfine ffmpeg python3; do
    command -v $tool >/dev/null || { echo "$tool is missing: scripts/install-deps" >&2; exit 1; }
done

if [[ -n "${WORK:-}" ]]; then
    work="$WORK"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
export INFOGLEAN_PREFIX="$work/prefix"

# Four minutes of a few sines drifting apart, so that FLAC stays near the size of real music
# rather than of noise or of one tone.
source_file() {
    local ext=$1 out="$work/source.$1"
    local extra=()
    case $ext in
        opus) extra=(-ar 48000 -c:a libopus -b:a 128k) ;;
        m4a) extra=(-c:a aac -b:a 192k) ;;
        mp3) extra=(-b:a 192k) ;;
    esac
    [[ -s "$out" ]] || ffmpeg -nostdin -v error -y -f lavfi \
        -i "aevalsrc=0.2*sin(2*PI*220*t)+0.15*sin(2*PI*(330+t)*t)+0.1*sin(2*PI*495*t*(1+0.01*sin(t))):s=44100:d=240" \
        -ac 2 -metadata "title=Four minutes" "${extra[@]}" "$out"
    # ffmpeg gives every FLAC 8 KiB of padding, in which any tag fits: without it, the first tag
    # run must rewrite the files whole, as for files from elsewhere.
    [[ $ext == flac ]] && python3 - "$out" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
assert data[:4] == b"fLaC"
at, blocks = 4, []
while True:
    last, kind = data[at] & 0x80, data[at] & 0x7F
    size = int.from_bytes(data[at + 1:at + 4], "big")
    if kind != 1:
        blocks.append(bytearray(data[at:at + 4 + size]))
    at += 4 + size
    if last:
        break
for b in blocks:
    b[0] &= 0x7F
blocks[-1][0] |= 0x80
open(path, "wb").write(b"fLaC" + b"".join(blocks) + data[at:])
PY
    echo "$out"
}

report() {
    python3 - "$@" <<'PY'
import json, sys
path, ext, files = sys.argv[1], sys.argv[2], int(sys.argv[3])
m = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
print(f"{ext}: {files} files, medians in seconds (files per second)")
for name, t in m.items():
    print(f"  {name:<24} {t:8.3f}  ({files / t:8.1f}/s)")
print(f"  in place over scan:       {100 * m['tag, in place'] / m['scan --force']:6.2f} %")
print(f"  rewritten over cp:        {m['tag, rewritten'] / m['cp -r']:6.2f} x")
print(f"  rewritten over synced cp: {m['tag, rewritten'] / m['cp -r, synced']:6.2f} x")
print(f"  rewritten over cp, synced, renamed over: {m['tag, rewritten'] / m['cp, synced, renamed over']:6.2f} x")
PY
}

for ext in $formats; do
    src=$(source_file "$ext")
    # An Opus file's R128 gains do not depend on --target; its ReplayGain tags do.
    mode=()
    [[ $ext == opus ]] && mode=(--opus rg)
    dir="$work/$ext" pristine="$work/$ext.pristine" tagged="$work/$ext.tagged"
    rm -rf "$dir" "$pristine" "$tagged" "$work/prefix" "$work/prefix."* "$work/$ext.copy"
    mkdir -p "$dir"
    for i in $(seq -w 1 "$files"); do cp "$src" "$dir/$i.$ext"; done
    "$infoglean" setup >/dev/null
    "$infoglean" scan --jobs "$jobs" "$dir" >/dev/null 2>&1
    cp -a "$dir" "$pristine"
    cp -a "$work/prefix" "$work/prefix.pristine"
    summary=$("$infoglean" tag "${mode[@]}" --jobs "$jobs" "$dir" 2>&1 >/dev/null | tail -1)
    [[ "$summary" == *"0 in place, $files rewritten"* ]] || { echo "$ext: not all rewritten: $summary" >&2; exit 1; }
    cp -a "$dir" "$tagged"
    cp -a "$work/prefix" "$work/prefix.tagged"
    restore="rm -rf '$dir' '$work/prefix' && cp -a"
    # A copied prefix is not the one its registry last closed, so the first program to open it reads
    # its hives through once to check them: a cost of the copy, which a real tag run after a scan does
    # not pay. One `show` of a file pays it before the timed run.
    reopen="'$infoglean' show '$dir/$(printf '%0*d' ${#files} 1).$ext' >/dev/null"
    # What the rewrite is, done with coreutils for every file at the same --jobs: a copy beside the
    # file, synced, renamed over it; then the folder synced.
    replace_one="$work/replace-one"
    printf '%s\n' '#!/bin/sh' 'new="${1%/*}/.${1##*/}.new"' 'cp "$1" "$new" && sync "$new" && mv "$new" "$1"' \
        >"$replace_one"
    chmod +x "$replace_one"
    hyperfine --style none -N --runs "$runs" --export-json "$work/$ext.json" \
        -n "scan --force" --prepare "sync" "$infoglean scan --force --jobs $jobs $dir" \
        -n "tag, rewritten" --prepare "sh -c \"$restore '$pristine' '$dir' && cp -a '$work/prefix.pristine' '$work/prefix' && $reopen && sync\"" \
        "$infoglean tag ${mode[*]} --jobs $jobs $dir" \
        -n "cp -r" --prepare "sh -c \"rm -rf '$work/$ext.copy' && sync\"" "cp -r $pristine $work/$ext.copy" \
        -n "cp -r, synced" --prepare "sh -c \"rm -rf '$work/$ext.copy' && sync\"" \
        "sh -c \"cp -r '$pristine' '$work/$ext.copy' && sync -f '$work/$ext.copy'\"" \
        -n "cp, synced, renamed over" --prepare "sh -c \"rm -rf '$dir' && cp -a '$pristine' '$dir' && sync\"" \
        "sh -c \"find '$dir' -name '*.$ext' -print0 | xargs -0 -P $jobs -n 1 '$replace_one' && sync -f '$dir'\"" \
        -n "tag, in place" --prepare "sh -c \"$restore '$tagged' '$dir' && cp -a '$work/prefix.tagged' '$work/prefix' && $reopen && sync\"" \
        "$infoglean tag ${mode[*]} --jobs $jobs --target -17 $dir" >/dev/null
    # The timed runs did what they are named for.
    sh -c "$restore '$tagged' '$dir' && cp -a '$work/prefix.tagged' '$work/prefix'"
    summary=$("$infoglean" tag "${mode[@]}" --jobs "$jobs" --target -17 "$dir" 2>&1 >/dev/null | tail -1)
    [[ "$summary" == *"$files tagged ($files in place"* ]] || { echo "$ext: not all in place: $summary" >&2; exit 1; }
    report "$work/$ext.json" "$ext" "$files"
    rm -rf "$dir" "$pristine" "$tagged" "$work/$ext.copy" "$work/prefix.pristine" "$work/prefix.tagged" "$replace_one"
done
