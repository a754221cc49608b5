#!/usr/bin/env bash
# A scan as a Slurm job array against one process, on this machine: 200 four-minute files scanned
#   single:      infoglean scan LIBRARY --jobs 15 (one process; the cores by default)
#   slurm-scan:  scripts/slurm-scan LIBRARY --tasks 3 --cpus-per-task 5 --wait, on a three-node
#                cluster of this host (scripts/slurm-test-cluster), from submission to imported
#   slurm-true:  the same array, import and report jobs, each running `true`: Slurm's own latency
# side by side in one run (hyperfine, --runs R each, every run on fresh prefixes), then what the
# shards add on top of the scan: the tasks' own scan and export times and the import's, from their
# logs. Then import speed: an export of 10,000 stored files (one real four-minute file's results,
# each under a path of its own) imported into a fresh prefix, imported again (every result kept),
# and exported.
#   bench/cluster_bench.sh [--runs R] [--files N] [--jobs J] [build-dir]   (as root; default build/default)
# The files are made once (distinct tones and noise, MP3 at 128 kb/s, ~770 MB) into
# ${INFOGLEAN_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/infoglean-bench}/cluster-N: outside
# the repository, kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3 files=200 jobs=15
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --files) files=${2:?--files needs a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    -h|--help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
build=${1:-build/default}
infoglean=$(pwd)/$build/cli/infoglean
[[ -x $infoglean ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }
per_task=$((jobs / 3))

cache=${INFOGLEAN_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/infoglean-bench}/cluster-$files
if [[ ! -f $cache/.complete ]]; then
  echo "making $files four-minute files in $cache (once)" >&2
  mkdir -p "$cache"
  seq 1 "$files" | xargs -P "$(nproc)" -I{} sh -c '
    i={}; f=$(printf "%s/track-%04d.mp3" "$1" "$i")
    [ -f "$f" ] || ffmpeg -nostdin -v error -y \
      -f lavfi -i "sine=frequency=$((200 + 7 * i)):sample_rate=44100:duration=240" \
      -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.$((i % 9 + 1)):duration=240:seed=$i" \
      -filter_complex "[0][1]amerge=inputs=2" -ac 2 -b:a 128k "$f.part.mp3" && mv "$f.part.mp3" "$f"' _ "$cache"
  touch "$cache/.complete"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same jobs as slurm-scan submits, each running `true`.
cat >"$work/slurm-true" <<'SH'
#!/usr/bin/env bash
set -euo pipefail
array=$(sbatch --parsable --array=1-3 --cpus-per-task="$1" -o /dev/null --wrap true)
report=$(sbatch --parsable --dependency=afterany:"$array" -o /dev/null --wrap true)
import=$(sbatch --parsable --dependency=afterok:"$array" --kill-on-invalid-dep=yes -o /dev/null --wrap true)
for job in $report $import; do while [[ -n $(squeue -h -j "$job" -o %i) ]]; do sleep 0.2; done; done
SH
chmod +x "$work/slurm-true"

cat >"$work/inside" <<SH
#!/usr/bin/env bash
set -euo pipefail
hyperfine --runs $runs --export-csv "$work/scan.csv" \\
  -n single --prepare 'rm -rf "$work/single" && "$infoglean" --prefix "$work/single" setup' \\
  '"$infoglean" --prefix "$work/single" scan "$cache" --jobs $jobs' \\
  -n slurm-scan --prepare 'rm -rf "$work/shared" "$work/local" "$work/central"' \\
  'scripts/slurm-scan "$cache" --tasks 3 --cpus-per-task $per_task --shared "$work/shared" --local "$work/local" --central "$work/central" --infoglean "$infoglean" --wait' \\
  -n slurm-true --prepare true '"$work/slurm-true" $per_task'
SH
chmod +x "$work/inside"
echo "scan: $files files of 4:00 in $cache" >&2
scripts/slurm-test-cluster --cpus "$jobs" -- "$work/inside" >&2

median() { awk -F, -v n="$1" '$1 == n { print $4 }' "$2"; }  # of hyperfine's CSV: command,mean,stddev,median,...
single=$(median single "$work/scan.csv") sharded=$(median slurm-scan "$work/scan.csv") latency=$(median slurm-true "$work/scan.csv")
task_scan=$(grep -h ': scan .* s, export' "$work"/shared/logs/shard-*.out | awk '{ if ($3 > m) m = $3 } END { print m }')
task_export=$(grep -h ': scan .* s, export' "$work"/shared/logs/shard-*.out | awk '{ if ($6 > m) m = $6 } END { print m }')
import_s=$(grep -h '^import: ' "$work/shared/logs/import.out" | awk '{ print $2 }')
shard_sizes=$(grep -hE ' files?: .* scanned' "$work"/shared/logs/shard-*.out | awk '{ printf "%s%s", sep, $1; sep = "/" }')

# Import speed: one real file's results under 10,000 paths.
"$infoglean" --prefix "$work/single" export "$cache/track-0001.mp3" --relative-to "$cache" --out "$work/one.jsonl" 2>/dev/null
line=$(sed -n 2p "$work/one.jsonl")
{
  sed -n 1p "$work/one.jsonl"
  for i in $(seq -w 1 10000); do printf '%s\n' "${line/\"path\":\"track-0001.mp3\"/\"path\":\"stored/$i.mp3\"}"; done
  echo '{"end":true,"files":10000}'
} >"$work/10000.jsonl"
hyperfine --runs "$runs" --export-csv "$work/import.csv" \
  -n import --prepare "rm -rf '$work/p' && '$infoglean' --prefix '$work/p' setup" \
  "'$infoglean' --prefix '$work/p' import '$work/10000.jsonl' --root '$cache'" >&2
"$infoglean" --prefix "$work/p" import "$work/10000.jsonl" --root "$cache" 2>/dev/null
hyperfine --runs "$runs" --export-csv "$work/again.csv" \
  -n again "'$infoglean' --prefix '$work/p' import '$work/10000.jsonl' --root '$cache'" \
  -n export "'$infoglean' --prefix '$work/p' export --out '$work/out.jsonl'" >&2
imp=$(median import "$work/import.csv") again=$(median again "$work/again.csv") expo=$(median export "$work/again.csv")

awk -v single="$single" -v sharded="$sharded" -v latency="$latency" -v tscan="$task_scan" -v texp="$task_export" \
    -v timp="$import_s" -v sizes="$shard_sizes" -v imp="$imp" -v again="$again" -v expo="$expo" -v files="$files" \
    -v jobs="$jobs" -v per="$per_task" -v runs="$runs" -v size="$(du -m "$work/10000.jsonl" | cut -f1)" 'BEGIN {
  added = sharded - latency - tscan
  printf "\n| what (%d files of 4:00, median of %d) | seconds |\n|---|---|\n", files, runs
  printf "| one process: scan --jobs %d | %.2f |\n", jobs, single
  printf "| slurm-scan: 3 tasks x %d CPUs, submit to imported | %.2f |\n", per, sharded
  printf "| Slurm alone: the same jobs running true | %.2f |\n", latency
  printf "| the scan itself: the longest task scan (shards of %s files), last run | %.2f |\n", sizes, tscan
  printf "| what the shards add: slurm-scan - Slurm alone - the scan itself | %.2f (%.1f %% of the scan) |\n", added, 100 * added / tscan
  printf "| of it, last run: the longest task export; the import of all shards | %.2f; %.2f |\n", texp, timp
  printf "| the same from the last run alone: longest export + import | %.2f (%.1f %% of its scan) |\n", texp + timp, 100 * (texp + timp) / tscan
  printf "\n| 10,000 stored files (export of %d MB), median of %d | seconds | files/s |\n|---|---|---|\n", size, runs
  printf "| import into a fresh prefix | %.2f | %.0f |\n", imp, 10000 / imp
  printf "| import again (every result kept) | %.2f | %.0f |\n", again, 10000 / again
  printf "| export | %.2f | %.0f |\n", expo, 10000 / expo
}'
