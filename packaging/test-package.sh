#!/usr/bin/env bash
# The package on this machine, end to end: build it from the tree, check it with lintian, install
# it, start the system instance as the package does, create, mount, write and unmount a container
# as an unprivileged member of the group quorlin, then purge it and check that only the person's
# container is left. Root; the machine is put back as it was, also when a step fails.
#   packaging/test-package.sh BUILD_DIR
set -euo pipefail

build=$(realpath "${1:-build}")
user=quorlin-pkgtest
lib=/usr/lib/quorlin
work=$(mktemp -d)
step() { printf '\n== %s\n' "$*"; }
die() { echo "test-package: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run it as root: it installs a package and adds a user"
[ -w /dev/fuse ] || die "/dev/fuse is missing: the disks need FUSE"
dpkg-query -W -f='${Status}' quorlin 2>/dev/null | grep 'ok installed' >/dev/null &&
    die "the package quorlin is installed already; this test would remove it"
getent group quorlin >/dev/null && die "the group quorlin exists already; this test would remove it"
getent passwd "$user" >/dev/null && die "the user $user exists already"
"$build/platform/host/kernelhost" status >/dev/null 2>&1 &&
    die "a Quorlin system runs at /run/quorlin; stop it first ($build/platform/host/kernelhost stop)"
systemd=no
[ "$(ps -p 1 -o comm=)" = systemd ] && systemd=yes

cleanup() {
    status=$?
    set +e
    if dpkg-query -W -f='${Status}' quorlin 2>/dev/null | grep 'installed' >/dev/null; then
        echo "test-package: purging the package after a failure"
        dpkg --purge quorlin >/dev/null
    fi
    getent passwd "$user" >/dev/null && userdel --remove "$user" 2>/dev/null
    getent group quorlin >/dev/null && groupdel quorlin
    rm -rf "$work"
    [ $status -eq 0 ] && echo "test-package: PASS" || echo "test-package: FAIL"
}
trap cleanup EXIT

step "Package"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; die "cpack"; }
deb=$(ls "$work"/out/*.deb)
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Installed-Size\|Depends\):/\1:/p'
ls -l "$deb" | awk '{print $5 " bytes: " $NF}'

step "lintian"
lintian --info --display-level '>=warning' "$deb" | tee "$work/lintian.log" || true
errors=$(grep -c '^E:' "$work/lintian.log" || true)
warnings=$(grep -c '^W:' "$work/lintian.log" || true)
echo "lintian: $errors error(s), $warnings warning(s)"
[ "$errors" -eq 0 ] || die "lintian reports errors"

step "Install (systemd is PID 1: $systemd)"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; die "dpkg -i"; }
getent group quorlin >/dev/null || die "the group quorlin was not created"
echo "installed; group quorlin: $(getent group quorlin)"

step "System instance"
if [ $systemd = yes ]; then
    systemctl is-active --quiet quorlin.service || die "quorlin.service is not active"
    echo "quorlin.service: $(systemctl is-active quorlin.service)"
else
    # As the unit runs it: its capability bounding set and no new privileges.
    unit=/lib/systemd/system/quorlin.service
    capabilities=$(sed -n 's/^CapabilityBoundingSet=//p' "$unit" | tr ' ' '\n' |
        sed 's/^CAP_\(.*\)/+\L\1/' | paste -sd, -)
    confined=(setpriv --no-new-privs --inh-caps=-all --bounding-set="-all,$capabilities")
    echo "confined as the unit: ${confined[*]}"
    "${confined[@]}" "$(sed -n 's/^ExecStartPre=//p' "$unit")"
    # shellcheck disable=SC2046 # the command line of the unit, split as systemd splits it
    "${confined[@]}" $(sed -n 's/^ExecStart=//p' "$unit" | sed 's/ run$/ start/')
fi
for i in $(seq 100); do
    "$lib/kernelhost" status >/dev/null 2>&1 && break
    sleep 0.1
done
"$lib/kernelhost" status >/dev/null || die "no system instance runs"
echo "kernelhost status: running"

step "A container as $user, a member of quorlin"
useradd --create-home --groups quorlin --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { runuser -u "$user" -- env HOME="$home" "$@"; }
as_user sh -c 'umask 077; echo "package test password" > "$HOME/password"'
for i in $(seq 150); do as_user quorlin list >/dev/null 2>&1 && break; sleep 0.1; done
as_user quorlin create "$home/private.qvc" --size 32 --fs EXT4 --cipher AES --no-fill \
    --password-file "$home/password" || die "quorlin create as $user"
as_user quorlin mount "$home/private.qvc" --letter P --password-file "$home/password" ||
    die "quorlin mount as $user"
as_user quorlin list
as_user sh -c 'echo "written through the installed package" > /media/quorlin/P/note.txt'
[ "$(as_user cat /media/quorlin/P/note.txt)" = "written through the installed package" ] ||
    die "the file did not read back"
stat -c '%U %a %n' /media/quorlin/P
[ "$(stat -c %U /media/quorlin/P)" = "$user" ] || die "the disk does not belong to $user"
as_user quorlin unmount P || die "quorlin unmount as $user"
grep -qa "written through the installed package" "$home/private.qvc" &&
    die "the container holds the text in the clear"
if refused=$(runuser -u nobody -- /usr/bin/quorlin list 2>&1); then
    die "an account outside the group quorlin reached the system"
fi
echo "nobody: $refused"
echo "created, mounted, written, read back, unmounted; nobody (not a member) is refused"

step "Purge"
dpkg --purge quorlin >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; die "dpkg --purge"; }
left=()
for path in /usr/lib/quorlin /usr/bin/quorlin /usr/bin/Quorlin /usr/share/quorlin /var/lib/quorlin \
            /run/quorlin /media/quorlin /lib/systemd/system/quorlin.service \
            /usr/share/applications/quorlin.desktop; do
    [ -e "$path" ] && left+=("$path")
done
[ ${#left[@]} -eq 0 ] || die "left after purge: ${left[*]}"
for pid in $(pgrep -x kernelhost); do # other people's private instances run from their trees
    [[ $(readlink "/proc/$pid/exe") == "$lib/"* ]] && die "the installed kernelhost still runs"
done
grep -q ' /media/quorlin\| /run/quorlin' /proc/mounts && die "a mount is left after purge"
getent group quorlin >/dev/null && die "the group quorlin is left after purge"
[ -f "$home/private.qvc" ] || die "the person's container went with the package"
echo "nothing left but $home/private.qvc"
userdel --remove "$user"
