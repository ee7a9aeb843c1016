#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests and the
# benchmarks need. Run as root on Debian 12; installs only what is missing.
set -euo pipefail

PACKAGES="g++ clang lld cmake ninja-build pkg-config qt6-base-dev libqt6opengl6-dev qt6-svg-dev \
qt6-multimedia-dev qt6-image-formats-plugins libplist-dev libplist++-dev zlib1g-dev libturbojpeg0-dev libglu1-mesa-dev libgl1-mesa-dri \
locales libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils iproute2 util-linux \
samba gvfs gvfs-backends gvfs-fuse dbus-daemon \
xdotool openbox dpkg-dev lintian desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine may come with an install that was cut off, or with its
  # own package updates still running: finish the first, wait for the second.
  dpkg --configure -a
  apt_opts="-o DPkg::Lock::Timeout=600"
  # shellcheck disable=SC2086
  apt-get $apt_opts update -qq
  # shellcheck disable=SC2086
  apt-get $apt_opts install -y -qq --no-install-recommends $missing
fi

# Some tests run the program under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen
fi
