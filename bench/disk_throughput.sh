#!/bin/bash
# Sequential write then read of a file through QUORLIN_DRIVES_DIR/X on an AES volume, for each
# file system, beside the same file system on a plain loop image and beside gocryptfs, in one
# run. Needs root, /dev/fuse, a built tree (BUILD_DIR, default build) with the disk benchmark
# client, and the tools: mkfs.fat, mkntfs, mkfs.ext4, ntfs-3g, fusefat, gocryptfs. Installs
# nothing; says what is missing.
#   bench/disk_throughput.sh [SIZE_MIB]   (default 512)
# RUNS (default 3): each figure is the median of that many write-then-read rounds.
# FILESYSTEMS (default "EXT4 NTFS FAT32"): which file systems to measure.
set -u
SIZE_MIB=${1:-512}
RUNS=${RUNS:-3}
FILESYSTEMS=${FILESYSTEMS:-EXT4 NTFS FAT32}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$HERE/build}
CLIENT=$BUILD_DIR/platform/host/tests/disk_bench_volume
missing=()
for tool in mkfs.fat mkntfs mkfs.ext4 ntfs-3g fusefat gocryptfs dd losetup; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x "$CLIENT" ] || missing+=("$CLIENT (build the tree)")
if [ "$(id -u)" != 0 ] || [ ! -w /dev/fuse ]; then missing+=("root and /dev/fuse"); fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "disk_throughput: missing: ${missing[*]}" >&2
    exit 2
fi

WORK=$(mktemp -d /var/tmp/quorlin-disk-bench.XXXXXX)
VOLUME_MIB=$((SIZE_MIB * 2 + 256))
cleanup() {
    for m in "$WORK"/plain-* "$WORK"/gocrypt; do
        mountpoint -q "$m" 2>/dev/null && umount "$m"
    done
    [ -n "${CLIENT_PID:-}" ] && kill "$CLIENT_PID" 2>/dev/null && wait "$CLIENT_PID" 2>/dev/null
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

# Prints the median "write_MBps read_MBps" of RUNS rounds in folder $1.
measure() {
    local rounds=() i
    for ((i = 0; i < RUNS; i++)); do
        rounds+=("$(measure_once "$1")") || return 1
    done
    local w r
    w=$(printf "%s\n" "${rounds[@]}" | cut -d' ' -f1 | median)
    r=$(printf "%s\n" "${rounds[@]}" | cut -d' ' -f2 | median)
    echo "$w $r"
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
# The AES volumes: one private instance, the client formats letter X with each file system.
mkfifo "$WORK/ready" "$WORK/go"
"$CLIENT" "$WORK/instance" "$VOLUME_MIB" "$WORK/ready" "$WORK/go" &
CLIENT_PID=$!
exec 3<"$WORK/ready" 4>"$WORK/go"
for fs in $FILESYSTEMS; do
    echo "$fs" >&4
    read -r line <&3 || { echo "disk_throughput: the volume client ended" >&2; exit 1; }
    set -- $line
    [ "$1" = ok ] || { echo "disk_throughput: $fs volume: $line" >&2; continue; }
    RESULT[vol-$fs]=$(measure "$2")
    d=$(plain $fs)
    RESULT[plain-$fs]=$(measure "$d")
    umount "$d"
done
echo quit >&4

mkdir -p "$WORK/gocrypt-cipher" "$WORK/gocrypt"
echo bench-password >"$WORK/gocrypt-pass"
gocryptfs -q -init -passfile "$WORK/gocrypt-pass" "$WORK/gocrypt-cipher" >/dev/null 2>&1
gocryptfs -q -passfile "$WORK/gocrypt-pass" "$WORK/gocrypt-cipher" "$WORK/gocrypt"
RESULT[gocryptfs]=$(measure "$WORK/gocrypt")
umount "$WORK/gocrypt"

ratio() { echo "$1 / $2" | bc -l | xargs printf "%.2f"; }
set -- ${RESULT[gocryptfs]}
gw=$1 gr=$2
printf "%-8s %12s %12s %14s %14s %10s %10s\n" fs vol-write vol-read plain-write plain-read w-ratio r-ratio
for fs in $FILESYSTEMS; do
    [ -n "${RESULT[vol-$fs]:-}" ] || continue
    set -- ${RESULT[vol-$fs]} ${RESULT[plain-$fs]}
    printf "%-8s %9s MB/s %9s MB/s %11s MB/s %11s MB/s %10s %10s\n" $fs $1 $2 $3 $4 \
        "$(ratio $1 $3)" "$(ratio $2 $4)"
done
printf "gocryptfs %8s MB/s %9s MB/s\n" "$gw" "$gr"
set -- ${RESULT[vol-EXT4]:-0 0}
echo "EXT4 volume / gocryptfs: write $(ratio $1 $gw), read $(ratio $2 $gr)"
echo "targets: ext4 >= 1.0 x gocryptfs and >= 0.7 x plain; NTFS, FAT >= 0.8 x plain"
