#!/usr/bin/env bash
# Makes the Debian package of a build from its install rules (as scripts/package.sh does), then
# reads it as the system's package tool would: its dependencies, found from the linked libraries,
# and its files, unpacked with dpkg-deb -x and run from there.
#
#   package_check.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: package_check.sh BUILD-FOLDER}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnvale-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "package-check: FAILED: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; echo "package-check: FAILED: cpack" >&2; exit 1; }
deb=$(ls "$scratch"/out/tarnvale_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "package-check: FAILED: no package made" >&2; exit 1; }
echo "package-check: made $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6core6 libxerces-c libcurl4 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "the package does not depend on $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = tarnvale ] || fail "the package is not named tarnvale"

dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x"
for path in usr/bin/tarnvale usr/bin/srvpush usr/bin/yarlo-hostd usr/lib/tarnvale/tarnvale-langdef.so \
            usr/lib/tarnvale/tarnvale-print.so usr/lib/tarnvale/tarnvale-ftp.so usr/share/tarnvale/zubotips.txt \
            usr/share/tarnvale/System/Language/LanguageDefinitions.shipped \
            usr/share/applications/tarnvale.desktop usr/share/man/man1/tarnvale.1; do
  [ -e "$scratch/root/$path" ] || fail "the package lacks $path"
done
ls "$scratch"/root/usr/share/tarnvale/System/Language/*.xml >/dev/null 2>&1 || fail "the package lacks the language definitions"
for program in tarnvale srvpush yarlo-hostd; do
  "$scratch/root/usr/bin/$program" --help 2>/dev/null | grep -q "^usage: $program" || fail "the unpacked $program --help"
done

# The first start of the unpacked program, whose modules the package stripped, reads its own
# language definitions from the compiled copy shipped with them: the XML library is not loaded.
mkdir -p "$scratch/config/yarlo"
printf '[Tip]\nStartUp=1\n' >"$scratch/config/yarlo/ZUBO.INI"
printf 'x = 1;\n' >"$scratch/quit.ksl"
XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=offscreen LD_DEBUG=files LD_DEBUG_OUTPUT=$scratch/loads \
  timeout 120 "$scratch/root/usr/bin/tarnvale" -q -r "$scratch/quit.ksl" >/dev/null 2>&1 \
  || fail "the unpacked tarnvale did not start and quit"
if ! cat "$scratch"/loads.* 2>/dev/null | grep -q libQt6Widgets; then
  fail "no loader record of the unpacked tarnvale"
elif cat "$scratch"/loads.* | grep -q libxerces; then
  fail "the unpacked tarnvale loaded the XML library for its own language definitions"
fi

if [ "$failures" -gt 0 ]; then
  echo "package-check: $failures check(s) failed" >&2
  exit 1
fi
echo "package-check: every check passed"
