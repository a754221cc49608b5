#!/usr/bin/env bash
# scripts/slurm-scan against a real Slurm cluster (munged, slurmctld, three slurmd on this host, from
# scripts/slurm-test-cluster): its central results equal a one-process scan's, a shard that fails
# is reported and a rerun does only that shard, and the cluster leaves nothing running.
#   slurm_scan_test.sh INFOGLEAN SOURCE_DIR
# Needs root and slurm-wlm + munge; where the cluster cannot start, it fails and says why.
set -euo pipefail
failures=0 passes=0
check() {  # WHAT COMMAND...
  local what=$1; shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
# show --json and album --json, the times of the scans left out: they are all that may differ.
results() {
  "$program" --prefix "$1" show --json "$lib" | sed 's/,"ScannedAt":"[^"]*"//g'
  "$program" --prefix "$1" album --json "$lib"
}

# Inside the cluster: slurm-scan, a failing shard, its rerun, and the results compared.
if [[ ${1:-} == --inside ]]; then
  W=$2 program=$3 source_dir=$4 lib=$2/library
  common=("$lib" --tasks 3 --cpus-per-task 2 --shared "$W/shared" --central "$W/central" --local "$W/local"
          --infoglean "$program" --wait)
  # A shard whose export cannot be written: where it would be written, a folder stands.
  mkdir -p "$W/shared/shard-2-of-3.jsonl.partial"
  rc=0
  first=$("$source_dir/scripts/slurm-scan" "${common[@]}" 2>&1) || rc=$?
  check "a failed shard fails the run (exit $rc)" test "$rc" -eq 1
  check "the failed shard is named: $first" grep -q "^shard 2 of 3 failed (JobState=FAILED, exit code 1:0)" <<<"$first"
  check "its log is named" grep -qF "its log: $W/shared/logs/shard-2-of-3.out" <<<"$first"
  check "the other shards are exported" test -f "$W/shared/shard-1-of-3.jsonl" -a -f "$W/shared/shard-3-of-3.jsonl"
  check "nothing is imported while a shard is missing" test ! -e "$W/central"

  rmdir "$W/shared/shard-2-of-3.jsonl.partial"
  stamps() { stat -c '%n %y' "$W/shared/shard-1-of-3.jsonl" "$W/shared/shard-3-of-3.jsonl" "$W/shared/logs/shard-1-of-3.out"; }
  before=$(stamps)
  rc=0
  second=$("$source_dir/scripts/slurm-scan" "${common[@]}" 2>&1) || rc=$?
  check "the rerun succeeds (exit $rc): $second" test "$rc" -eq 0
  check "the rerun submits shard 2 alone" grep -q "1 of 3 shards to scan (2); 2 already exported" <<<"$second"
  check "the finished shards are left alone" test "$before" = "$(stamps)"
  check "the summary names each shard" grep -q "^shard 3 of 3: .* files\?: .* scanned" <<<"$second"
  check "the album gain is printed" grep -q "ReplayGain album gain" <<<"$second"
  central=$(results "$W/central") single=$(results "$W/single")
  check "the central results are the one-process scan's" test "$central" = "$single"
  check "every file has its results" test "$(grep -c '"stored":true,"stale":false' <<<"$central")" -eq 12
  [[ $central == "$single" ]] || diff <(echo "$single") <(echo "$central") | head -n 20 >&2

  dry=$("$source_dir/scripts/slurm-scan" "${common[@]}" --dry-run 2>&1)
  check "a dry run prints the import's sbatch line" grep -q "^sbatch --parsable --job-name=infoglean-import" <<<"$dry"
  check "a dry run submits nothing" test -z "$(squeue -h -o %i)"
  echo "$passes $failures" >"$W/inside.counts"
  exit 0
fi

program=$1 source_dir=$2
W=$(mktemp -d -t slurm-scan-test.XXXXXX)
trap 'rm -rf "$W"' EXIT
lib=$W/library
mkdir -p "$lib/disc 1" "$lib/disc 2"
i=0
for source in "sine=frequency=220" "sine=frequency=880" "anoisesrc=color=pink:amplitude=0.2" \
              "anoisesrc=color=white:amplitude=0.05" "sine=frequency=440" "anoisesrc=color=brown:amplitude=0.4"; do
  i=$((i + 1))
  for ext in flac mp3; do
    ffmpeg -nostdin -v error -y -f lavfi -i "$source:duration=2" -ac 2 "$lib/disc $((i % 2 + 1))/track $i.$ext"
  done
done
# The yardstick: the same folder in one process.
"$program" --prefix "$W/single" setup >/dev/null
"$program" --prefix "$W/single" scan "$lib" --jobs 4 >/dev/null 2>&1

rc=0
SLURM_TEST_CLUSTER_PIDS=$W/cluster.pids "$source_dir/scripts/slurm-test-cluster" --cpus 6 -- \
  "$0" --inside "$W" "$program" "$source_dir" || rc=$?
[[ -f $W/cluster.pids ]] || { echo "FAILED: the Slurm cluster did not start (exit $rc, see above)" >&2; exit 1; }
check "the cluster stopped cleanly (exit $rc)" test "$rc" -eq 0
left=()
for p in $(cat "$W/cluster.pids"); do ps -p "$p" >/dev/null 2>&1 && left+=("$p"); done
check "no daemon of the cluster is left running (${left[*]:-})" test ${#left[@]} -eq 0
[[ -f $W/inside.counts ]] || { echo "FAILED: the checks inside the cluster did not finish" >&2; exit 1; }
read -r inside_passes inside_failures <"$W/inside.counts"
passes=$((passes + inside_passes)) failures=$((failures + inside_failures))
echo "slurm-scan: $passes passed, $failures failed"
[[ $failures -eq 0 ]]
