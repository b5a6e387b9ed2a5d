#!/usr/bin/env bash
# quorlin set-cipher on a container against dd rewriting the same file in place, in the same run.
#
# Why this baseline: the cipher change reads every byte of the data area and writes it back to
# the SAME file, in place, flushing what it wrote (it must: the journal only holds if a window
# is on disk before the next record). The fair copy does the same work without the cipher and
# without the journal: dd reads the container and rewrites it onto itself (conv=notrunc), with
# conv=fdatasync so its writes reach the disk before it ends. A copy to a second file would
# also allocate new blocks, and a copy from the page cache would skip the read: so the page
# cache is dropped (sync; echo 3 > drop_caches) before EACH run of either side, and both start
# cold. Three rounds, the two sides interleaved, medians and their ratio, with the load
# average (the machine may be shared). Needs root, /dev/fuse and a built tree.
#   bench/recode_speed.sh [SIZE_MIB]     (default 1024; BUILD_DIR, default build;
#                                         RECODE_ROUNDS, default 3)
set -euo pipefail
SIZE_MIB=${1:-1024}
ROUNDS=${RECODE_ROUNDS:-3}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${BUILD_DIR:-$HERE/build}")
source "$HERE/scripts/lib/instance.sh"
bench_instance recode_speed

container=$WORK/big.qvc
"$quorlin" create "$container" --size "$SIZE_MIB" --cipher AES --fs FAT32 --no-fill \
    --password-file "$WORK/password" >/dev/null
# The file is written out once, so that neither side meets holes.
dd if="$container" of="$container" bs=1M conv=notrunc,fdatasync status=none
bytes=$(stat -c %s "$container")
mib=$(echo "$bytes / 1048576" | bc -l)

cold() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
}

copies=()
changes=()
loads=()
# Each change leaves the container in the cipher the next one starts from.
ciphers=(${RECODE_CIPHERS:-Twofish AES})
for ((round = 0; round < ROUNDS; round++)); do
    cold
    start=$(now)
    dd if="$container" of="$container" bs=1M conv=notrunc,fdatasync status=none
    copies+=("$(mbps "$mib" "$start" "$(now)")")

    cold
    start=$(now)
    "$quorlin" set-cipher "$container" "${ciphers[$((round % ${#ciphers[@]}))]}" --yes \
        --password-file "$WORK/password" >/dev/null
    changes+=("$(mbps "$mib" "$start" "$(now)")")
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
done
copy=$(printf '%s\n' "${copies[@]}" | median)
change=$(printf '%s\n' "${changes[@]}" | median)

printf '%-60s %10s\n' "measure (median of $ROUNDS, cold page cache)" "figure"
printf '%-60s %7.0f MB/s  (%s)\n' "dd rewrite in place, conv=notrunc,fdatasync, $SIZE_MIB MiB" \
    "$copy" "$(printf '%.0f ' "${copies[@]}")"
printf '%-60s %7.0f MB/s  (%s)\n' "quorlin set-cipher with its journal, $SIZE_MIB MiB" \
    "$change" "$(printf '%.0f ' "${changes[@]}")"
printf '%-60s %7.2f x     (aim: 0.5 x or more)\n' "set-cipher / dd rewrite" \
    "$(echo "$change / $copy" | bc -l)"
printf '%-60s %s\n' "load average (1 min) after each round" "${loads[*]}"
