#!/usr/bin/env bash
# Proves the README's two set-up commands on a really fresh system: makes a
# fresh Debian 12 root with debootstrap (from the archive this machine's apt
# sources name), copies a clean clone of the repository's committed HEAD into
# it, and runs each command in a root of its own, reporting its time and result.
# Needs root; slow (the second command runs the whole test suite), so it is
# run by hand whenever the set-up changes, not in every CI run.
#   bash scripts/fresh-check.sh [--command 1|2] [WORK_DIR]   (default: both, /var/tmp/velbix-fresh)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
only=""
if [ "${1:-}" = --command ]; then
  only=$2
  shift 2
fi
work=${1:-/var/tmp/velbix-fresh}
suite=bookworm

[ "$(id -u)" = 0 ] || { echo "fresh-check: run as root" >&2; exit 2; }
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
fi

# The Debian archive this machine already uses (not its security archive).
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  mirror=$(awk -v suite="$suite" '
    /^$/ { if (uri != "" && deb && hit) { print uri; exit } uri = ""; deb = 0; hit = 0; next }
    /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
    /^URIs:/ { uri = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) hit = 1 }
    END { if (uri != "" && deb && hit) print uri }' "$f" | head -1)
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || { echo "fresh-check: no $suite archive in this machine's apt sources" >&2; exit 2; }

# The README's two commands: the first two ```sh blocks of its quick start.
mapfile -t commands < <(awk '
  /^## Quick start/ { on = 1; next }
  on && /^## / { exit }
  on && /^```sh/ { block = 1; cmd = ""; next }
  on && block && /^```/ { block = 0; print cmd; next }
  on && block { cmd = (cmd == "" ? $0 : cmd " " $0) }' README.md)
[ ${#commands[@]} -eq 2 ] || { echo "fresh-check: expected two commands in the README's quick start" >&2; exit 2; }

# Removes a root folder, after making sure nothing is mounted inside it (a
# bind of /dev or /sys left by an interrupted run must never be emptied).
remove_root() {
  local dir=$1 m
  [ -e "$dir" ] || return 0
  for m in $(awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
  if awk -v d="$dir/" 'index($2, d) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "fresh-check: $dir still has mounts inside; not removing it" >&2
    exit 1
  fi
  rm -rf --one-file-system "$dir"
}

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

mkdir -p "$work"
base=$work/base
if [ ! -x "$base/usr/bin/apt-get" ]; then
  echo "--- debootstrap $suite from the machine's archive into $base"
  remove_root "$base"
  start=$(date +%s)
  debootstrap "$suite" "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; echo "fresh-check: debootstrap failed"; exit 1; }
  echo "debootstrap: $(($(date +%s) - start)) s"
fi

results=()
status=0
for n in 0 1; do
  [ -z "$only" ] || [ "$only" = $((n + 1)) ] || continue
  root=$work/root$((n + 1))
  echo "--- command $((n + 1)) in a fresh copy of the root: ${commands[n]}"
  remove_root "$root"
  cp -a "$base" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  git clone -q --no-hardlinks "$repo" "$root/root/velbix"
  for m in proc sys dev dev/pts; do
    mkdir -p "$root/$m"
    case $m in
      proc) mount -t proc proc "$root/proc" ;;
      sys) mount --rbind /sys "$root/sys" ;;
      dev) mount --rbind /dev "$root/dev" ;;
      dev/pts) mount -t devpts devpts "$root/dev/pts" 2>/dev/null || true ;;
    esac
    mounted+=("$root/$m")
  done
  start=$(date +%s)
  set +e
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/velbix && ${commands[n]}" >"$work/command$((n + 1)).log" 2>&1
  rc=$?
  set -e
  seconds=$(($(date +%s) - start))
  tail -5 "$work/command$((n + 1)).log"
  results+=("command $((n + 1)): $([ $rc = 0 ] && echo passed || echo "FAILED ($rc)") in ${seconds} s")
  [ $rc = 0 ] || status=1
  cleanup
  mounted=()
done
printf '%s\n' "${results[@]}"
echo "logs: $work/command*.log"
exit $status
