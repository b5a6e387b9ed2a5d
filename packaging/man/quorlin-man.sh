#!/bin/sh
# Writes the manual page quorlin(1) from the program's own help, one section per command, so
# the page never disagrees with the program.   quorlin-man.sh QUORLIN VERSION > quorlin.1
set -eu
quorlin=$1
version=$2

# Help text as roff: backslashes escaped, lines starting with a dot or quote kept literal.
roff() {
    sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" -e 's/-/\\-/g'
}

commands=$("$quorlin" --help | awk '/^Commands:/ {on = 1; next} on && /^  [a-z]/ {print $1}')
[ -n "$commands" ] || { echo "quorlin-man.sh: no commands in '$quorlin --help'" >&2; exit 1; }

cat <<HEAD
.TH QUORLIN 1 "" "Quorlin $version" "User Commands"
.SH NAME
quorlin \\- create, mount and manage encrypted Quorlin containers
.SH SYNOPSIS
.B quorlin
.I COMMAND
.RI [ OPTIONS ]
.SH DESCRIPTION
.B quorlin
works on encrypted container files (\\fI.qvc\\fR). A mounted container is an ordinary disk at a
drive letter whose files are in \\fI/media/quorlin/X\\fR for letter X. Disk commands talk to
the running Quorlin system (see
.BR kernelhost (8));
root and members of the group \\fBquorlin\\fR may use them. The file and text tools need no
running system.
.PP
Passwords are read from the terminal without echo, or with \\fB\\-\\-password\\-file\\fR
or \\fB\\-\\-password\\-stdin\\fR; never from the command line. A failing command prints one
line on standard error and exits with a status other than 0.
.SH COMMANDS
HEAD
for command in $commands; do
    printf '.SS %s\n.nf\n' "$command"
    "$quorlin" "$command" --help | roff
    printf '.fi\n'
done
cat <<'TAIL'
.SH ENVIRONMENT
.TP
.B QUORLIN_RUNTIME_DIR
the system instance's socket and exported disks (default \fI/run/quorlin\fR)
.TP
.B QUORLIN_DRIVES_DIR
where drive letters are mounted (default \fI/media/quorlin\fR)
.TP
.B QUORLIN_STATE_DIR
the instance's registry and log (default \fI/var/lib/quorlin\fR)
.SH FILES
.TP
.I ~/.config/quorlin/user.reg
the settings of the desktop program
.SH SEE ALSO
.BR Quorlin (1),
.BR kernelhost (8)
TAIL
