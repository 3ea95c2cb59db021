# The Debian packages the project's scripts need, and how they get them: installed when the
# script runs as root, otherwise the one apt-get line that installs them. Sourced by bash scripts.

# What scripts/demo needs to build the program: the build and its terminal library.
build_packages=(cmake ninja-build g++ libncurses-dev)

# What scripts/test needs beside them: the tests and tmux for the terminal; man-db and mandoc lint
# the manual page; dpkg-dev, gzip, file and lintian make and check the package; git clones for the
# scripts check; FUSE for the fault file system of the tests; systemd for systemd-analyze, which
# verifies and rates the package's units offline (no systemd need run); strace for the system calls
# the service's command makes, checked against its filter.
test_packages=("${build_packages[@]}" libgtest-dev tmux util-linux man-db mandoc dpkg-dev gzip file lintian
               git fuse3 libfuse3-dev pkg-config systemd strace)

apt_updated=no

# Prints, one a line, the packages named that are not installed.
missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
  done
}

# Installs the packages named (root only), updating the package lists once per script; apt's own
# output goes to standard error, so that standard output stays the script's.
install_packages() {
  [ "$(id -u)" -eq 0 ] || return 1
  if [ "$apt_updated" = no ]; then
    apt-get update >&2 || return 1
    apt_updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@" >&2
}

# True when every package named is installed: the missing ones are installed when we are root;
# otherwise the apt-get line that installs them is printed and it is false.
require_packages() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    install_packages "${missing[@]}"
  else
    echo "Missing packages. Run: sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# True when every package named is installed, or could be installed because we are root; says
# nothing otherwise: for the stages that are skipped, with their reason, when a tool is missing.
optional_packages() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  install_packages "${missing[@]}"
}
