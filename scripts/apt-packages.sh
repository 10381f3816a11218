# Sourced by the deps scripts: installing Debian packages, once.
#   asRoot COMMAND...            runs COMMAND as root (through sudo unless root)
#   installMissing PACKAGE...    installs those of the packages not installed
#                                yet; nothing (and no apt-get update) when
#                                every one is present

asRoot() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

installMissing() {
    local package missing=()
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    asRoot env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    asRoot env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
