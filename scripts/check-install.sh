#!/usr/bin/env bash
# Installs the build folder $1 into a temporary prefix (its path holds a
# blank, as a home folder's may) and checks the tree an operator gets: the two
# programs and nothing else start from there, each has its manual page, the
# desktop entry validates, starts the installed program by its path (the
# session's PATH need not hold the prefix) and offers it for ".pmap"
# documents, the icon is there at each size, and a ".pmap" resolves to the
# document type the package defines, by its name and (compressed) by its
# content. The Debian package is checked apart (check-package.sh).
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/install prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(ls "$prefix/bin" | tr '\n' ' ')" = "kelo-status kelo-verozo " ] ||
  fail "bin/ holds: $(ls "$prefix/bin" | tr '\n' ' ')"
share=$prefix/share
for f in applications/kelo-verozo.desktop mime/packages/kelo-verozo-pixelmap.xml \
         icons/hicolor/scalable/apps/kelo-verozo.svg doc/kelo-verozo/copyright \
         doc/kelo-verozo/changelog.gz man/man1/kelo-verozo.1.gz man/man1/kelo-status.1.gz; do
  [ -s "$share/$f" ] || fail "share/$f is not installed"
done
grep -q "Kelo Verozo is built with" "$share/doc/kelo-verozo/copyright" || fail "copyright text"
for page in kelo-verozo kelo-status; do
  gzip -dc "$share/man/man1/$page.1.gz" | grep -q "^$page \\\\- " || fail "$page.1 names no $page"
done
exec_line=$(grep '^Exec=' "$share/applications/kelo-verozo.desktop")
[ "$exec_line" = "Exec=\"$prefix/bin/kelo-verozo\" %F" ] || fail "the desktop entry's $exec_line"
for size in 16 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/kelo-verozo.png
  # The width and height of the PNG's header chunk, big-endian.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done
for program in kelo-verozo kelo-status; do
  ! ldd "$prefix/bin/$program" | grep -q "not found" || fail "$program misses a library"
done

"$prefix/bin/kelo-status" --help | grep -q -- "--seconds" || fail "kelo-status --help"
# The program itself opens the server link's sockets: only where nothing but
# loopback is there to reach; and its window goes on an X display of its own.
if [ -n "$(ip -o link show | grep -v ': lo:')" ]; then
  [ "${KELO_REQUIRE_NETNS:-}" != 1 ] ||
    fail "KELO_REQUIRE_NETNS=1, but this is no loopback-only network namespace"
  echo "skipped starting kelo-verozo: not in a loopback-only network namespace"
elif ! have xvfb-run; then
  echo "skipped starting kelo-verozo: no xvfb-run"
else
  run=$tmp/run
  mkdir -m 700 "$run"
  cat >"$run/start.sh" <<'EOS'
HOME=$1 XDG_RUNTIME_DIR=$1 QT_QPA_PLATFORM=xcb KELO_LOG_WINDOW=$1/window.txt "$2" >"$1/out.txt" 2>&1 &
pid=$!
for _ in $(seq 150); do
  grep -qs "^tabs: " "$1/window.txt" && break
  sleep 0.2
done
kill -INT $pid
wait $pid
EOS
  status=0
  xvfb-run -a -s '-screen 0 1280x1024x24' sh "$run/start.sh" "$run" "$prefix/bin/kelo-verozo" ||
    status=$?
  grep -qs "^tabs: Status|" "$run/window.txt" || fail "the installed program showed no window"
  [ $status = 0 ] || fail "the installed program exited with $status: $(tail -5 "$run/out.txt")"
fi

if have desktop-file-validate; then
  desktop-file-validate "$share/applications/kelo-verozo.desktop" || fail "desktop entry"
fi
if have update-mime-database && have xdg-mime && have gio; then
  data=$tmp/data
  mkdir -p "$data/mime/packages" "$data/applications"
  cp "$share/mime/packages/kelo-verozo-pixelmap.xml" "$data/mime/packages/"
  cp "$share/applications/kelo-verozo.desktop" "$data/applications/"
  export XDG_DATA_HOME=$data XDG_CONFIG_HOME=$tmp/config
  update-mime-database "$data/mime"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict/></plist>\n' \
    >"$tmp/Plain.pmap"
  # A length, then a zlib stream's header: the compressed form, named or not.
  printf '\x40\x01\x00\x00\x78\xda\x01\x02\x03\x04\x05\x06\x07\x08' >"$tmp/Compressed.pmap"
  cp "$tmp/Compressed.pmap" "$tmp/compressed-unnamed"
  for f in Plain.pmap Compressed.pmap compressed-unnamed; do
    type=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$tmp/$f")
    [ "$type" = application/x-kelo-pixelmap ] || fail "$f resolves to '$type'"
  done
  if have update-desktop-database; then
    update-desktop-database "$data/applications"
    app=$(xdg-mime query default application/x-kelo-pixelmap)
    [ "$app" = kelo-verozo.desktop ] || fail "'.pmap' documents open with '$app'"
  fi
else
  echo "skipped the document type: no update-mime-database, xdg-mime or gio"
fi
echo "installed tree checked"
