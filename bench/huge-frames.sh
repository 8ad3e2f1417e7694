#!/usr/bin/env bash
# Peak memory of morvak-export on frames far larger than a screen: COUNT one-bit PNGs of SIZE x
# SIZE pixels (a few kilobytes each, a frame of SIZE*SIZE*4 bytes once decoded), each with a small
# square moved, in every mode given, on one core and on two.
#   bench/huge-frames.sh [--build DIR] [--count N] [--size PIXELS] [--modes "quantize best ..."]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build count=8 size=5600 modes=quantize
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    *) echo "usage: bench/huge-frames.sh [--build DIR] [--count N] [--size PIXELS] [--modes \"MODE...\"]" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$count" "$size" <<'PY'
import struct, sys, zlib
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
row_bytes = (size + 7) // 8
for frame in range(count):
    rows = []
    for y in range(size):
        row = bytearray(b'\xff' * row_bytes)
        if 10 <= y < 60:
            for x in range(frame * 100 % max(1, size - 50), frame * 100 % max(1, size - 50) + 50):
                row[x // 8] &= ~(0x80 >> (x % 8))
        rows.append(b'\x00' + bytes(row))
    header = struct.pack('>IIBBBBB', size, size, 1, 0, 0, 0, 0)
    with open(f'{folder}/{frame:03d}.png', 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))
PY
echo "$count frames of ${size}x$size, $(du -sh "$work" | cut -f1) of PNG files"
for mode in $modes; do
  for cores in 1 2; do
    /usr/bin/time -f "  $mode on $cores core(s): peak %M KB, %e s wall" taskset -c "0-$((cores - 1))" \
      "$build/tools/morvak-export" -q --mode "$mode" -o "$work/out.gif" "$work"/*.png
  done
done
