# Sourced by scripts that need a running Quorlin system. Set QUORLIN_RUNTIME_DIR,
# QUORLIN_STATE_DIR, QUORLIN_DRIVES_DIR and QUORLIN_SYSTEM_DIR first (exported), then call
# start_quorlin_system BUILD_DIR [quiet]. It starts kernelhost with the PelkDrive driver and
# QuorlinSrv as services unless an instance runs there already, and waits until the service
# answers. Root only.

quorlin_binaries() { # BUILD_DIR: sets kernelhost, quorlin, service, driver
    kernelhost="$1/platform/host/kernelhost"
    quorlin="$1/cli/quorlin"
    service="$1/service/QuorlinSrv"
    driver="$1/driver/PelkDrive.sys"
    local binary
    for binary in "$kernelhost" "$quorlin" "$service" "$driver"; do
        [ -e "$binary" ] || { echo "$binary is missing: build the tree first" >&2; return 1; }
    done
}

start_quorlin_system() { # BUILD_DIR [quiet]
    local echo_commands=1
    [ "${2:-}" = quiet ] && echo_commands=0
    quorlin_binaries "$1" || return 1
    run_shown() {
        [ "$echo_commands" = 1 ] && printf '$ %s\n' "$*"
        "$@" >/dev/null
    }
    # The host loads service images from its system directory; link this build's driver there.
    mkdir -p "$QUORLIN_SYSTEM_DIR/system32/drivers"
    ln -sfn "$(realpath "$driver")" "$QUORLIN_SYSTEM_DIR/system32/drivers/PelkDrive.sys"
    if ! "$kernelhost" status >/dev/null 2>&1; then
        # QuorlinSrv installs itself as an automatic service and registers the driver when it
        # starts; the host boots both when it starts again.
        run_shown "$kernelhost" start || return 1
        run_shown "$service" -i || return 1
        run_shown "$kernelhost" stop || return 1
        run_shown "$kernelhost" start || return 1
    fi
    local tries
    for tries in $(seq 150); do
        "$quorlin" list >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "the Quorlin system did not answer; see $QUORLIN_STATE_DIR/kernelhost.log" >&2
    return 1
}

# Benchmarks on a private system of their own: bench_instance NAME. Needs root and /dev/fuse
# (else says so and exits 2) and BUILD_DIR. Makes $WORK (removed at exit, after the script's
# bench_cleanup if it defines one, every disk unmounted and the host stopped), puts the system
# folders in it, starts the system and writes a password to $WORK/password.
bench_instance() { # NAME
    local name=$1
    if [ "$(id -u)" != 0 ] || [ ! -w /dev/fuse ]; then
        echo "$name: needs root and /dev/fuse" >&2
        exit 2
    fi
    WORK=$(mktemp -d "/var/tmp/quorlin-$name.XXXXXX")
    export QUORLIN_RUNTIME_DIR=$WORK/run QUORLIN_STATE_DIR=$WORK/state
    export QUORLIN_DRIVES_DIR=$WORK/drives QUORLIN_SYSTEM_DIR=$WORK/system
    trap bench_instance_cleanup EXIT
    start_quorlin_system "$BUILD_DIR" quiet || exit 1
    printf '%s benchmark password\n' "$name" >"$WORK/password"
    chmod 600 "$WORK/password"
}

bench_instance_cleanup() {
    if declare -F bench_cleanup >/dev/null; then bench_cleanup; fi
    "$quorlin" unmount-all --force >/dev/null 2>&1 || true
    "$kernelhost" stop >/dev/null 2>&1 || true
    rm -rf "$WORK"
}

# Figures: now; mbps MIB START END; median of numbers on standard input.
now() { date +%s.%N; }
mbps() { echo "$1 * 1.048576 / ($3 - $2)" | bc -l; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
