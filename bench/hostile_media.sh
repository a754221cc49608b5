#!/usr/bin/env bash
# Peak memory and time of `decode_bench` on small files whose headers lie about their size: a WAV
# saying 2^31 - 1 Hz (stereo and 8 channels), 1 Hz, or a LIST chunk of gigabytes, and a FLAC with
# one frame saying 1 Hz. Each is made from a file of the ffmpeg program; each must be refused or
# decoded in about the memory of the honest file, which comes first.
#   bench/hostile_media.sh [build-dir]      (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bench="$build/bench/decode_bench"
[[ -x "$bench" ]] || { echo "build first: cmake --build --preset default" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INFOGLEAN_PREFIX="$work/prefix"
ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=5 -ac 2 "$work/honest.wav"
ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=5 -ac 2 "$work/honest.flac"

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
wav = open(f"{work}/honest.wav", "rb").read()
assert wav[12:16] == b"fmt " and wav[36:40] == b"LIST" and wav[48:52] == b"ISFT"
def fmt(name, channels, rate, align):
    b = bytearray(wav)
    struct.pack_into("<HIIH", b, 22, channels, rate, (rate * align) & 0xffffffff, align)
    open(f"{work}/{name}", "wb").write(b)
fmt("rate-2e31.wav", 2, 0x7fffffff, 4)
fmt("rate-2e31-8ch.wav", 8, 0x7fffffff, 16)
fmt("rate-1hz.wav", 2, 1, 4)
b = bytearray(wav)
b[43], b[55] = 0xe5, 0xff  # LIST size 0xe500001a, ISFT size 0xff00000e
open(f"{work}/list-chunk.wav", "wb").write(b)

def crc8(data):
    c = 0
    for x in data:
        c ^= x
        for _ in range(8):
            c = ((c << 1) ^ 0x07) & 0xff if c & 0x80 else (c << 1) & 0xff
    return c
flac = bytearray(open(f"{work}/honest.flac", "rb").read())
at, last = 4, False
while not last:
    last = flac[at] & 0x80
    at += 4 + int.from_bytes(flac[at + 1:at + 4], "big")
found, k = 0, at + 1
while found < 4:  # the fifth frame header: a one-byte frame number, no extra header bytes
    k = flac.index(b"\xff\xf8", k + 1)
    if not flac[k + 4] & 0x80 and crc8(flac[k:k + 5]) == flac[k + 5]:
        found += 1
assert flac[k + 2] & 0x0f < 12
flac[k + 2] = (flac[k + 2] & 0xf0) | 13  # a 16-bit rate in Hz follows the frame number
flac[k + 5:k + 6] = b"\x00\x01" + bytes([0])
flac[k + 7] = crc8(flac[k:k + 7])
open(f"{work}/frame-1hz.flac", "wb").write(flac)
PY

printf '%-20s %8s %12s %8s\n' file bytes peak_kb seconds
for f in honest.wav rate-2e31.wav rate-2e31-8ch.wav rate-1hz.wav list-chunk.wav honest.flac frame-1hz.flac; do
    /usr/bin/time -f "%M %e" -o "$work/time" "$bench" "$work/$f" >/dev/null 2>&1 || true
    read -r peak seconds < <(tail -n 1 "$work/time")
    printf '%-20s %8s %12s %8s\n' "$f" "$(stat -c %s "$work/$f")" "$peak" "$seconds"
done
