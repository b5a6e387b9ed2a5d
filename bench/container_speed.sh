#!/usr/bin/env bash
# Containers through quorlin on a private system instance: creating a container with random
# fill against the disk's own sequential write speed, the time from password to a usable drive
# letter (slot opening with its key derivation, mount, letter), and a file written and read
# through an AES-256 EXT4 container's letter. Needs root, /dev/fuse and a built tree.
#   bench/container_speed.sh [SIZE_MIB]     (default 1024; BUILD_DIR, default build)
set -euo pipefail
SIZE_MIB=${1:-1024}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${BUILD_DIR:-$HERE/build}")
source "$HERE/scripts/lib/instance.sh"
bench_instance container_speed

# The disk: the same amount written sequentially with O_DIRECT, as the fill writes.
start=$(now)
dd if=/dev/zero of="$WORK/plain.bin" bs=1M count="$SIZE_MIB" oflag=direct conv=fsync status=none
disk=$(mbps "$SIZE_MIB" "$start" "$(now)")
rm -f "$WORK/plain.bin"

start=$(now)
"$quorlin" create "$WORK/big.qvc" --size "$SIZE_MIB" --cipher AES --fs FAT32 \
    --password-file "$WORK/password" >/dev/null
create=$(mbps "$SIZE_MIB" "$start" "$(now)")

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
printf '%-52s %7.0f MB/s\n' "disk: sequential O_DIRECT write, $SIZE_MIB MiB" "$disk"
printf '%-52s %7.0f MB/s  (%.2f x disk)\n' "create: AES FAT32 container with fill, $SIZE_MIB MiB" \
    "$create" "$(echo "$create / $disk" | bc -l)"
printf '%-52s %7.2f s     (median of 5)\n' "mount: password to drive letter" "$mount_time"
printf '%-52s %7.0f MB/s\n' "file write through an AES EXT4 letter, $file_mib MiB" "$write"
printf '%-52s %7.0f MB/s\n' "file read through an AES EXT4 letter (after remount)" "$read"
