#!/usr/bin/env bash
# Builds the Debian package from a build tree, extracts it into a temporary folder and checks
# its layout, its programs, the systemd unit, the desktop entry and the container file type.
#   check-package.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
fi
deb=$(ls "$work"/out/*.deb 2>/dev/null) || { cat "$work/cpack.log"; echo "FAIL: cpack made no package"; exit 1; }
root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
lib=usr/lib/quorlin

# Layout: every file a user or the system relies on, and its kind.
while read -r kind path; do
    file="$root/$path"
    case $kind in
    program) [ -f "$file" ] && [ -x "$file" ] || fail "$path: missing or not executable" ;;
    file) [ -f "$file" ] && [ ! -x "$file" ] || fail "$path: missing (or executable)" ;;
    esac
done <<LAYOUT
program usr/bin/quorlin
program usr/bin/Quorlin
program $lib/kernelhost
program $lib/QuorlinSrv
program $lib/quorlin-first-start
file    $lib/system32/drivers/PelkDrive.sys
file    $lib/libCorvend.so
file    $lib/libPelkUtilities.so
file    $lib/libPelkUserCalls.so
file    $lib/libQuorlinUi.so
file    lib/systemd/system/quorlin.service
file    usr/share/applications/quorlin.desktop
file    usr/share/mime/packages/quorlin.xml
file    usr/share/icons/hicolor/scalable/apps/quorlin.svg
file    usr/share/icons/hicolor/scalable/mimetypes/application-x-quorlin-container.svg
file    usr/share/quorlin/artwork/app.svg
file    usr/share/bash-completion/completions/quorlin
file    usr/share/man/man1/quorlin.1.gz
file    usr/share/man/man1/Quorlin.1.gz
file    usr/share/man/man8/kernelhost.8.gz
file    usr/share/doc/quorlin/copyright
file    usr/share/doc/quorlin/changelog.gz
LAYOUT

# Programs: stripped, finding the private libraries at the installed folder, and nothing of the
# build tree baked in (an installed program must not look for its files there).
while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q ELF || continue
    name=${file#"$root"/}
    readelf -S "$file" | grep '\.debug_info' >/dev/null && fail "$name: not stripped"
    runpath=$(readelf -d "$file" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    [ -z "$runpath" ] || [ "$runpath" = /$lib ] || fail "$name: library path '$runpath'"
    for needed in $(readelf -d "$file" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p'); do
        [ -e "$root/$lib/$needed" ] || ldconfig -p | grep "^\s*$needed " >/dev/null ||
            fail "$name: needs $needed, which neither the package nor the system has"
    done
    grep -q "$build" "$file" && fail "$name: names the build tree $build"
done < <(find "$root" -type f -print0)
strings "$root/$lib/kernelhost" | grep -x "/$lib" >/dev/null ||
    fail "kernelhost: the installed system folder /$lib is not its default"
# Every language file of the source, where the program looks for it.
for file in "$source"/lang/*; do
    [ -e "$file" ] || continue
    [ -f "$root/usr/share/quorlin/lang/${file##*/}" ] || fail "language file ${file##*/} missing"
done
# The manual that "Contents..." opens, with the first steps "Online tutorial..." opens at.
grep -q 'id="first-steps"' "$root/usr/share/quorlin/manual/index.html" 2>/dev/null ||
    fail "the manual usr/share/quorlin/manual/index.html is missing or has no first steps"

# Dependencies: the linked libraries (found by dpkg-shlibdeps) and the tools the system runs.
depends=$(sed -n 's/^Depends: //p' "$work/control/control")
for package in libc6 libstdc++6 libfuse3-3 libqt6widgets6 fuse3 ntfs-3g dosfstools fusefat \
               e2fsprogs qt6-qpa-plugins; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
grep -q 'groupadd --system quorlin' "$work/control/postinst" ||
    fail "postinst does not create the group quorlin"

# The unit: runs the installed host; no option that gives the service its own mount namespace
# (the disks it mounts would be invisible to everyone else).
unit="$root/lib/systemd/system/quorlin.service"
for key in ExecStart ExecStartPre; do
    program=$(sed -n "s/^$key=\([^ ]*\).*/\1/p" "$unit")
    [ -n "$program" ] && [ -x "$root$program" ] || fail "unit: $key '$program' is not in the package"
done
grep -q '^ExecStart=/usr/lib/quorlin/kernelhost run$' "$unit" || fail "unit: ExecStart is not 'kernelhost run'"
# systemd's own reading of the unit: unknown or misspelt keys, bad values, missing programs (the
# bare tree has no sysinit.target, which is not the unit's fault).
verify=$(systemd-analyze verify --man=no --root="$root" "$unit" 2>&1 | grep -v 'sysinit.target not found')
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
for option in ProtectSystem ProtectHome PrivateTmp PrivateDevices PrivateMounts ReadWritePaths \
              ReadOnlyPaths InaccessiblePaths ProtectKernelTunables ProtectControlGroups \
              TemporaryFileSystem BindPaths MountFlags RootDirectory; do
    grep -q "^$option=" "$unit" && fail "unit: $option gives the service a mount namespace"
done
for capability in CAP_SYS_ADMIN CAP_SETUID CAP_SETGID CAP_SYS_PTRACE CAP_CHOWN; do
    grep -q "^CapabilityBoundingSet=.*\b$capability\b" "$unit" ||
        fail "unit: CapabilityBoundingSet lacks $capability"
done

# Desktop entry: valid, starting the packaged program with the file, for the container type.
desktop="$root/usr/share/applications/quorlin.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate quorlin.desktop"
grep -qx 'Exec=Quorlin %f' "$desktop" || fail "desktop entry does not pass the file to Quorlin"
grep -qx 'MimeType=application/x-quorlin-container;' "$desktop" || fail "desktop entry MIME type"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "desktop icon '$icon' missing"

# The MIME type really maps *.qvc, as the shared database builds it.
mkdir -p "$work/mime/packages"
cp "$root/usr/share/mime/packages/quorlin.xml" "$work/mime/packages/"
update-mime-database "$work/mime" 2>"$work/mime.log" || fail "update-mime-database: $(cat "$work/mime.log")"
grep -q 'application/x-quorlin-container:\*\.qvc' "$work/mime/globs2" 2>/dev/null ||
    fail "*.qvc is not application/x-quorlin-container"

# Manual pages: render without warnings; quorlin(1) covers every command.
for page in man1/quorlin.1.gz man1/Quorlin.1.gz man8/kernelhost.8.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
done
for command in $("$build/cli/quorlin" --help | awk '/^Commands:/ {on = 1; next} on && /^  [a-z]/ {print $1}'); do
    zgrep -qx "\.SS $command" "$root/usr/share/man/man1/quorlin.1.gz" || fail "quorlin(1) lacks '$command'"
done

# Completion, against the program's help as it is now: a command, then that command's options.
completion() { # WORD... : what bash offers for the last word
    PATH="$build/cli:$PATH" bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _quorlin; echo "${COMPREPLY[*]}"' "$root/usr/share/bash-completion/completions/quorlin" "$@"
}
[ "$(completion quorlin unm)" = "unmount unmount-all" ] || fail "completion of 'quorlin unm': $(completion quorlin unm)"
[[ " $(completion quorlin mount x.qvc --)" == *" --letter "* ]] ||
    fail "completion of 'quorlin mount x.qvc --': $(completion quorlin mount x.qvc --)"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed on $(basename "$deb")"
    exit 1
fi
echo "$(basename "$deb"): layout, programs, dependencies, unit, desktop entry, MIME type and manual pages checked"
