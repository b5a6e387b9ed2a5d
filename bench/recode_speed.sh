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
#
# Each cipher pair runs on its own (rounds alternate A -> B and B -> A). Beside the ratio stands
# what the ciphers alone allow: one core decrypting the old cipher and encrypting the new one
# (quorlin bench), and twice that for the two cores the driver can recode on. A pair whose
# bound is near its figure is held by its cipher, not by the change around it.
#   bench/recode_speed.sh [SIZE_MIB]     (default 1024; BUILD_DIR, default build;
#                                         RECODE_ROUNDS, default 3; RECODE_PAIRS, default
#                                         "1:3 1:7" = AES<->GOST gamma, AES<->Twofish, by id
#                                         or name; RECODE_CIPHERS="A B" runs that one pair)
set -euo pipefail
SIZE_MIB=${1:-1024}
ROUNDS=${RECODE_ROUNDS:-3}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${BUILD_DIR:-$HERE/build}")
if [ -n "${RECODE_CIPHERS:-}" ]; then
    read -r first second <<<"$RECODE_CIPHERS"
    PAIRS="$first:$second"
else
    PAIRS=${RECODE_PAIRS:-1:3 1:7}
fi
source "$HERE/scripts/lib/instance.sh"
bench_instance recode_speed

cold() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
}

# Each cipher's speed on one core, from the product's own measurement: "ENCRYPT DECRYPT NAME"
# lines, in id order (1..8), the table's rows.
mapfile -t speeds < <("$quorlin" bench --size 16 --seconds 0.3 |
    awk '/MB\/s/ { n = NF; name = $1; for (i = 2; i <= n - 4; ++i) name = name " " $i
                    print $(n - 3), $(n - 1), name }')
cipher_id() { # ID, or the start of a name as set-cipher takes it
    case $1 in
    [1-8]) echo "$1" ;;
    *) printf '%s\n' "${speeds[@]}" | awk -v n="$1" \
        'index(tolower(substr($0, index($0, $3))), tolower(n)) == 1 { print NR; exit }' ;;
    esac
}
cipher_name() { echo "${speeds[$(($1 - 1))]}" | cut -d' ' -f3-; }
encrypt_speed() { echo "${speeds[$(($1 - 1))]}" | cut -d' ' -f1; }
decrypt_speed() { echo "${speeds[$(($1 - 1))]}" | cut -d' ' -f2; }
# MB/s of one core decrypting FROM and encrypting TO the same bytes.
one_core() { echo "1 / (1 / $(decrypt_speed "$1") + 1 / $(encrypt_speed "$2"))" | bc -l; }

container=$WORK/big.qvc
printf '%-60s %s\n' "measure (median of $ROUNDS, cold page cache, $SIZE_MIB MiB)" "figure"
for pair in $PAIRS; do
    a=${pair%%:*}
    b=${pair##*:}
    rm -f "$container"
    "$quorlin" create "$container" --size "$SIZE_MIB" --cipher "$a" --fs FAT32 --no-fill \
        --password-file "$WORK/password" >/dev/null
    # The file is written out once, so that neither side meets holes.
    dd if="$container" of="$container" bs=1M conv=notrunc,fdatasync status=none
    bytes=$(stat -c %s "$container")
    mib=$(echo "$bytes / 1048576" | bc -l)

    copies=()
    changes=()
    loads=()
    # Each change leaves the container in the cipher the next one starts from.
    ciphers=("$b" "$a")
    for ((round = 0; round < ROUNDS; round++)); do
        cold
        start=$(now)
        dd if="$container" of="$container" bs=1M conv=notrunc,fdatasync status=none
        copies+=("$(mbps "$mib" "$start" "$(now)")")

        cold
        start=$(now)
        "$quorlin" set-cipher "$container" "${ciphers[$((round % 2))]}" --yes \
            --password-file "$WORK/password" >/dev/null
        changes+=("$(mbps "$mib" "$start" "$(now)")")
        loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    done
    # A change that stopped on an odd round is taken back to the pair's first cipher.
    if ((ROUNDS % 2)); then
        "$quorlin" set-cipher "$container" "$a" --yes --password-file "$WORK/password" >/dev/null
    fi
    copy=$(printf '%s\n' "${copies[@]}" | median)
    change=$(printf '%s\n' "${changes[@]}" | median)
    ia=$(cipher_id "$a")
    ib=$(cipher_id "$b")
    there=$(one_core "$ia" "$ib")
    back=$(one_core "$ib" "$ia")
    slower=$(echo "if ($there < $back) $there else $back" | bc -l)

    echo
    echo "pair $(cipher_name "$ia") <-> $(cipher_name "$ib")"
    printf '  %-58s %7.0f MB/s  (%s)\n' "dd rewrite in place, conv=notrunc,fdatasync" \
        "$copy" "$(printf '%.0f ' "${copies[@]}")"
    printf '  %-58s %7.0f MB/s  (%s)\n' "quorlin set-cipher with its journal" \
        "$change" "$(printf '%.0f ' "${changes[@]}")"
    printf '  %-58s %7.2f x     (aim: 0.5 x or more)\n' "set-cipher / dd rewrite" \
        "$(echo "$change / $copy" | bc -l)"
    printf '  %-58s %7.0f MB/s  (%.0f there, %.0f back; 2 cores: %.2f x dd)\n' \
        "cipher bound, one core (slower direction)" "$slower" "$there" "$back" \
        "$(echo "2 * $slower / $copy" | bc -l)"
    printf '  %-58s %s\n' "load average (1 min) after each round" "${loads[*]}"
done
