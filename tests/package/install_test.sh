#!/usr/bin/env bash
# Installs the Debian package as a user would (apt on the .deb), checks what it put where and that
# the installed programs and plugins work from the system paths, removes it and checks that no
# file of it is left. Runs on this machine itself, as root; it refuses to touch a vorn package
# that was installed before it started.
# Usage: tests/package/install_test.sh PACKAGE.deb TEST_BUILD_DIR [PATCH_DIR]
#   TEST_BUILD_DIR holds the plugin test hosts (tests/plugin/vorn_clap_host, vorn_vst3_host,
#   vorn_lv2_host) of a native build.
# Exits 0 when everything holds, 1 at the first failure, 77 when it cannot run here.
set -euo pipefail
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
hosts="$(cd "$2" && pwd)/tests/plugin"
patches="$(cd "${3:-$(dirname "$0")/../../patches}" && pwd)"  # the factory patches, for the CLAP and LV2 hosts

fail() { echo "install_test: $*" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then echo "install_test: skipped (needs root to install)"; exit 77; fi
if dpkg-query -W -f='${Status}' vorn 2>/dev/null | grep -q "install ok installed"; then
  echo "install_test: skipped (a vorn package is installed already; it is left alone)"
  exit 77
fi

version="$(dpkg-deb -f "$deb" Version)"
work="$(mktemp -d)"
installed=0
cleanup() {
  if ((installed)); then DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vorn >/dev/null 2>&1 || true; fi
  dpkg --purge vorn >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install $deb failed"; }
installed=1
dpkg -L vorn >"$work/files"

# What lands where.
for path in /usr/bin/vorn /usr/bin/vorn-jack /usr/lib/lv2/vorn.lv2/manifest.ttl \
            /usr/lib/clap/vorn.clap /usr/lib/vst3/vorn.vst3/Contents/x86_64-linux/vorn.so \
            /usr/lib/vorn/vorn.so /usr/share/man/man1/vorn.1.gz /usr/share/man/man1/vorn-jack.1.gz \
            /usr/share/doc/vorn/copyright /usr/share/doc/vorn/cli.md \
            /usr/share/doc/vorn/examples/demo.vsong /usr/share/applications/vorn-jack.desktop \
            /usr/share/icons/hicolor/scalable/apps/vorn.svg; do
  [[ -e $path ]] || fail "$path is missing after installing"
done

# One version everywhere: the package, the command, the LV2 bundle.
[[ "$(vorn --version)" == "vorn $version" ]] || fail "vorn --version says '$(vorn --version)', the package $version"
minor="$(sed -n 's/.*lv2:minorVersion \([0-9]*\).*/\1/p' /usr/lib/lv2/vorn.lv2/vorn_dsp.ttl)"
micro="$(sed -n 's/.*lv2:microVersion \([0-9]*\).*/\1/p' /usr/lib/lv2/vorn.lv2/vorn_dsp.ttl)"
[[ "0.$minor.$micro" == "$version" ]] || fail "the LV2 plugin says version 0.$minor.$micro, the package $version"
zcat /usr/share/man/man1/vorn.1.gz | grep -q "vorn render" || fail "the manual page has no render command"

# The programs and plugins from the system paths, in a folder of the user's.
(cd "$work" && vorn demo -o demo.wav --threads 1 >/dev/null) || fail "vorn demo failed"
[[ -s $work/demo.wav ]] || fail "vorn demo wrote nothing"
lv2ls | grep -qx "urn:kelvarosk:vorn" || fail "lv2ls does not list vorn"
if [[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  (cd "$work" && env -u PYTHONPATH /usr/bin/python3 -c "import vorn; a = vorn.render_notes([(69, 100, 0.0, 0.1)], seconds=0.2); assert a.shape[0] > 0 and abs(a).max() > 0") ||
    fail "the installed Python module does not load"
fi
"$hosts/vorn_clap_host" /usr/lib/clap/vorn.clap "$patches" >"$work/clap.log" 2>&1 ||
  { cat "$work/clap.log" >&2; fail "the CLAP host failed on /usr/lib/clap/vorn.clap"; }
"$hosts/vorn_vst3_host" /usr/lib/vst3/vorn.vst3 >"$work/vst3.log" 2>&1 ||
  { cat "$work/vst3.log" >&2; fail "the VST3 host failed on /usr/lib/vst3/vorn.vst3"; }
LV2_PATH=/usr/lib/lv2 "$hosts/vorn_lv2_host" "$patches" >"$work/lv2.log" 2>&1 ||
  { cat "$work/lv2.log" >&2; fail "the LV2 host failed on /usr/lib/lv2"; }

# Removing leaves none of the package's files (folders shared with other packages stay).
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vorn >/dev/null 2>&1 || fail "apt-get remove vorn failed"
installed=0
left=()
while read -r path; do
  [[ -f $path || -L $path ]] && left+=("$path")
done <"$work/files"
((${#left[@]} == 0)) || fail "left behind after removing: ${left[*]}"
for folder in /usr/lib/lv2/vorn.lv2 /usr/lib/vst3/vorn.vst3 /usr/lib/vorn /usr/share/doc/vorn; do
  [[ ! -e $folder ]] || fail "$folder is left behind after removing"
done
echo "install_test: passed ($(wc -l <"$work/files") paths installed and removed, version $version)"
