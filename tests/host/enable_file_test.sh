#!/usr/bin/env bash
# velstrade-enable on ~/.xscreensaver files of every shape, with no daemon:
# enable_file_test.sh ENABLE. Each case gives a file (or none), runs ENABLE
# on it, then ENABLE --off, and names what the file must then hold. Then a
# table of the faults: a file it cannot read or write, a folder or a FIFO in
# its place, a home it cannot write in, no HOME; each is one line naming the
# file and the problem, exit status 1, and the file as it was. The daemon's
# side (that such a file runs velstrade) is enable_e2e.sh's.
set -euo pipefail
enable=$(realpath "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
rc=$home/.xscreensaver
fail=0
failed() { echo "FAIL ($1): $2"; echo "--- file:"; cat "$rc" 2>/dev/null || echo "(none)"; fail=1; }

# The value of resource $1, and the programs: entries, one a line, as the
# daemon reads them (continuations joined, entries split at \n).
value() { sed -n "s/^$1:[[:space:]]*//p" "$rc"; }
entries() {
    awk '/^programs:/ { on = 1; sub(/^programs:/, "") }
         on { line = $0; more = sub(/\\$/, "", line); text = text line; if (!more) on = 0 }
         END { n = split(text, e, /\\n/)
               for (i = 1; i <= n; i++) { gsub(/^[ \t]+|[ \t]+$/, "", e[i]); gsub(/[ \t]+/, " ", e[i]); if (e[i] != "") print e[i] } }' "$rc"
}
selected_entry() { entries | sed -n "$(( $(value selected) + 1 ))p"; }

# expect_on CASE: velstrade is the one selected, entered once and enabled.
expect_on() {
    [ "$(value mode)" = one ] || failed "$1" "mode is '$(value mode)', not one"
    [ "$(selected_entry)" = "GL: velstrade --root" ] || failed "$1" "selected: points at '$(selected_entry)'"
    [ "$(entries | grep -c velstrade)" -eq 1 ] || failed "$1" "velstrade is entered $(entries | grep -c velstrade) times"
}

run() {  # run CASE [--off]: ENABLE must succeed
    local name=$1
    shift
    HOME=$home "$enable" "$@" >/dev/null || failed "$name" "velstrade-enable $* exited $?"
}

# fresh: no file; on writes one, off removes it.
rm -f "$rc"
run fresh
expect_on fresh
run fresh --off
[ ! -e "$rc" ] || failed fresh "--off left the file it wrote"

# one-of-many: "one" mode on another hack; on and off give that hack back,
# with every other line as it was.
printf '%s\n' 'timeout:	0:10:00' 'mode:		one' 'selected:	1' 'programs:	\' \
    '  maze --root \n\' '- GL: pyro --root \n\' '  GL: hextrail --root \n' '' 'pointerHysteresis: 10' >"$rc"
cp "$rc" "$home/before"
run one-of-many
expect_on one-of-many
[ "$(entries | sed -n 2,4p | tr '\n' '|')" = "maze --root|- GL: pyro --root|GL: hextrail --root|" ] ||
    failed one-of-many "the other entries changed: $(entries | tr '\n' '|')"
run one-of-many   # a second time changes nothing more
expect_on one-of-many
run one-of-many --off
diff "$home/before" "$rc" >/dev/null || failed one-of-many "--off did not give the file back as it was: $(diff "$home/before" "$rc")"

# left-out: a velstrade entry that is there but left out ("-") is put back
# in and selected, not entered twice; off takes it out, and the selection
# that pointed past it moves down with the list.
printf '%s\n' 'mode:		random' 'selected:	-1' 'programs:	\' '  a --root \n\' '- GL: velstrade --root \n\' \
    '  b --root \n' >"$rc"
run left-out
expect_on left-out
[ "$(value selected)" = 1 ] || failed left-out "selected $(value selected), not the entry that was there (1)"
sed -i 's/^mode:.*/mode:		one/; s/^selected:.*/selected:	2/' "$rc"  # the user picks b
run left-out --off
[ "$(entries | tr '\n' '|')" = "a --root|b --root|" ] || failed left-out "--off left: $(entries | tr '\n' '|')"
[ "$(value mode) $(selected_entry)" = "one b --root" ] || failed left-out "--off selects '$(selected_entry)' in mode $(value mode)"

# last-entry: velstrade last in the list; taking it out ends the list on the
# entry before it, so the next resource stays a resource of its own.
printf '%s\n' 'programs:	\' '  a --root \n\' '  GL: velstrade --root \n' 'lock:		True' >"$rc"
run last-entry --off
[ "$(entries | tr '\n' '|')" = "a --root|" ] || failed last-entry "--off left: $(entries | tr '\n' '|')"
[ "$(value lock)" = True ] || failed last-entry "lock: joined the programs list"

# one-line: a list on the programs: line itself, with no continuation.
printf '%s\n' 'programs: GL: foo --root' 'fade: False' >"$rc"
run one-line
expect_on one-line
[ "$(entries | tr '\n' '|')" = "GL: velstrade --root|GL: foo --root|" ] || failed one-line "entries: $(entries | tr '\n' '|')"
[ "$(value fade)" = False ] || failed one-line "fade: joined the programs list"
run one-line --off
[ "$(entries | tr '\n' '|')" = "GL: foo --root|" ] && [ "$(value mode)" = random ] ||
    failed one-line "--off left mode $(value mode), entries $(entries | tr '\n' '|')"

# bad option: usage and 2, the file untouched.
printf 'mode: random\n' >"$rc"
status=0
HOME=$home "$enable" --on --off >/dev/null 2>&1 || status=$?
[ $status -eq 2 ] && [ "$(cat "$rc")" = "mode: random" ] || failed bad-option "exited $status, file: $(cat "$rc")"

# The faults run as an unprivileged user, for whom a file's mode counts:
# as root, as the nobody user on copies it can reach.
base=$(mktemp -d)
trap 'chmod -R u+rwx "$base" 2>/dev/null; rm -rf "$home" "$base"' EXIT
chmod 0755 "$base"
cp "$enable" "$base/velstrade-enable"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 65534:65534 "$base"
fi
# fault name=CASE make=SETUP home=HOME|unset args=ARGS says=TEXT: SETUP (run
# in the case's home, as the user) makes the file; ENABLE ARGS must exit 1
# with the one line "velstrade-enable: TEXT" on stderr, nothing on stdout,
# and leave the home as it was.
fault() {
    local name="" make="" home=set args="" says="" field status=0 before after
    for field; do local "$field"; done
    local dir=$base/$name
    "${as_user[@]}" mkdir "$dir"
    (cd "$dir" && "${as_user[@]}" sh -c "$make")
    local env=(env HOME="$dir")
    case $home in unset) env=(env -u HOME) ;; empty) env=(env HOME=) ;; missing) env=(env HOME="$dir/gone") ;; esac
    before=$(snapshot "$dir")
    "${env[@]}" "${as_user[@]}" "$base/velstrade-enable" $args >"$base/out" 2>"$base/err" || status=$?
    after=$(snapshot "$dir")
    local says_now
    says_now=$(cat "$base/err")
    [ $status -eq 1 ] || echo "FAIL ($name): exited $status, not 1"
    [ "$says_now" = "velstrade-enable: ${says//@/$dir}" ] ||
        echo "FAIL ($name): said '$says_now', not 'velstrade-enable: ${says//@/$dir}'"
    [ ! -s "$base/out" ] || echo "FAIL ($name): wrote to stdout: $(cat "$base/out")"
    [ "$before" = "$after" ] || echo "FAIL ($name): the home changed: $before // $after"
    [ $status -eq 1 ] && [ "$says_now" = "velstrade-enable: ${says//@/$dir}" ] && [ ! -s "$base/out" ] &&
        [ "$before" = "$after" ] || fail=1
}
# The home's entries with their inodes, sizes and times, and the file's text
# when this user may read it. A case that made the file unreadable is not
# read: as a user (not root) that read would fail, and the inode, size and
# change time already show any write to it or any file put in its place.
snapshot() {
    ls -lai --time-style=+%s.%N "$1" | sed -e 1d -e '/ \.\.$/d'
    stat -c '%n changed %z' "$1"/.xscreensaver 2>/dev/null || true
    [ ! -f "$1/.xscreensaver" ] || [ ! -r "$1/.xscreensaver" ] || cat "$1/.xscreensaver"
}
rcfile='printf "mode: random\n" >.xscreensaver'
fault name=unreadable make="$rcfile; chmod 0200 .xscreensaver" says="cannot read @/.xscreensaver: permission denied"
fault name=unreadable-off make="$rcfile; chmod 0200 .xscreensaver" args=--off \
    says="cannot read @/.xscreensaver: permission denied"
fault name=read-only make="$rcfile; chmod 0444 .xscreensaver" says="cannot write @/.xscreensaver: it is read-only"
fault name=read-only-off make="$rcfile; chmod 0444 .xscreensaver" args=--off \
    says="cannot write @/.xscreensaver: it is read-only"
fault name=folder make="mkdir .xscreensaver" says="@/.xscreensaver is a folder, not XScreenSaver's settings file"
fault name=folder-off make="mkdir .xscreensaver" args=--off \
    says="@/.xscreensaver is a folder, not XScreenSaver's settings file"
fault name=fifo make="mkfifo .xscreensaver" says="@/.xscreensaver is not a regular file"
fault name=home-not-writable make="chmod 0555 ." says="cannot write @/.xscreensaver: Permission denied"
fault name=home-not-writable-edit make="$rcfile; chmod 0555 ." says="cannot write @/.xscreensaver: Permission denied"
fault name=home-missing home=missing says="cannot write @/gone/.xscreensaver: No such file or directory"
fault name=home-unset home=unset says="HOME is not set, so there is no ~/.xscreensaver to change"
fault name=home-empty home=empty args=--off says="HOME is not set, so there is no ~/.xscreensaver to change"

# --help and -h: the usage on stdout, status 0; --on is the default.
for opt in --help -h; do
    out=$(HOME=$home "$enable" $opt 2>&1) && [ "$out" = "usage: velstrade-enable [--on|--off]" ] ||
        { echo "FAIL (help $opt): '$out'"; fail=1; }
done
rm -f "$rc"
run explicit-on --on
expect_on explicit-on

[ $fail -eq 0 ] && echo "ok: velstrade-enable on and off on every shape of file, and one line for each fault"
exit $fail
