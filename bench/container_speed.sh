#!/usr/bin/env bash
# Containers through quorlin on a private system instance: creating a container with random
# fill against the disk's own sequential write speed, the time from password to a usable drive
# letter (slot opening with its key derivation, mount, letter), and a file written and read
# through an AES-256 EXT4 container's letter. Needs root, /dev/fuse and a built tree.
#   bench/container_speed.sh [SIZE_MIB]     (default 1024; BUILD_DIR, default build; RUNS)
set -euo pipefail
SIZE_MIB=${1:-1024}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${BUILD_DIR:-$HERE/build}")
source "$HERE/scripts/lib/instance.sh"
bench_instance container_speed

# The disk: the same amount written sequentially with O_DIRECT, as the fill writes; beside it,
# in the same rounds, the creation with fill and without (what the creation costs besides the
# fill: the header's key derivation, mount, the full format's zero pass over the volume, mkfs).
# After the fill the format writes only the file system's structures: no zero pass.
# The fill keeps several 1 MiB writes in flight, which a 1 MiB dd does not: the disk is also
# written in 16 MiB blocks (a deep queue), and the creation is set against the faster of the two.
# RUNS (default 3) interleaved rounds; each figure is their median.
RUNS=${RUNS:-3}
disks=() deep=() creates=() bare=()
for ((round = 0; round < RUNS; round++)); do
    sync
    start=$(now)
    dd if=/dev/zero of="$WORK/plain.bin" bs=1M count="$SIZE_MIB" oflag=direct conv=fsync status=none
    disks+=("$(mbps "$SIZE_MIB" "$start" "$(now)")")
    rm -f "$WORK/plain.bin"
    sync
    start=$(now)
    dd if=/dev/zero of="$WORK/plain.bin" bs=16M count="$((SIZE_MIB / 16))" oflag=direct conv=fsync \
        status=none
    deep+=("$(mbps "$((SIZE_MIB / 16 * 16))" "$start" "$(now)")")
    rm -f "$WORK/plain.bin"
    sync
    start=$(now)
    "$quorlin" create "$WORK/big.qvc" --size "$SIZE_MIB" --cipher AES --fs FAT32 \
        --password-file "$WORK/password" >/dev/null
    creates+=("$(mbps "$SIZE_MIB" "$start" "$(now)")")
    rm -f "$WORK/big.qvc"
    sync
    start=$(now)
    "$quorlin" create "$WORK/big.qvc" --size "$SIZE_MIB" --cipher AES --fs FAT32 --no-fill \
        --password-file "$WORK/password" >/dev/null
    bare+=("$(echo "$(now) - $start" | bc -l)")
    if [ $((round + 1)) -lt "$RUNS" ]; then rm -f "$WORK/big.qvc"; fi # the last one is mounted below
done
disk=$(printf '%s\n' "${disks[@]}" | median)
disk_deep=$(printf '%s\n' "${deep[@]}" | median)
best=$(printf '%s\n' "$disk" "$disk_deep" | sort -g | tail -1)
create=$(printf '%s\n' "${creates[@]}" | median)
bare_time=$(printf '%s\n' "${bare[@]}" | median)

mounts=()
for _ in 1 2 3 4 5; do
    start=$(now)
    "$quorlin" mount "$WORK/big.qvc" --letter M --password-file "$WORK/password" >/dev/null
    mounts+=("$(echo "$(now) - $start" | bc -l)")
    "$quorlin" unmount M >/dev/null
done
mount_time=$(printf '%s\n' "${mounts[@]}" | median)

file_mib=$((SIZE_MIB / 2))
"$quorlin" create "$WORK/ext4.qvc" --size $((file_mib + 256)) --cipher AES --fs EXT4 --no-fill \
    --password-file "$WORK/password" >/dev/null
"$quorlin" mount "$WORK/ext4.qvc" --letter E --password-file "$WORK/password" >/dev/null
start=$(now)
dd if=/dev/zero of="$QUORLIN_DRIVES_DIR/E/bench.bin" bs=1M count="$file_mib" conv=fsync status=none
write=$(mbps "$file_mib" "$start" "$(now)")
"$quorlin" unmount E >/dev/null
"$quorlin" mount "$WORK/ext4.qvc" --letter E --password-file "$WORK/password" >/dev/null
start=$(now)
dd if="$QUORLIN_DRIVES_DIR/E/bench.bin" of=/dev/null bs=1M status=none
read=$(mbps "$file_mib" "$start" "$(now)")

printf '%-52s %10s\n' "measure" "figure"
printf '%-52s %7.0f MB/s\n' "disk: sequential O_DIRECT write, 1 MiB blocks" "$disk"
printf '%-52s %7.0f MB/s\n' "disk: sequential O_DIRECT write, 16 MiB blocks" "$disk_deep"
printf '%-52s %7.0f MB/s  (%.2f x 1 MiB dd, %.2f x the faster dd)\n' \
    "create: AES FAT32 container with fill, $SIZE_MIB MiB" "$create" \
    "$(echo "$create / $disk" | bc -l)" "$(echo "$create / $best" | bc -l)"
printf '%-52s %7.2f s     (the disk writes it in %.2f s)\n' "create without fill (key, mount, full format)" \
    "$bare_time" "$(echo "$SIZE_MIB * 1.048576 / $best" | bc -l)"
printf '%-52s %7.2f s     (median of 5)\n' "mount: password to drive letter" "$mount_time"
printf '%-52s %7.0f MB/s\n' "file write through an AES EXT4 letter, $file_mib MiB" "$write"
printf '%-52s %7.0f MB/s\n' "file read through an AES EXT4 letter (after remount)" "$read"
