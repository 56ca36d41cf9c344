# Shared by the scripts in this folder (sourced, not run): installing what a fresh Debian machine
# lacks, and running a step quietly. Each script sets `script` to its own name first.

# vorn_require_packages [--skip-code N] PACKAGE...
# Installs the packages that are missing (as root, with apt-get; names ending in :i386 add that
# architecture first), waiting for another running install to let go of the package manager's
# lock instead of failing. Not root: prints the one command to run and exits 1. With --skip-code
# N nothing is installed: the script exits N (a skipped test) when anything is missing.
vorn_require_packages() {
  local skip=""
  if [[ ${1:-} == --skip-code ]]; then skip="$2"; shift 2; fi
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ -n $skip ]]; then
    echo "$script: skipped, not installed: ${missing[*]}"
    exit "$skip"
  fi
  local foreign=""
  [[ " ${missing[*]}" == *":i386"* ]] && foreign="sudo dpkg --add-architecture i386 && "
  if [[ $(id -u) -ne 0 ]]; then
    echo "$script: missing packages; run: ${foreign}sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "$script: installing ${missing[*]}"
  if [[ -n $foreign ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  # Up to ten minutes for another apt or dpkg run to finish.
  local wait=(-o DPkg::Lock::Timeout=600)
  apt-get "${wait[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -qq "${missing[@]}" >/dev/null
}

# vorn_quiet COMMAND...: runs a step silently and shows its output only when it fails (then the
# script's `set -e` stops it, or the caller sees the status). The output of the last step stays
# in "$vorn_log" until the script exits; a script that sets its own EXIT trap removes it there.
vorn_log="$(mktemp)"
trap 'rm -f "$vorn_log"' EXIT
vorn_quiet() {
  local status=0
  "$@" >"$vorn_log" 2>&1 || status=$?
  if ((status)); then
    cat "$vorn_log" >&2
    echo "$script: failed: $*" >&2
  fi
  return "$status"
}
