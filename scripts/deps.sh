# Sourced by the other scripts: installs the Debian packages the project
# needs when any is missing, so a fresh machine needs nothing by hand.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

BASE_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev
               libgl-dev googletest libgtest-dev libbenchmark-dev libcli11-dev libsqlite3-dev libpq-dev)

# configure_and_build <build dir> [extra cmake args...]
configure_and_build() {
    local dir="$1"; shift
    local root; root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    if [ ! -f "$root/$dir/build.ninja" ]; then
        cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
    fi
    cmake --build "$root/$dir"
}
