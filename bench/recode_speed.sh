#!/usr/bin/env bash
# quorlin set-cipher on a container against a plain read+write copy of the same file with dd,
# in the same run: both read the whole file and write it back to disk (the copy with
# conv=fsync, as the cipher change flushes every window it writes). Three rounds each,
# alternating, medians and their ratio. Needs root, /dev/fuse and a built tree.
#   bench/recode_speed.sh [SIZE_MIB]     (default 1024; BUILD_DIR, default build)
set -euo pipefail
SIZE_MIB=${1:-1024}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${BUILD_DIR:-$HERE/build}")
source "$HERE/scripts/lib/instance.sh"
bench_instance recode_speed

container=$WORK/big.qvc
"$quorlin" create "$container" --size "$SIZE_MIB" --cipher AES --fs FAT32 --no-fill \
    --password-file "$WORK/password" >/dev/null

copies=()
changes=()
ciphers=(${RECODE_CIPHERS:-Twofish AES Twofish})
for round in 0 1 2; do
    start=$(now)
    dd if="$container" of="$WORK/copy.bin" bs=1M conv=fsync status=none
    copies+=("$(mbps "$SIZE_MIB" "$start" "$(now)")")
    rm -f "$WORK/copy.bin"

    start=$(now)
    "$quorlin" set-cipher "$container" "${ciphers[$round]}" --yes \
        --password-file "$WORK/password" >/dev/null
    changes+=("$(mbps "$SIZE_MIB" "$start" "$(now)")")
done
copy=$(printf '%s\n' "${copies[@]}" | median)
change=$(printf '%s\n' "${changes[@]}" | median)

printf '%-56s %10s\n' "measure (median of 3)" "figure"
printf '%-56s %7.0f MB/s  (%s)\n' "dd copy of the container, read + write + fsync, $SIZE_MIB MiB" \
    "$copy" "$(printf '%.0f ' "${copies[@]}")"
printf '%-56s %7.0f MB/s  (%s)\n' "quorlin set-cipher with its journal, $SIZE_MIB MiB" \
    "$change" "$(printf '%.0f ' "${changes[@]}")"
printf '%-56s %7.2f x     (aim: 0.5 x or more)\n' "set-cipher / copy" \
    "$(echo "$change / $copy" | bc -l)"
