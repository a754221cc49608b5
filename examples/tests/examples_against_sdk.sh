#!/usr/bin/env bash
# examples_against_sdk.sh BUILD_DIR EXAMPLES_DIR GENERATOR [FLAGS]
# FLAGS (compiler and linker flags, e.g. a sanitizer's) go to every build of the examples.
set -euo pipefail
build=$1 examples=$2 generator=$3
export CFLAGS="${4:-}" CXXFLAGS="${4:-}" LDFLAGS="${4:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The installed tree runs where it is put: install, then move it before using it.
cmake --install "$build" --prefix "$work/staging" >/dev/null
mv "$work/staging" "$work/sdk"

for example in acquirer common_acquirer client; do
  cmake -S "$examples/$example" -B "$work/$example" -G "$generator" -DCMAKE_PREFIX_PATH="$work/sdk" >/dev/null ||
    fail "configuring examples/$example against the installed SDK"
  cmake --build "$work/$example" >/dev/null || fail "building examples/$example against the installed SDK"
done
PKG_CONFIG_PATH="$work/sdk/lib/pkgconfig" make -s -C "$work" -f "$examples/client/Makefile" \
  VPATH="$examples/client" scan-file >/dev/null || fail "building the client with make and pkg-config"

ffmpeg -nostdin -v error -f lavfi \
  -i "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=44100:d=2" -c:a pcm_s16le "$work/tone.wav"

sdk=$work/sdk
export INFOGLEAN_PREFIX=$work/prefix
"$sdk/bin/regsvr32" /s "$sdk/lib/libInfogleanMgr.so" || fail "registering the installed DLL"
"$sdk/bin/regsvr32" /s "$work/acquirer/FrameCounter.so" || fail "registering the example acquirer"

for client in "$work/client/scan-file" "$work/scan-file"; do
  out=$("$client" "$work/tone.wav") || fail "$client exited $?"
  echo "$out"
  grep -qx "Frame counter:" <<<"$out" || fail "$client did not list the example acquirer"
  grep -qx "  Frames = 88200" <<<"$out" || fail "$client: the acquirer did not count 2 s at 44.1 kHz"
  grep -qx "  PeakDBFS = -6.0[0-2]" <<<"$out" || fail "$client: the peak of a half-scale sine is not -6.02 dBFS"
done

# The installed command scans with any acquirer the SDK allows, on the common part or not: each
# file is scanned, its values shown, and a second scan finds them fresh.
"$sdk/bin/regsvr32" /s "$work/common_acquirer/PeakMeter.so" || fail "registering the acquirer on the common part"
scan=$("$sdk/bin/infoglean" scan --json "$work/tone.wav") || fail "infoglean scan with the example acquirers: $scan"
echo "$scan"
grep -q '"status":"scanned"' <<<"$scan" || fail "the example acquirers' scan: $scan"
grep -q '"Frame counter":{"Frames":88200,' <<<"$scan" || fail "the frame counter's values are not shown: $scan"
grep -q '"Peak meter":{"DurationSeconds":"2.000",.*"PeakDBFS":"-6.0[0-2]"' <<<"$scan" ||
  fail "the peak meter's values are not shown: $scan"
again=$("$sdk/bin/infoglean" scan --json "$work/tone.wav") || fail "a second scan: $again"
grep -q '"status":"fresh"' <<<"$again" || fail "the example acquirers' results are not fresh on a second scan: $again"
shown=$("$sdk/bin/infoglean" show "$work/tone.wav") || fail "infoglean show: $shown"
grep -q "^  Frame counter$" <<<"$shown" || fail "show leaves out the frame counter: $shown"
"$sdk/bin/regsvr32" /s /u "$work/common_acquirer/PeakMeter.so" || fail "unregistering the acquirer on the common part"

"$sdk/bin/regsvr32" /s /u "$work/acquirer/FrameCounter.so" || fail "unregistering the example acquirer"
if "$work/scan-file" "$work/tone.wav" >/dev/null 2>&1; then fail "a scan without acquirers succeeded"; fi
# The installed command finds the installed DLL and the bundled acquirers by itself.
"$sdk/bin/infoglean" --prefix "$work/bundled" setup >/dev/null || fail "infoglean setup from the installed tree"
listing=$("$sdk/bin/infoglean" --prefix "$work/bundled" list) || fail "infoglean list from the installed tree"
grep -q "Checksum .*yes .*$sdk/lib/infoglean/acquirers/" <<<"$listing" ||
  fail "the installed acquirers are not listed as usable from the installed tree: $listing"
"$sdk/bin/infoglean" --prefix "$work/bundled" scan "$work/tone.wav" >/dev/null 2>&1 ||
  fail "infoglean scan from the installed tree"
echo "the examples build and run against the installed SDK"
