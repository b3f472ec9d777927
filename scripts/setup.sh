#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vantor and
# Postwick needs. Idempotent and non-interactive; run as root or with sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-qpa-plugins libqt6test6 libgl-dev qt6-translations-l10n
  fonts-ipafont-gothic fonts-ipafont-mincho
  libcurl4-openssl-dev libmodbus-dev libsqlite3-dev sqlite3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth clang clang-format libclang-rt-14-dev llvm
  python3 python3-pymodbus python3-aiosmtpd
  dovecot-pop3d libgmime-3.0-dev
  postgresql-15 libpq-dev
  curl libssl-dev openssl ca-certificates
  file lintian desktop-file-utils appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
