#!/usr/bin/env bash
# The file encryption tool against the usual shell pipeline on the same file in the same run:
# 'quorlin encrypt-file' (zlib level 6 in 1 MB chunks on every core, Blowfish) against
# 'gzip -6 -c | openssl enc -bf-ecb', and the way back. The file mixes random bytes, base64
# text, number lists and program code, so chunks compress by different amounts.
#   bench/tools_speed.sh [SIZE_MIB] [RUNS]   (defaults 256 and 3; BUILD_DIR, default build)
set -euo pipefail
SIZE_MIB=${1:-256}
RUNS=${2:-3}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$(realpath "${BUILD_DIR:-$HERE/build}")
quorlin=$BUILD_DIR/cli/quorlin
[ -x "$quorlin" ] || { echo "tools_speed: build quorlin first ($quorlin)" >&2; exit 2; }
for tool in gzip openssl bc; do
    command -v "$tool" >/dev/null || { echo "tools_speed: needs $tool" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/var/tmp}/quorlin-tools-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
printf 'tools benchmark password\n' >"$WORK/password"
KEY=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
openssl_bf() { openssl enc -bf-ecb -K "$KEY" -provider legacy -provider default "$@" 2>/dev/null; }

# 4 MiB of mixed data per round (the readers cut their writers short: no pipefail here).
data=$WORK/mixed.bin
mixed_data() {
    set +o pipefail
    for ((i = 0; i < (SIZE_MIB + 3) / 4; ++i)); do
        head -c 1048576 /dev/urandom
        head -c 786432 /dev/urandom | base64 -w 76 | head -c 1048576
        seq $((i * 200000)) $((i * 200000 + 180000)) | head -c 1048576
        dd if="$quorlin" bs=1M skip=$((i % 8)) count=1 status=none
    done | head -c $((SIZE_MIB * 1048576))
}
mixed_data >"$data"
cat "$data" >/dev/null

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Median seconds of RUNS runs of a shell command.
timed() {
    local times=()
    for ((r = 0; r < RUNS; ++r)); do
        local start
        start=$(now)
        bash -c "$1"
        times+=("$(echo "$(now) - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | median
}
export quorlin data WORK KEY
export -f openssl_bf

q_enc=$(timed '"$quorlin" encrypt-file "$data" "$WORK/q.enc" --force --password-file "$WORK/password" >/dev/null')
p_enc=$(timed 'gzip -6 -c "$data" | openssl_bf >"$WORK/p.enc"')
q_dec=$(timed '"$quorlin" decrypt-file "$WORK/q.enc" "$WORK/q.out" --force --password-file "$WORK/password" >/dev/null')
p_dec=$(timed 'openssl_bf -d <"$WORK/p.enc" | gzip -d -c >"$WORK/p.out"')
cmp -s "$data" "$WORK/q.out" || { echo "tools_speed: quorlin's round trip differs" >&2; exit 1; }
cmp -s "$data" "$WORK/p.out" || { echo "tools_speed: the pipeline's round trip differs" >&2; exit 1; }

mbps() { echo "$SIZE_MIB / $1" | bc -l; }
row() { printf '%-44s %8.1f MiB/s %8.2f s\n' "$1" "$(mbps "$2")" "$2"; }
cores=$(nproc)
echo "File encryption, $SIZE_MIB MiB of mixed data, median of $RUNS runs, $cores cores"
row "quorlin encrypt-file" "$q_enc"
row "gzip -6 -c | openssl enc -bf-ecb" "$p_enc"
row "quorlin decrypt-file" "$q_dec"
row "openssl enc -d -bf-ecb | gzip -d" "$p_dec"
printf '%-44s %8s %8s\n' "output size (MiB)" \
    "$(echo "$(stat -c %s "$WORK/q.enc") / 1048576" | bc -l | xargs printf '%.1f')" \
    "$(echo "$(stat -c %s "$WORK/p.enc") / 1048576" | bc -l | xargs printf '%.1f')"
printf 'encrypt ratio (pipeline time / quorlin time): %.2f x\n' "$(echo "$p_enc / $q_enc" | bc -l)"
printf 'decrypt ratio (pipeline time / quorlin time): %.2f x\n' "$(echo "$p_dec / $q_dec" | bc -l)"
