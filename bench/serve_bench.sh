#!/usr/bin/env bash
# `infoglean serve` on a library of COUNT stored files (default 100000), made without scanning COUNT
# files: the results of three scanned three-minute tracks are exported, repeated under COUNT
# made-up paths (ten tracks an album, "…/Artist NNNN/Album NN/TT Title N.flac") and imported.
# The paths name no files, so the server sees every copy as stale; what it reads and sorts is
# what COUNT scanned files give it. Set LIBRARY_PREFIX to a prefix made by an earlier run to
# skip making it again (it is kept, and its path printed, when set to a folder that does not exist).
# Reports: the library's making; the index's build time; the server's own time (its
# Server-Timing header, median and largest of REPEAT requests) for the first library page, sorted
# and filtered pages, an album and a track's data; 50 concurrent clients with wrk (requests,
# errors, latency percentiles); the server's memory (VmRSS, VmHWM).
#   bench/serve_bench.sh [BUILD_DIR] [COUNT]
set -euo pipefail
build=${1:-build/default}
count=${2:-100000}
repeat=20
infoglean=$build/cli/infoglean
[[ -x $infoglean ]] || { echo "serve_bench: $infoglean not built" >&2; exit 2; }
command -v wrk >/dev/null || { echo "serve_bench: wrk not found (scripts/install-deps installs it)" >&2; exit 2; }

work=$(mktemp -d -t serve-bench-XXXXXX)
server=
cleanup() { [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export INFOGLEAN_PREFIX=${LIBRARY_PREFIX:-$work/prefix}
if [[ ! -d $INFOGLEAN_PREFIX/registry ]]; then
  mkdir -p "$work/media"
  "$infoglean" setup >/dev/null
  # Three tracks of three minutes: gating histograms and waveforms of a real track's size.
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=180" -ac 2 "$work/media/a.flac"
  ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:duration=180" -ac 2 "$work/media/b.mp3"
  ffmpeg -nostdin -v error -f lavfi -i "aevalsrc=0.2*sin(2*PI*220*t)*sin(PI*t/7):duration=180" -ac 2 "$work/media/c.flac"
  "$infoglean" scan "$work/media" >/dev/null 2>&1
  "$infoglean" export --out "$work/three.jsonl" 2>/dev/null
  python3 - "$work/three.jsonl" "$count" "$work/library.jsonl" <<'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
head, files, count = lines[0], [json.loads(l) for l in lines[1:-1]], int(sys.argv[2])
with open(sys.argv[3], "w") as out:
    out.write(head + "\n")
    for i in range(count):
        f = dict(files[i % len(files)])
        f["path"] = "/library/Artist %04d/Album %02d/%02d Title %d.flac" % (i // 100, (i // 10) % 10, i % 10 + 1, i)
        out.write(json.dumps(f, separators=(",", ":")) + "\n")
    out.write(json.dumps({"end": True, "files": count}) + "\n")
PY
  start=$(date +%s.%N)
  "$infoglean" import "$work/library.jsonl" >/dev/null
  echo "imported $count files' results in $(echo "$(date +%s.%N) - $start" | bc | xargs printf '%.1f') s"
  rm -f "$work/three.jsonl" "$work/library.jsonl"
  [[ -n ${LIBRARY_PREFIX:-} ]] && echo "the library stays in $LIBRARY_PREFIX"
fi

"$infoglean" serve --listen 127.0.0.1:0 2>"$work/serve.err" &
server=$!
for _ in $(seq 600); do grep -q "Ctrl-C stops" "$work/serve.err" && break; sleep 0.1; done
grep "files in" "$work/serve.err" | sed 's/^infoglean serve: /index: /'
url=$(grep -o 'http://[^ ]*' "$work/serve.err" | head -1)
url=${url%/}

# The server's own time for a request, REPEAT times: median and largest, in ms.
timed() {
  local what=$1 target=$2
  for _ in $(seq $repeat); do
    curl -s -o /dev/null -D - "$url$target" | tr -d '\r' | sed -n 's/^Server-Timing: app;dur=//p'
  done | sort -n | awk -v what="$what" '{v[NR]=$1} END {printf "%-44s median %8.2f ms   max %8.2f ms\n", what, v[int((NR+1)/2)], v[NR]}'
}
track=$(curl -s "$url/api/tracks?limit=1&offset=5000" | sed -n 's/.*"id":"\([0-9a-f]*\)".*/\1/p' | head -1)
album=$(curl -s "$url/api/albums?limit=1&offset=500" | sed -n 's/.*"id":"\([0-9a-f]*\)".*/\1/p' | head -1)
echo "server time, $repeat requests each:"
timed "first library page (100 rows by path)" "/api/tracks"
timed "sorted by loudness, falling" "/api/tracks?sort=lufs&order=desc"
timed "sorted by true peak, page 500" "/api/tracks?sort=truepeak&offset=50000"
timed "filtered by text (Artist 0042)" "/api/tracks?q=artist%200042"
timed "filtered by text, no match" "/api/tracks?q=no-such-name"
timed "filtered and sorted (album gain)" "/api/tracks?q=album%2007&sort=albumgain"
timed "albums, sorted by loudness" "/api/albums?sort=lufs"
timed "one album with its tracks" "/api/albums/$album"
timed "track: values" "/api/tracks/$track"
timed "track: waveform" "/api/tracks/$track/waveform"
timed "track: histogram" "/api/tracks/$track/histogram"

cat > "$work/mix.lua" <<LUA
local targets = {"/api/tracks", "/api/tracks?sort=lufs&order=desc", "/api/tracks?q=artist%200042",
  "/api/tracks?sort=gain&offset=20000", "/api/albums?sort=gain", "/api/tracks/$track",
  "/api/tracks/$track/waveform", "/api/tracks/$track/histogram", "/api/albums/$album", "/app.js"}
local i = 0
request = function()
  i = i + 1
  return wrk.format("GET", targets[(i % #targets) + 1])
end
LUA
echo "50 concurrent clients for 15 s, a mix of list pages, track data, albums and assets:"
wrk -t 2 -c 50 -d 15s --latency -s "$work/mix.lua" "$url" | sed -n '/Latency/,$p'
grep -E '^(VmRSS|VmHWM)' "/proc/$server/status" | sed 's/^/server memory: /'
