#!/usr/bin/env bash
# Installs a build into a temporary prefix, as `cmake --install BUILD --prefix PREFIX` does for a
# person, and runs the installed programs from there:
# - the layout: programs in bin/, modules in lib/tarnvale/, language definitions, help pages, the
#   tips file and the KSL reference in share/tarnvale/, the desktop entry, icon and manual pages;
# - each program's --help names the options its manual page describes, and the other way round;
# - the installed tarnvale opens two files given to it (as a desktop passes them) and loads the
#   language definition module from lib/tarnvale/;
# - a module placed in the current folder is never loaded, with or without the installed one;
# - the headless demo runs against the installed tarnvale and yarlo-hostd.
#
#   install_check.sh BUILD-FOLDER
set -uo pipefail
build=$(cd "${1:?usage: install_check.sh BUILD-FOLDER}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnvale-install.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "install-check: FAILED: $*" >&2; failures=$((failures + 1)); }
ok() { echo "install-check: $*"; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "cmake --install"; exit 1; }
ok "installed into $prefix"

# The layout.
for path in bin/tarnvale bin/srvpush bin/yarlo-hostd \
            lib/tarnvale/tarnvale-langdef.so lib/tarnvale/tarnvale-print.so lib/tarnvale/tarnvale-ftp.so \
            share/tarnvale/zubotips.txt share/tarnvale/zubo/index.htm share/tarnvale/ksldoc/index.htm \
            share/tarnvale/System/Language/LanguageDefinitions.shipped \
            share/applications/tarnvale.desktop share/icons/hicolor/scalable/apps/tarnvale.svg \
            share/man/man1/tarnvale.1 share/man/man1/srvpush.1 share/man/man1/yarlo-hostd.1; do
  [ -e "$prefix/$path" ] || fail "$path is not installed"
done
ls "$prefix"/share/tarnvale/System/Language/*.xml >/dev/null 2>&1 || fail "no language definition in share/tarnvale/System/Language/"
ls "$prefix"/share/tarnvale/zubo/htm/*.htm >/dev/null 2>&1 || fail "no help page in share/tarnvale/zubo/htm/"
[ -z "$(ls "$prefix/bin" | grep -v -x -e tarnvale -e srvpush -e yarlo-hostd)" ] || fail "bin/ holds more than the programs"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/tarnvale.desktop" || fail "the desktop entry is not valid"
else
  fail "desktop-file-validate is missing (scripts/setup.sh installs it)"
fi
grep -q '^Exec=tarnvale %F$' "$prefix/share/applications/tarnvale.desktop" || fail "the desktop entry does not pass files"
ok "layout checked"

# --help and the manual pages name the same options.
options() { grep -o -E -- '(^|[^a-zA-Z0-9-])--?[a-zA-Z][a-zA-Z-]*' | sed -E 's/^[^-]+//' | sort -u; }
for program in tarnvale srvpush yarlo-hostd; do
  help=$("$prefix/bin/$program" --help 2>&1) || fail "$program --help exits with an error"
  man=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$prefix/share/man/man1/$program.1" | grep -v -E '^\.(TH|SH NAME)' )
  from_help=$(printf '%s\n' "$help" | options)
  from_man=$(printf '%s\n' "$man" | grep -E '^\.(B|BI|BR|RB|IR|TP)|^\.B ' | options)
  missing=$(comm -23 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_man"))
  extra=$(comm -13 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_man"))
  [ -z "$missing" ] || fail "$program.1 lacks options its --help names: $(echo $missing)"
  [ -z "$extra" ] || fail "$program --help lacks options its manual page names: $(echo $extra)"
done
ok "each --help and manual page name the same options"

# Each manual page reads as a person sees it: groff warns of nothing, and no request (".I", ".B"
# and the like) is left standing in the text where a line did not begin with it.
if command -v groff >/dev/null; then
  for program in tarnvale srvpush yarlo-hostd; do
    page=$prefix/share/man/man1/$program.1
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$program.1: groff warns: $warnings"
    leftover=$(LC_ALL=C.UTF-8 groff -man -Tutf8 "$page" 2>/dev/null | sed -e 's/.\x08//g' |
      grep -n -E '(^|[[:space:](])\.(B|I|BI|BR|IB|IR|RB|RI|SM|SB|TP|PP|IP|SH|SS|RS|RE|br)([[:space:]]|$)')
    [ -z "$leftover" ] || fail "$program.1 shows requests as text: $leftover"
  done
  ok "the manual pages render without warnings or stray requests"
else
  fail "groff is missing (scripts/setup.sh installs it)"
fi

# A module in the current folder would leave this mark if it were ever loaded.
work=$scratch/work
mkdir -p "$work"
mark=$scratch/LOADED
cat >"$scratch/module.c" <<C
#include <stdio.h>
__attribute__((constructor)) static void mark(void) { FILE* f = fopen("$mark", "w"); if (f) fclose(f); }
C
for module in tarnvale-langdef.so tarnvale-print.so tarnvale-ftp.so; do
  cc -shared -fPIC -o "$work/$module" "$scratch/module.c" || fail "cannot build a stand-in module"
done

# The installed editor with two files given to it, run from a folder that holds stand-in modules.
export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME=$scratch/config
mkdir -p "$XDG_CONFIG_HOME/yarlo"
# No tip box waiting for a user; a language definition of the user's own, which the compiled copy
# shipped with the program's definitions does not hold, so that the module is opened to read it.
mkdir -p "$scratch/languages"
printf '<?xml version="1.0"?>\n<language name="Extra" yarlolanguagecode="2">\n<extension>zzz</extension>\n<continuation/>\n<comments/>\n</language>\n' \
  >"$scratch/languages/extra.xml"
printf '[Tip]\nStartUp=1\n[TarnvaleDefaults]\nUserLanguageDirectory=%s\n' "$scratch/languages" >"$XDG_CONFIG_HOME/yarlo/ZUBO.INI"
printf '       IDENTIFICATION DIVISION.\n' >"$work/first.cbl"
printf 'int main(void) { return 0; }\n' >"$work/second.c"
state=$scratch/state
( cd "$work" && TARNVALE_STATE_FILE=$state LD_DEBUG=files exec "$prefix/bin/tarnvale" first.cbl "$work/second.c" \
    >"$scratch/tarnvale.out" 2>"$scratch/tarnvale.err" ) &
editor=$!
pids+=($editor)
opened=0
for _ in $(seq 600); do
  if [ -f "$state" ] && grep -q "^document .*first.cbl" "$state" && grep -q "^document .*second.c" "$state"; then opened=1; break; fi
  kill -0 "$editor" 2>/dev/null || break
  sleep 0.1
done
[ "$opened" = 1 ] || fail "the installed tarnvale did not open both files: $(cat "$state" 2>/dev/null)"
kill -TERM "$editor" 2>/dev/null
wait "$editor" 2>/dev/null
grep -q "file=$prefix/bin/../lib/tarnvale/tarnvale-langdef.so" "$scratch/tarnvale.err" \
  || fail "the installed tarnvale did not load its language definition module from lib/tarnvale/"
[ ! -e "$mark" ] || fail "the installed tarnvale loaded a module from the current folder"
ok "the installed tarnvale opened two files and loaded lib/tarnvale/tarnvale-langdef.so"

# Without its installed module, srvpush says so and still never loads the one in the current folder.
mv "$prefix/lib/tarnvale/tarnvale-ftp.so" "$scratch/"
mkdir -p "$scratch/source/server/hpux" "$scratch/source/server/mpe" "$scratch/upload"
cp -r "$root/installer/testdata/server/." "$scratch/source/server/"
printf 'hpux=x\n' >"$scratch/passwords"
message=$(cd "$work" && "$prefix/bin/srvpush" --hpux 127.0.0.1:1 --passwords "$scratch/passwords" "$scratch/source/" "$scratch/upload/" 2>&1)
mv "$scratch/tarnvale-ftp.so" "$prefix/lib/tarnvale/"
[[ "$message" == *"$prefix/bin/../lib/tarnvale/tarnvale-ftp.so could not be loaded"* ]] \
  || fail "srvpush without its module did not name lib/tarnvale/tarnvale-ftp.so: $message"
[ ! -e "$mark" ] || fail "srvpush loaded a module from the current folder"
ok "a module in the current folder is refused"

# The headless demo with the installed programs (its driver beside them, as it stands beside
# tarnvale in a build folder).
cp "$build/core/tarnvale-demo" "$prefix/bin/"
if BUILD_DIR=$prefix bash "$root/tests/demo/demo_check.sh" --out "$scratch/demo" >"$scratch/demo.log" 2>&1; then
  ok "the headless demo ran with the installed tarnvale and yarlo-hostd"
else
  cat "$scratch/demo.log" >&2
  fail "the headless demo with the installed programs"
fi

if [ "$failures" -gt 0 ]; then
  echo "install-check: $failures check(s) failed" >&2
  exit 1
fi
echo "install-check: every check passed"
