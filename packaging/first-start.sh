#!/bin/sh
# Installs QuorlinSrv as the automatic service of the system instance, once: the host starts it,
# and it brings up the PelkDrive driver, at every later start. Runs before the host starts.
set -eu

libdir=@QUORLIN_INSTALLED_LIBDIR@
registry="${QUORLIN_STATE_DIR:-/var/lib/quorlin}/machine.reg"

installed() {
    grep -qsi '\\Services\\QuorlinSrv\]' "$registry"
}

installed && exit 0
if "$libdir/kernelhost" status >/dev/null 2>&1; then
    echo "quorlin-first-start: a Quorlin system runs already; stop it first" >&2
    exit 1
fi
"$libdir/kernelhost" start
"$libdir/QuorlinSrv" -i >/dev/null
"$libdir/kernelhost" stop
if ! installed; then
    echo "quorlin-first-start: QuorlinSrv could not be installed as a service" >&2
    exit 1
fi
