#!/bin/bash
# Sequential write then read of a file through QUORLIN_DRIVES_DIR/X on an AES container mounted
# with quorlin, for each file system, beside the same file system on a plain loop image (the
# same driver: the kernel's where it has one, else ntfs-3g or fusefat), in one run. Needs root,
# /dev/fuse, a built tree (BUILD_DIR, default build) and the tools: mkfs.fat, mkntfs, mkfs.ext4,
# ntfs-3g, fusefat. Installs nothing; says what is missing.
#   bench/disk_throughput.sh [SIZE_MIB]   (default 512)
# RUNS (default 3): each figure is the median of that many write-then-read rounds; the letter and
# the plain image take turns round by round.
# FILESYSTEMS (default "EXT4 NTFS FAT32"): which file systems to measure.
set -u
SIZE_MIB=${1:-512}
RUNS=${RUNS:-3}
FILESYSTEMS=${FILESYSTEMS:-EXT4 NTFS FAT32}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${BUILD_DIR:-$HERE/build}")
source "$HERE/scripts/lib/instance.sh"
missing=()
for tool in mkfs.fat mkntfs mkfs.ext4 ntfs-3g fusefat dd losetup bc; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
quorlin_binaries "$BUILD_DIR" 2>/dev/null || missing+=("the built tree in $BUILD_DIR")
if [ "$(id -u)" != 0 ] || [ ! -w /dev/fuse ]; then missing+=("root and /dev/fuse"); fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "disk_throughput: missing: ${missing[*]}" >&2
    exit 2
fi

WORK=$(mktemp -d /var/tmp/quorlin-disk-bench.XXXXXX)
VOLUME_MIB=$((SIZE_MIB * 2 + 256))
export QUORLIN_RUNTIME_DIR=$WORK/run QUORLIN_STATE_DIR=$WORK/state
export QUORLIN_DRIVES_DIR=$WORK/drives QUORLIN_SYSTEM_DIR=$WORK/system
cleanup() {
    for m in "$WORK"/plain-*; do
        mountpoint -q "$m" 2>/dev/null && umount "$m"
    done
    "$quorlin" unmount-all --force >/dev/null 2>&1
    "$kernelhost" stop >/dev/null 2>&1
    rm -rf "$WORK"
}
trap cleanup EXIT

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true; }

# Prints "write_MBps read_MBps" for one round on a file in folder $1.
measure_once() {
    local dir=$1 file=$1/bench.bin
    local start end
    start=$(date +%s.%N)
    dd if=/dev/zero of="$file" bs=1M count="$SIZE_MIB" conv=fsync status=none || return 1
    end=$(date +%s.%N)
    local w
    w=$(echo "$SIZE_MIB * 1.048576 / ($end - $start)" | bc -l)
    drop_caches
    start=$(date +%s.%N)
    dd if="$file" of=/dev/null bs=1M status=none || return 1
    end=$(date +%s.%N)
    local r
    r=$(echo "$SIZE_MIB * 1.048576 / ($end - $start)" | bc -l)
    rm -f "$file"
    printf "%.0f %.0f\n" "$w" "$r"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Prints "write_MBps read_MBps" twice (folder $1's medians, then folder $2's) over RUNS rounds
# in which the two folders take turns, so that both sides meet the same moments of a shared
# machine.
measure_pair() {
    local first=() second=() i
    for ((i = 0; i < RUNS; i++)); do
        first+=("$(measure_once "$1")") || return 1
        second+=("$(measure_once "$2")") || return 1
    done
    local side
    for side in first second; do
        local -n rounds=$side
        printf '%s %s\n' "$(printf "%s\n" "${rounds[@]}" | cut -d' ' -f1 | median)" \
            "$(printf "%s\n" "${rounds[@]}" | cut -d' ' -f2 | median)"
    done
}

plain() { # $1 format -> mount point of a plain loop image formatted the same way
    local fs=$1 img=$WORK/plain-$1.img dir=$WORK/plain-$1
    truncate -s ${VOLUME_MIB}M "$img"
    mkdir -p "$dir"
    case $fs in
    EXT4) mkfs.ext4 -F -q -E lazy_itable_init=0,nodiscard "$img" && mount -o loop "$img" "$dir" ;;
    NTFS) mkntfs -F -f -q "$img" && if grep -qw ntfs3 /proc/filesystems; then
              mount -t ntfs3 -o loop "$img" "$dir"; else ntfs-3g -o big_writes "$img" "$dir"; fi ;;
    FAT32) mkfs.fat -F 32 "$img" >/dev/null && if grep -qw vfat /proc/filesystems; then
               mount -o loop "$img" "$dir"; else fusefat -o rw+ "$img" "$dir"; fi ;;
    esac
    echo "$dir"
}

declare -A RESULT
# The AES containers: one private system instance, each container made and mounted by quorlin.
start_quorlin_system "$BUILD_DIR" quiet || exit 1
printf 'disk benchmark password\n' >"$WORK/password"
chmod 600 "$WORK/password"
for fs in $FILESYSTEMS; do
    container=$WORK/volume-$fs.qvc
    if ! "$quorlin" create "$container" --size "$VOLUME_MIB" --cipher AES --fs "$fs" --no-fill \
        --password-file "$WORK/password" >/dev/null ||
        ! "$quorlin" mount "$container" --letter X --password-file "$WORK/password" >/dev/null; then
        echo "disk_throughput: $fs container could not be made and mounted" >&2
        continue
    fi
    d=$(plain $fs)
    pair=$(measure_pair "$QUORLIN_DRIVES_DIR/X" "$d")
    RESULT[vol-$fs]=$(echo "$pair" | sed -n 1p)
    RESULT[plain-$fs]=$(echo "$pair" | sed -n 2p)
    "$quorlin" unmount X >/dev/null
    rm -f "$container"
    umount "$d"
done

ratio() { echo "$1 / $2" | bc -l | xargs printf "%.2f"; }
printf "%-8s %12s %12s %14s %14s %10s %10s\n" fs vol-write vol-read plain-write plain-read w-ratio r-ratio
for fs in $FILESYSTEMS; do
    [ -n "${RESULT[vol-$fs]:-}" ] || continue
    set -- ${RESULT[vol-$fs]} ${RESULT[plain-$fs]}
    printf "%-8s %9s MB/s %9s MB/s %11s MB/s %11s MB/s %10s %10s\n" $fs $1 $2 $3 $4 \
        "$(ratio $1 $3)" "$(ratio $2 $4)"
done
echo "targets: EXT4, NTFS, FAT32 >= 0.8 x plain for writes and cold reads"
