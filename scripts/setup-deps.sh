#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need; only what is missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config make
      qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libgl-dev
      qt6-tools-dev libqt6opengl6-dev qt6-translations-l10n
      libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libpq-dev libpg-query-dev libpugixml-dev libmuparser-dev
      fonts-noto-cjk fonts-arphic-uming fonts-arphic-ukai fonts-wqy-zenhei fonts-liberation2
      fonts-noto-core fonts-symbola libthai0 # the other scripts, emoji drawn into PDFs, Thai line breaks
      adwaita-icon-theme poppler-utils postgresql odbc-postgresql unixodbc unixodbc-dev cups printer-driver-cups-pdf
      clang libclang-rt-14-dev clang-format-14 python3
      python3-reportlab) # bench_print_pdf's peer side
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
