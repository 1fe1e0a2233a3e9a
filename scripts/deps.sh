# Sourced by scripts/play and scripts/test: installs the Debian packages
# that are missing, saying which, with apt-get as root or through sudo.
morbid_install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "Need root (or sudo) to install: ${missing[*]}" >&2; return 1
    fi
  fi
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >/dev/null || return 1
}

MORBID_BUILD_PACKAGES=(build-essential cmake pkg-config libsdl2-dev libpulse-dev libopenmpt-dev zlib1g-dev
                       libx11-dev libgtest-dev libgmock-dev libbenchmark-dev)
