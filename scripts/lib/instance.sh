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
