# Sourced by the top-level commands: installs the Debian packages of some
# sections of .ci/packages.txt that are not installed yet.
#
#   source scripts/packages.sh
#   need_packages program tests
#
# As root it runs apt-get itself, otherwise through sudo. Where neither can
# work it prints the one command that installs what is missing and stops.

# packages_of SECTION...: the package names of those sections, one a line.
packages_of() {
  local file
  file="$(dirname "${BASH_SOURCE[0]}")/../.ci/packages.txt"
  awk -v wanted=" $* " '
    /^[[:space:]]*(#|$)/ { next }
    /^\[/ { section = substr($1, 2, length($1) - 2); next }
    index(wanted, " " section " ") { print $1 }
  ' "$file"
}

need_packages() {
  local p missing=()
  for p in $(packages_of "$@"); do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local install="apt-get install -y --no-install-recommends ${missing[*]}"
  local -a as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v apt-get >/dev/null || ! command -v sudo >/dev/null ||
      { ! sudo -n true 2>/dev/null && ! [ -t 0 ]; }; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "Install them as root with this command, then run this one again:" >&2
      echo "    apt-get update && $install" >&2
      exit 1
    fi
    as_root=(sudo "${as_root[@]}")
  fi
  echo "Installing missing packages: ${missing[*]}"
  # A fresh system may have no package lists yet, or stale ones.
  if ! "${as_root[@]}" $install; then
    if ! { "${as_root[@]}" apt-get update && "${as_root[@]}" $install; }; then
      echo "Could not install: ${missing[*]}. Install them as root with:" >&2
      echo "    apt-get update && $install" >&2
      exit 1
    fi
  fi
}
