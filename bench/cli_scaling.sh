#!/usr/bin/env bash
# How `infoglean scan` scales with --jobs, against the machine itself: for N = 1, 2, 4, … and the
# number of cores, the wall time and peak memory of `infoglean scan --force --jobs N` over
#   long:  40 four-minute FLAC files
#   short: 200 five-second MP3 files
# and, in the same run, the machine's own scaling measured two ways: N separate `infoglean`
# processes side by side, each a one-job scan of every Nth file into a prefix of its own (the same
# work with nothing shared but the machine: a scan with N jobs close to it has nothing of its own
# that serialises them), and N `ffmpeg -threads 1` decodes side by side over the same files.
# Speed-ups are against N = 1 of the same column. The steady column leaves out what a scan pays
# once whatever its length: the process start (loading FFmpeg and its libraries takes ~40 ms) and
# each job's first file (its apartment, manager, first graph).
# It is the speed-up of the files after the first round, (files - N) / (time of all files - time of
# N files alone), against the same for one job. Then the time of `infoglean show` over 10,000
# stored files.
#   bench/cli_scaling.sh [--runs R] [--set long|short] [build-dir]      (default build/default)
# Each figure is the median of R runs (default 3), the commands taking turns, so that a machine
# busy with other work weighs on both alike. --set measures one folder only, and skips `show`.
# The files are copies of one ffmpeg-made file per set, so every job decodes the same content.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3
sets=(long short)
with_show=1
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs=${2:?--runs needs a number}; shift 2 ;;
        --set) sets=("${2:?--set needs long or short}"); with_show=0; shift 2 ;;
        -h|--help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) break ;;
    esac
done
build=${1:-build/default}
infoglean="$(pwd)/$build/cli/infoglean"
[[ -x "$infoglean" ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INFOGLEAN_PREFIX="$work/prefix"
"$infoglean" setup >/dev/null

make_set() {  # make_set DIR COUNT SECONDS EXT
    mkdir -p "$1"
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$3" \
        -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.2:duration=$3" \
        -filter_complex "[0][1]amerge=inputs=2" -ac 2 "$1/track-0001.$4"
    for i in $(seq 2 "$2"); do cp "$1/track-0001.$4" "$1/track-$(printf %04d "$i").$4"; done
}
for set in "${sets[@]}"; do
    case "$set" in
        long) make_set "$work/long" 40 240 flac ;;
        short) make_set "$work/short" 200 5 mp3 ;;
        *) echo "unknown set: $set (long or short)" >&2; exit 2 ;;
    esac
done

cores=$(nproc)
jobs_list=()
for (( n = 1; n < cores; n *= 2 )); do jobs_list+=("$n"); done
jobs_list+=("$cores")

# Prints "seconds peak_kb" of one command; the seconds to the millisecond (time's own are to the
# hundredth, too coarse for a first round of a tenth of a second).
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    echo "$(awk -v ns=$(( end - start )) 'BEGIN { printf "%.3f", ns / 1e9 }') $(cat "$work/time")"
}

# Splits a set among N folders, each with a prefix of its own, set up and holding the results of
# a first scan, as the set's own prefix does.
split_set() {  # split_set SET N
    rm -rf "$work/split" && mkdir "$work/split"
    local i=0 f p
    for (( p = 0; p < $2; ++p )); do mkdir "$work/split/part-$p"; done
    for f in $(ls "$work/$1"); do
        ln "$work/$1/$f" "$work/split/part-$(( i % $2 ))/$f"
        i=$(( i + 1 ))
    done
    for (( p = 0; p < $2; ++p )); do
        ( export INFOGLEAN_PREFIX="$work/split/prefix-$p"
          "$infoglean" setup >/dev/null && "$infoglean" scan --jobs 1 "$work/split/part-$p" >/dev/null 2>&1 ) &
    done
    wait
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for set in "${sets[@]}"; do
    "$infoglean" scan --jobs "$cores" "$work/$set" >/dev/null 2>&1  # warms the cache and the prefix
    echo "== $set: $(ls "$work/$set" | wc -l) files"
    printf '%5s %9s %8s %8s %9s %8s %9s %8s %9s %12s\n' jobs scan_s speedup steady procs_s speedup ffmpeg_s speedup \
        peak_MB MB_per_job
    files=$(ls "$work/$set" | wc -l)
    base_scan="" base_ff="" base_kb="" base_rate="" base_procs=""
    for n in "${jobs_list[@]}"; do
        : >"$work/scans" && : >"$work/peaks" && : >"$work/ffmpegs" && : >"$work/rounds" && : >"$work/procs"
        split_set "$set" "$n"
        procs="for (( p = 0; p < $n; ++p )); do INFOGLEAN_PREFIX='$work/split/prefix-'\$p '$infoglean' scan --force"
        procs+=" --jobs 1 '$work/split/part-'\$p >/dev/null 2>&1 & done; wait"
        # The first round alone: N files, one for each job.
        rm -rf "$work/round" && mkdir "$work/round"
        ls "$work/$set" | head -n "$n" | while read -r f; do cp "$work/$set/$f" "$work/round/$f"; done
        for (( r = 0; r < runs; ++r )); do
            read -r one_s one_kb < <(measure "$infoglean" scan --force --jobs "$n" "$work/$set")
            echo "$one_s" >>"$work/scans" && echo "$one_kb" >>"$work/peaks"
            read -r round_s _ < <(measure "$infoglean" scan --force --jobs "$n" "$work/round")
            echo "$round_s" >>"$work/rounds"
            read -r procs_s _ < <(measure bash -c "$procs")
            echo "$procs_s" >>"$work/procs"
            { /usr/bin/time -f '%e' bash -c "ls '$work/$set'/* | xargs -P $n -I{} ffmpeg -nostdin -v error -threads 1 -i {} -f null -" >/dev/null; } 2>&1 | tail -1 >>"$work/ffmpegs"
        done
        scan_s=$(median <"$work/scans") kb=$(median <"$work/peaks") ff_s=$(median <"$work/ffmpegs")
        round_s=$(median <"$work/rounds") procs_s=$(median <"$work/procs")
        rate=$(awk -v f="$files" -v n="$n" -v s="$scan_s" -v r="$round_s" 'BEGIN { printf "%.3f", (f - n) / (s - r) }')
        [[ -z "$base_scan" ]] && { base_scan=$scan_s; base_ff=$ff_s; base_kb=$kb; base_rate=$rate; base_procs=$procs_s; }
        per_job="-"
        (( n > 1 )) && per_job=$(awk -v a="$kb" -v b="$base_kb" -v n="$n" 'BEGIN { printf "%.1f", (a - b) / 1024 / (n - 1) }')
        awk -v n="$n" -v s="$scan_s" -v bs="$base_scan" -v f="$ff_s" -v bf="$base_ff" -v kb="$kb" -v pj="$per_job" \
            -v rate="$rate" -v br="$base_rate" -v p="$procs_s" -v bp="$base_procs" \
            'BEGIN { printf "%5d %9.3f %8.2f %8.2f %9.3f %8.2f %9.2f %8.2f %9.1f %12s\n", n, s, bs / s, rate / br, p, bp / p, f, bf / f, kb / 1024, pj }'
    done
done

(( with_show )) || exit 0
echo "== show of 10,000 stored files"
mkdir -p "$work/many"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" "$work/many/t-00001.flac"
for i in $(seq 2 10000); do cp "$work/many/t-00001.flac" "$work/many/t-$(printf %05d "$i").flac"; done
read -r scan_s _ < <(measure "$infoglean" scan --jobs "$cores" "$work/many")
echo "scan of 10,000 one-second files with $cores jobs: ${scan_s} s"
read -r show_s show_kb < <(measure "$infoglean" show --json "$work/many")
echo "show --json of 10,000 files: ${show_s} s, peak $((show_kb / 1024)) MB"
read -r show_s _ < <(measure "$infoglean" show "$work/many")
echo "show (table) of 10,000 files: ${show_s} s"
