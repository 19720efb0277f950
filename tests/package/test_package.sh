#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user gets it: built with cpack, checked by the validators, installed into a
# throwaway root (never into this machine), and run from there offscreen by an unprivileged user, for
# whom the folder beside the installed program is not writable.
# Usage: test_package.sh CPackConfig.cmake APP_ID
set -euo pipefail
config="$1"
app_id="$2"
fail() { echo "FAIL: $*"; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

# ---- build ----
cpack --config "$config" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/pkg/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one .deb, got: ${debs[*]}"; fi
deb="${debs[0]}"

# Dependencies: the libraries the binary links (shlibdeps) and what it loads at run time.
depends="$(dpkg-deb -f "$deb" Depends)"
for p in libqt6widgets6 libqt6gui6 libc6 libzip4 libftdi1-2 fonts-dejavu-core fonts-liberation qt6-translations-l10n; do
  grep -Eq "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done

# ---- lintian: no errors; warnings are shown ----
lint=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lint=$?
grep -v 'root privileges is not recommended' "$work/lintian.log" || true
[ "$lint" -eq 0 ] || fail "lintian reports errors"

# ---- install into a throwaway root: dpkg checks the dependencies against this machine's packages ----
root="$work/root"
admin="$work/dpkg"
mkdir -p "$root" "$admin/updates" "$admin/info"
cp /var/lib/dpkg/status "$admin/status"
# --path-include undoes a machine's path-exclude (slim images leave out man pages).
dpkg --admindir="$admin" --instdir="$root" --log=/dev/null --force-not-root --path-include='*' -i "$deb" >"$work/dpkg.log" 2>&1 \
  || { grep -v 'files list file' "$work/dpkg.log"; fail "dpkg -i"; }

# ---- what it installed ----
bin="$root/usr/bin/displaytest"
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
man="$root/usr/share/man/man1/displaytest.1.gz"
[ -x "$bin" ] || fail "no executable usr/bin/displaytest"
for f in "$desktop" "$metainfo" "$man" "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  [ -f "$f" ] || fail "missing ${f#"$root"/}"
done
# The README that --help names, and every picture and page it links to.
doc="$root/usr/share/doc/displaytest"
[ -f "$doc/README.md" ] || fail "missing usr/share/doc/displaytest/README.md"
"$bin" --help | grep -qF "/usr/share/doc/displaytest/README.md" || fail "--help does not name the installed README"
links="$(grep -oE '\]\(docs/[^)#]+' "$doc/README.md" | cut -c3- | sort -u)"
[ -n "$links" ] || fail "the README links nothing in docs/"
while read -r link; do
  [ -f "$doc/$link" ] || fail "README links $link, not installed"
done <<<"$links"
! ls "$doc/docs" | grep -q '^readme-' || fail "a draft docs/readme-* was installed"
# No placeholder address where the metainfo gives one.
! grep -E '<(url|image)[^>]*>[^<]*example\.org' "$metainfo" || fail "metainfo with a placeholder address"
# The udev rule that gives the logged-in user the FT232H.
rule="$root/usr/lib/udev/rules.d/60-displaytest-ft232h.rules"
[ -f "$rule" ] || fail "missing usr/lib/udev/rules.d/60-displaytest-ft232h.rules"
grep -v '^#' "$rule" | grep -q 'ATTR{idVendor}=="0403", ATTR{idProduct}=="6014", TAG+="uaccess"' || fail "udev rule: $(cat "$rule")"
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
for size in 16 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$png" ] || fail "missing icon ${size}x${size}"
  [ "$(png_size "$png")" = "${size}x${size}" ] || fail "icon ${size}x${size} is $(png_size "$png")"
done

# The protocol decoder where libsigrokdecode looks without any setting; sigrok-cli (when there) loads it.
decoder="$root/usr/share/libsigrokdecode/decoders/sed1330"
for f in __init__.py pd.py; do
  [ -f "$decoder/$f" ] || fail "missing ${decoder#"$root"/}/$f"
done
if command -v sigrok-cli >/dev/null; then
  SIGROKDECODE_DIR="${decoder%/*}" sigrok-cli -P sed1330 --show 2>&1 | grep -q '^ID: sed1330$' \
    || fail "sigrok-cli cannot load the installed decoder"
fi

desktop-file-validate "$desktop" || fail "desktop-file-validate"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "G242CX5R1AC Display-Testprogramm" ] || fail "desktop Name: $(entry Name)"
[ "$(entry Categories)" = "Development;Electronics;" ] || fail "desktop Categories: $(entry Categories)"
[ "$(entry Icon)" = "$app_id" ] || fail "desktop Icon: $(entry Icon)"
[ "$(entry Exec)" = "displaytest" ] || fail "desktop Exec: $(entry Exec)"
[ -n "$(entry Comment)" ] || fail "desktop entry without Comment"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree (metainfo and desktop entry)"

# The man page names every option the program's help lists, and man reads it without a warning.
help="$("$bin" --help)"
options="$(grep -oE '^  -[^ ]*( -[^ ]*)?' <<<"$help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u)"
[ -n "$options" ] || fail "no options in --help: $help"
page="$(zcat "$man")"
while read -r option; do
  grep -qF -- "${option//-/\\-}" <<<"$page" || fail "man page lacks $option"
done <<<"$options"
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man page: $warnings"

# ---- run the installed program as a user who cannot write beside it ----
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod a-w "$root/usr/bin" # our own files: take the write bit away like an installation does
  as_user=()
fi
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
  "$bin" --snapshot "$home/panel.png" --trace "$home/trace.txt" >"$work/out.txt" 2>&1 &
pid=$!
# Wait until the start-up has been written (both pages: about 115,000 port writes).
for _ in $(seq 1 150); do
  [ -f "$home/trace.txt" ] && [ "$(wc -l <"$home/trace.txt")" -ge 115000 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null || true
rc=0; wait "$pid" || rc=$?
pid=""
[ "$rc" -eq 0 ] || { cat "$work/out.txt"; fail "installed program: exit code $rc"; }

[ "$(head -c 8 "$home/panel.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "snapshot is no PNG"
[ "$(png_size "$home/panel.png")" = "320x240" ] || fail "snapshot is $(png_size "$home/panel.png")"
settings="$home/.config/displaytest/displaytest.INI"
[ -f "$settings" ] || fail "no per-user settings file; files: $(cd "$home" && find . -type f)"
[ "$(cat "$settings")" = $'[COMMON]\nLPTADDRESS=888\nLPTBIDIR=0' ] || fail "per-user settings: $(cat "$settings")"
[ ! -e "$root/usr/bin/displaytest.INI" ] || fail "settings written beside the installed program"
echo "ok: $(basename "$deb")"
