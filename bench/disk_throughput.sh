#!/bin/bash
# A drive letter (an AES container mounted with quorlin) against what a Linux user would pick
# instead, on the same work, in one run:
#   plain      the same file system on a plain loop image, with the driver the letter uses (the
#              kernel's where it has one, else ntfs-3g or fusefat): what encryption costs at all;
#   fscrypt    ext4's own encryption (AES-256-XTS per folder, raw key) on an ext4 image made with
#              -O encrypt: the kernel's encrypted disk, EXT4 only;
#   gocryptfs  an encrypted folder through FUSE on a plain ext4 image: the common user-space pick.
# Work: a file written with fsync then read cold (SIZE_MIB); 4 KiB random reads and writes at
# queue depth 1 and 32 (fio, direct I/O); a metadata load (a tree of small source files
# untarred and synced, then found and read cold). Every figure is higher-is-better and the
# median of RUNS rounds in which all sides take turns, so the ratios of one run meet the same
# moments of a shared machine. Peers whose tool or kernel support is missing are skipped with a
# line saying why. Without inline encryption hardware, ext4 serves direct I/O on an encrypted
# file through the page cache: fscrypt's random write figures are then cached writes.
# Needs root, /dev/fuse and a built tree (BUILD_DIR, default build).
#   bench/disk_throughput.sh [SIZE_MIB]   (default 512)
# RUNS (3); FILESYSTEMS ("EXT4 NTFS FAT32"); WORKLOADS ("seq random meta");
# FIO_MIB (256) and FIO_SECONDS (4): the random work's file and time per job; TREE_COPIES (4):
# copies of this repository's sources in the metadata tree.
set -u
SIZE_MIB=${1:-512}
RUNS=${RUNS:-3}
FILESYSTEMS=${FILESYSTEMS:-EXT4 NTFS FAT32}
WORKLOADS=${WORKLOADS:-seq random meta}
FIO_MIB=${FIO_MIB:-256}
FIO_SECONDS=${FIO_SECONDS:-4}
TREE_COPIES=${TREE_COPIES:-4}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${BUILD_DIR:-$HERE/build}")
source "$HERE/scripts/lib/instance.sh"

missing=()
for tool in mkfs.fat mkntfs mkfs.ext4 ntfs-3g fusefat dd losetup bc tar; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
quorlin_binaries "$BUILD_DIR" 2>/dev/null || missing+=("the built tree in $BUILD_DIR")
if [ ${#missing[@]} -gt 0 ]; then
    echo "disk_throughput: missing: ${missing[*]}" >&2
    exit 2
fi
NOTES=()
note() { NOTES+=("$*"); echo "disk_throughput: $*" >&2; }
if [[ " $WORKLOADS " == *" random "* ]] && ! command -v fio >/dev/null; then
    note "random work skipped: fio is not installed (scripts/install-deps)"
    WORKLOADS=${WORKLOADS//random/}
fi

bench_cleanup() {
    local m
    [ -n "${GOCRYPT_DIR:-}" ] && mountpoint -q "$GOCRYPT_DIR" && fusermount3 -u "$GOCRYPT_DIR"
    for m in "$WORK"/mnt-*; do
        mountpoint -q "$m" 2>/dev/null && umount "$m"
    done
}
bench_instance disk_throughput
VOLUME_MIB=$((SIZE_MIB * 2 + 256))
[ "$VOLUME_MIB" -lt $((FIO_MIB * 2 + 256)) ] && VOLUME_MIB=$((FIO_MIB * 2 + 256))

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true; }
per_second() { echo "$1 / ($3 - $2)" | bc -l | xargs printf "%.0f"; }

# --- the sides -----------------------------------------------------------------------------

# $1 name, $2 format -> mount point of a fresh loop image formatted that way (empty on failure)
mount_image() {
    local name=$1 fs=$2 img=$WORK/$1.img dir=$WORK/mnt-$1
    truncate -s ${VOLUME_MIB}M "$img"
    mkdir -p "$dir"
    case $fs in
    EXT4) mkfs.ext4 -F -q -E lazy_itable_init=0,nodiscard "$img" && mount -o loop "$img" "$dir" ;;
    EXT4-ENCRYPT) mkfs.ext4 -F -q -O encrypt -E lazy_itable_init=0,nodiscard "$img" &&
        mount -o loop "$img" "$dir" ;;
    NTFS) mkntfs -F -f -q "$img" && if grep -qw ntfs3 /proc/filesystems; then
        mount -t ntfs3 -o loop "$img" "$dir"; else ntfs-3g -o big_writes "$img" "$dir"; fi ;;
    FAT32) mkfs.fat -F 32 "$img" >/dev/null && if grep -qw vfat /proc/filesystems; then
        mount -o loop "$img" "$dir"; else fusefat -o rw+ "$img" "$dir"; fi ;;
    esac >/dev/null 2>&1 || return 1
    echo "$dir"
}

# FSCRYPT: a folder under ext4's own encryption, or empty (with the reason noted).
mount_fscrypt() {
    FSCRYPT=
    if ! command -v fscrypt >/dev/null; then
        note "fscrypt skipped: the fscrypt tool is not installed (scripts/install-deps)"
        return 1
    fi
    if [ ! -e /sys/fs/ext4/features/encryption ]; then
        note "fscrypt skipped: this kernel's ext4 has no encryption (-O encrypt)"
        return 1
    fi
    local dir
    dir=$(mount_image fscrypt EXT4-ENCRYPT) || {
        note "fscrypt skipped: an ext4 image with -O encrypt could not be made and mounted"
        return 1
    }
    export FSCRYPT_CONF=$WORK/fscrypt.conf # not the machine's /etc/fscrypt.conf
    head -c 32 /dev/urandom >"$WORK/fscrypt.key"
    mkdir -p "$dir/data"
    if ! fscrypt setup --quiet --force >/dev/null 2>&1 ||
        ! fscrypt setup "$dir" --quiet >/dev/null 2>&1 ||
        ! fscrypt encrypt "$dir/data" --quiet --source=raw_key --name=bench \
            --key="$WORK/fscrypt.key" >/dev/null 2>&1; then
        note "fscrypt skipped: fscrypt could not set up encryption on the image"
        return 1
    fi
    FSCRYPT=$dir/data
}

# GOCRYPT_DIR: an encrypted gocryptfs folder on a plain ext4 image, or empty (with the reason
# noted).
mount_gocryptfs() {
    GOCRYPT_DIR=
    if ! command -v gocryptfs >/dev/null; then
        note "gocryptfs skipped: gocryptfs is not installed (scripts/install-deps)"
        return 1
    fi
    local backing
    backing=$(mount_image gocryptfs-backing EXT4) || {
        note "gocryptfs skipped: its ext4 image could not be made and mounted"
        return 1
    }
    GOCRYPT_DIR=$WORK/gocryptfs
    mkdir -p "$backing/cipher" "$GOCRYPT_DIR"
    if ! gocryptfs -init -q -passfile "$WORK/password" "$backing/cipher" >/dev/null 2>&1 ||
        ! gocryptfs -q -passfile "$WORK/password" "$backing/cipher" "$GOCRYPT_DIR" \
            >/dev/null 2>&1; then
        note "gocryptfs skipped: the encrypted folder could not be made and mounted"
        GOCRYPT_DIR=
        return 1
    fi
}

mount_letter() { # $1 format -> the letter's folder
    local container=$WORK/volume-$1.qvc
    "$quorlin" create "$container" --size "$VOLUME_MIB" --cipher AES --fs "$1" --no-fill \
        --password-file "$WORK/password" >/dev/null &&
        "$quorlin" mount "$container" --letter X --password-file "$WORK/password" \
            >/dev/null && echo "$QUORLIN_DRIVES_DIR/X"
}

# --- the work: each prints its figures, one a line, in the order of its metric list --------

SEQ_METRICS="write-MB/s cold-read-MB/s"
seq_round() {
    local file=$1/bench.bin start w r
    start=$(now)
    dd if=/dev/zero of="$file" bs=1M count="$SIZE_MIB" conv=fsync status=none || return 1
    w=$(mbps "$SIZE_MIB" "$start" "$(now)")
    drop_caches
    start=$(now)
    dd if="$file" of=/dev/null bs=1M status=none || return 1
    r=$(mbps "$SIZE_MIB" "$start" "$(now)")
    rm -f "$file"
    printf "%.0f\n%.0f\n" "$w" "$r"
}

RANDOM_METRICS="randwrite-q1-IOPS randwrite-q32-IOPS randread-q1-IOPS randread-q32-IOPS"
fio_iops() { # $1 file, $2 rw, $3 depth -> IOPS
    local field=8
    [ "$2" = randwrite ] && field=49
    fio --name=bench --filename="$1" --size=${FIO_MIB}M --bs=4k --rw="$2" --iodepth="$3" \
        --ioengine=libaio --direct=1 --time_based --runtime="$FIO_SECONDS" --ramp_time=1 \
        --randrepeat=0 --output-format=terse --terse-version=3 2>/dev/null |
        awk -F';' -v f=$field '{ printf "%.0f\n", $f }'
}
random_round() {
    local file=$1/fio.bin
    # Laid out in full first, so reads meet written blocks and writes overwrite them.
    dd if=/dev/zero of="$file" bs=1M count="$FIO_MIB" conv=fsync status=none || return 1
    fio_iops "$file" randwrite 1 && fio_iops "$file" randwrite 32 || return 1
    drop_caches
    fio_iops "$file" randread 1 && fio_iops "$file" randread 32 || return 1
    rm -f "$file"
}

META_METRICS="untar-files/s find+cat-files/s"
meta_round() {
    local tree=$1/tree start u c
    mkdir -p "$tree"
    start=$(now)
    # FAT keeps no owners or modes: tar's complaints about them are no failure, a missing file is.
    tar -x --no-same-owner --no-same-permissions -f "$WORK/tree.tar" -C "$tree" 2>/dev/null
    sync -f "$tree" || return 1
    u=$(per_second "$TREE_FILES" "$start" "$(now)")
    [ "$(find "$tree" -type f | wc -l)" = "$TREE_FILES" ] || return 1
    drop_caches
    start=$(now)
    find "$tree" -type f -print0 | xargs -0 cat >/dev/null || return 1
    c=$(per_second "$TREE_FILES" "$start" "$(now)")
    rm -rf "$tree"
    sync -f "$1"
    printf "%s\n%s\n" "$u" "$c"
}

if [[ " $WORKLOADS " == *" meta "* ]]; then
    # This repository's sources, several times: a tree of many small files in folders.
    mkdir -p "$WORK/tree-src"
    for ((copy = 0; copy < TREE_COPIES; copy++)); do
        mkdir -p "$WORK/tree-src/copy$copy"
        git -C "$HERE" archive HEAD | tar -x -C "$WORK/tree-src/copy$copy"
    done
    tar -cf "$WORK/tree.tar" -C "$WORK/tree-src" .
    TREE_FILES=$(find "$WORK/tree-src" -type f | wc -l)
    rm -rf "$WORK/tree-src"
fi

metrics_of() { local -n list=${1^^}_METRICS; echo "$list"; }

# --- the rounds ----------------------------------------------------------------------------

declare -A VALUES # "fs side metric" -> the rounds' figures
declare -A SIDES  # fs -> its sides in order
FSCRYPT= GOCRYPT_DIR=
mount_gocryptfs
[[ " $FILESYSTEMS " == *" EXT4 "* ]] && mount_fscrypt
for fs in $FILESYSTEMS; do
    declare -A DIR=()
    if ! DIR[letter]=$(mount_letter "$fs"); then
        note "$fs skipped: its container could not be made and mounted"
        continue
    fi
    DIR[plain]=$(mount_image "plain-$fs" "$fs") || {
        note "$fs: the plain image could not be made and mounted"
        unset 'DIR[plain]'
    }
    [ "$fs" = EXT4 ] && [ -n "$FSCRYPT" ] && DIR[fscrypt]=$FSCRYPT
    [ -n "$GOCRYPT_DIR" ] && DIR[gocryptfs]=$GOCRYPT_DIR
    order=""
    for side in letter plain fscrypt gocryptfs; do
        [ -n "${DIR[$side]:-}" ] && order+="$side "
    done
    SIDES[$fs]=$order
    for ((round = 0; round < RUNS; round++)); do
        for work in $WORKLOADS; do
            for side in $order; do
                figures=$(${work}_round "${DIR[$side]}") || {
                    note "$fs $side: $work round $round failed"
                    continue
                }
                i=0
                for metric in $(metrics_of "$work"); do
                    i=$((i + 1))
                    VALUES["$fs $side $metric"]+="$(echo "$figures" | sed -n ${i}p) "
                done
            done
        done
    done
    "$quorlin" unmount X >/dev/null
    rm -f "$WORK/volume-$fs.qvc"
    [ -n "${DIR[plain]:-}" ] && umount "${DIR[plain]}" && rm -f "$WORK/plain-$fs.img"
done

# --- the table -----------------------------------------------------------------------------

figure() { printf "%s\n" ${VALUES["$1"]:-} | grep . | median; }
ratio() { [ -n "$1" ] && [ -n "$2" ] && [ "$2" != 0 ] && echo "$1 / $2" | bc -l | xargs printf "%.2f"; }
goal_of() { # fs peer -> the least ratio letter/peer wanted
    case "$2" in
    fscrypt) echo 1.0 ;;
    gocryptfs) echo 1.5 ;;
    plain) [ "$1" = FAT32 ] && echo 0.8 || echo 0.9 ;;
    esac
}
echo
echo "load: $(uptime | sed 's/.*load average/load average/') (the goals need a quiet machine)"
printf "%-6s %-20s" fs work
printf " %11s" letter plain fscrypt gocryptfs
printf "   %s\n" "letter/peer (goal)"
below=0
for fs in $FILESYSTEMS; do
    [ -n "${SIDES[$fs]:-}" ] || continue
    for work in $WORKLOADS; do
        for metric in $(metrics_of "$work"); do
            printf "%-6s %-20s" "$fs" "$metric"
            declare -A FIG=()
            for side in letter plain fscrypt gocryptfs; do
                FIG[$side]=$(figure "$fs $side $metric")
                printf " %11s" "${FIG[$side]:--}"
            done
            for peer in plain fscrypt gocryptfs; do
                r=$(ratio "${FIG[letter]}" "${FIG[$peer]}") || continue
                goal=$(goal_of "$fs" "$peer")
                mark=""
                if [ "$(echo "$r < $goal" | bc -l)" = 1 ]; then
                    mark="!"
                    below=$((below + 1))
                fi
                printf "   %s %s%s (%s)" "$peer" "$r" "$mark" "$goal"
            done
            echo
        done
    done
done
echo "goals: EXT4 >= 1.0 x fscrypt and >= 0.9 x plain; NTFS >= 0.9 x plain; FAT32 >= 0.8 x plain;"
echo "       every letter >= 1.5 x gocryptfs; '!' marks a ratio below its goal ($below here)"
[ -n "$FSCRYPT" ] && [[ " $WORKLOADS " == *" random "* ]] &&
    echo "note: fscrypt takes direct I/O through the page cache here (no inline encryption)"
for line in "${NOTES[@]}"; do echo "note: $line"; done
exit 0
