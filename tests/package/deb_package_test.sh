#!/usr/bin/env bash
# The Debian package as a user gets it: its control fields and files, the
# unpacked program on the window's example, its manual page, and lintian.
#
#   deb_package_test.sh DIST_DIR VERSION
#
# Every check runs; the script fails when any of them did.
set -uo pipefail

dist=$1
version=$2
arch=$(dpkg --print-architecture)
deb="$dist/sievra_${version}_${arch}.deb"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if [ ! -f "$deb" ]; then
    echo "FAIL: no package $deb; $dist holds: $(ls -A "$dist" 2>&1)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== control fields"
field() { dpkg-deb --field "$deb" "$1"; }
while read -r name want; do
    got=$(field "$name")
    [ "$got" = "$want" ] || fail "$name is '$got', expected '$want'"
done <<EOF
Package sievra
Version $version
Architecture $arch
Section utils
Priority optional
EOF
depends=$(field Depends)
[[ $depends == *libc6* ]] || fail "Depends '$depends' does not name libc6"
maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$maintainer' is not 'Name <address>'"
description=$(field Description)
summary=${description%%$'\n'*}
extended=${description#*$'\n'}
[ -n "$summary" ] || fail "the Description has no summary"
[ "$extended" != "$description" ] && [ -n "$extended" ] || fail "the Description has no extended part"
echo "Depends: $depends"

echo "== files"
# Regular files with their modes and owners; directories aside.
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$work/files"
sort >"$work/expected-files" <<'EOF'
-rwxr-xr-x root/root ./usr/bin/sievra
-rw-r--r-- root/root ./usr/share/man/man1/sievra.1.gz
-rw-r--r-- root/root ./usr/share/doc/sievra/copyright
-rw-r--r-- root/root ./usr/share/doc/sievra/changelog.gz
EOF
diff -u "$work/expected-files" "$work/files" >&2 || fail "the package's files differ from the expected ones (above)"

root="$work/root"
dpkg-deb --extract "$deb" "$root" || fail "dpkg-deb cannot unpack the package"
sievra="$root/usr/bin/sievra"
if readelf --section-headers "$sievra" | grep -q '\.symtab'; then
    fail "usr/bin/sievra is not stripped"
fi

echo "== the unpacked sievra"
version_line=$("$sievra" --version)
[ "$version_line" = "sievra $version" ] || fail "--version says '$version_line', expected 'sievra $version'"

# The window's example, the removal list from a file and from standard input.
printf '11111\r\n22222\r\n33333\r\n44444' >"$work/original.txt"
printf '22222\r\n33333\r\n' >"$work/removal.txt"
printf '11111\r\n44444' >"$work/expected.txt"
while IFS='|' read -r label removal_argument input; do
    "$sievra" "$work/original.txt" "$removal_argument" <"$input" >"$work/out.txt" 2>"$work/err.txt"
    status=$?
    [ "$status" -eq 0 ] || fail "$label: exit status $status"
    [ -s "$work/err.txt" ] && fail "$label: standard error: $(cat "$work/err.txt")"
    cmp -s "$work/expected.txt" "$work/out.txt" ||
        fail "$label: output $(od -An -c "$work/out.txt" | tr -s ' \n' ' '), expected 11111 \\r \\n 44444"
done <<EOF
removal from a file|$work/removal.txt|/dev/null
removal from standard input|-|$work/removal.txt
EOF

echo "== manual page"
page="$root/usr/share/man/man1/sievra.1.gz"
LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat MANWIDTH=80 man -l "$page" >"$work/man.txt" 2>"$work/man.err"
status=$?
[ "$status" -eq 0 ] || fail "man -l exits with $status"
[ -s "$work/man.err" ] && fail "man -l wrote to standard error: $(cat "$work/man.err")"
grep -q 'sievra - remove from a list' "$work/man.txt" || fail "man -l shows no NAME line for sievra"
grep -q "KorvelSievra $version" "$work/man.txt" || fail "the page does not carry version $version"
# groff's warnings (-ww) are what man hides: a broken macro, a bad escape.
zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>"$work/groff.err"
[ -s "$work/groff.err" ] && fail "groff warns about the page: $(cat "$work/groff.err")"

echo "== lintian"
if ! command -v lintian >/dev/null; then
    fail "lintian is missing (scripts/install-deps.sh test installs it)"
else
    # Errors fail the test; warnings and notes are shown.
    lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
    status=$?
    cat "$work/lintian.txt"
    [ "$status" -eq 0 ] || fail "lintian exits with $status"
    grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) of $deb failed" >&2
    exit 1
fi
echo "$deb: all checks passed"
