#!/usr/bin/env bash
# velstrade-enable on ~/.xscreensaver files of every shape, with no daemon:
# enable_file_test.sh ENABLE. Each case gives a file (or none), runs ENABLE
# on it, then ENABLE --off, and names what the file must then hold. The
# daemon's side (that such a file runs velstrade) is enable_e2e.sh's.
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

[ $fail -eq 0 ] && echo "ok: velstrade-enable on and off on every shape of file"
exit $fail
