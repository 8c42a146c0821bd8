#!/usr/bin/env bash
# Builds the release into dist/:
#   koviltra-linux-x86_64        static, stripped Linux program
#   koviltra-windows-x86_64.exe  static, stripped Windows console program
#   LEIAME.txt                   the operators' guide
#   SHA256SUMS                   over the three files above
# Each program is at most 1 MiB. The same commit gives the same bytes: the
# build date comes from the commit (SOURCE_DATE_EPOCH) and no path, time
# stamp or build id of the machine ends up in the files (cmake/release.cmake).
# Installs what the release build needs and is missing (sections [program]
# and [release] of .ci/packages.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages program release

limit=$((1024 * 1024))
version=$(sed -n 's/^project(koviltra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
commit=$(git rev-parse HEAD)
# A build from a tree with uncommitted changes says so in its version.
git diff --quiet HEAD -- || commit="$commit-modified"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C

for platform in linux windows; do
  echo "== release build: $platform"
  cmake --preset "release-$platform" -DKOVILTRA_COMMIT="$commit" >/dev/null
  cmake --build --preset "release-$platform"
done

rm -rf dist
mkdir dist
install -m 755 build-release-linux/koviltra dist/koviltra-linux-x86_64
install -m 644 build-release-windows/koviltra.exe dist/koviltra-windows-x86_64.exe
# The guide with Windows line ends, which every editor there shows.
sed -e "s/@VERSION@/$version/g" -e "s/@COMMIT@/$commit/g" -e 's/$/\r/' \
  scripts/LEIAME.txt.in > dist/LEIAME.txt
(cd dist && sha256sum koviltra-linux-x86_64 koviltra-windows-x86_64.exe LEIAME.txt > SHA256SUMS)
touch -d "@$SOURCE_DATE_EPOCH" dist/*

echo "== dist/ (koviltra $version, commit $commit)"
too_big=0
for f in koviltra-linux-x86_64 koviltra-windows-x86_64.exe; do
  size=$(stat -c %s "dist/$f")
  printf '%-30s %8d bytes (%d KiB)\n' "$f" "$size" $(((size + 1023) / 1024))
  [ "$size" -le "$limit" ] || { echo "$f is larger than 1 MiB" >&2; too_big=1; }
done
cat dist/SHA256SUMS
exit $too_big
