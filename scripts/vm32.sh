#!/usr/bin/env bash
# A small emulated Debian 12 amd64 guest whose kernel runs 32-bit programs,
# with the 32-bit Wine, for machines whose own kernel runs none. The 32-bit
# Velbix.dll and its test programs are built on the machine itself; the guest
# only runs them. No /dev/kvm is needed (software emulation).
#   scripts/vm32.sh build           make the guest image unless the cache holds it (root;
#                                   debootstrap from the archive this machine's apt sources name)
#   scripts/vm32.sh run DIR CMD...  boot the guest with its disk opened read-only, put DIR at the
#                                   same path inside, run CMD as root in DIR, hand DIR back out
#                                   (what CMD wrote or changed in it; nothing is deleted here) and
#                                   power off; exits with CMD's status
#   scripts/vm32.sh wine PROGRAM [ARG...]
#                                   PROGRAM under the guest's 32-bit Wine on a private Xvfb
#                                   display; every argument naming an existing file or folder
#                                   (a path, or Z:\ and a path) is handed in at the same place,
#                                   and the folders named come back out. Stands in for `wine`.
#   scripts/vm32.sh path            the image's folder (built or not)
# CMD sees HOME=/root and WINEPREFIX, a ready 32-bit Wine prefix made with the image. Its
# standard output and error arrive here as it writes them. Status 124: the run took too long;
# 125: the guest could not be booted, or DIR could not be handed in or out.
# Environment:
#   VELBIX_VM32_CACHE    where images are kept (default /var/cache/velbix-vm32); an image is made
#                        for each content of this script and reused by every later run
#   VELBIX_VM32_TIMEOUT  seconds a run may take, boot included (default 1800)
#   VELBIX_VM32_CPUS     the guest's processors (default: up to 4 of those this process may use)
#   VELBIX_VM32_MEMORY   the guest's memory in MiB (default 2048)
set -euo pipefail

script=$(readlink -f "${BASH_SOURCE[0]}")
suite=bookworm
cache=${VELBIX_VM32_CACHE:-/var/cache/velbix-vm32}
key=$(sha256sum "$script" | cut -c1-16)
image=$cache/$key
limit=${VELBIX_VM32_TIMEOUT:-1800}
cpus=${VELBIX_VM32_CPUS:-$(n=$(nproc); echo $((n < 4 ? n : 4)))}
memory=${VELBIX_VM32_MEMORY:-2048}

say() { echo "vm32: $*" >&2; }
die() { say "$*"; exit 125; }

# --- inside the guest -------------------------------------------------------

# PID 1 of the guest (init=): mounts what programs expect, takes the job from
# the disk with serial velbix-in (a tar file: the job's folder .velbix-vm32
# and the paths handed in, relative to /), runs it with its output on the
# ports velbix.out and velbix.err, puts a tar file of the paths to hand back
# 1 MiB into the disk with serial velbix-out and, in its first line,
# "velbix-vm32 STATUS SIZE", and powers off.
guest_init() {
  cat <<'EOF'
#!/bin/bash
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb
export WINEPREFIX=/root/.wine
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mountpoint -q /run || mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -o remount,rw / 2>/dev/null
hostname vm32
modprobe virtio_console

disk() { local d; for d in /sys/block/vd*; do [ "$(cat "$d/serial" 2>/dev/null)" = "$1" ] && echo "/dev/${d##*/}"; done; }
port() { local p; for p in /sys/class/virtio-ports/*; do [ "$(cat "$p/name" 2>/dev/null)" = "$1" ] && echo "/dev/${p##*/}"; done; }
out_disk=$(disk velbix-out)
for _ in $(seq 50); do
  out_port=$(port velbix.out); err_port=$(port velbix.err)
  [ -c "$out_port" ] && [ -c "$err_port" ] && break
  sleep 0.1
done
# A port opens once at a time: keep both open.
if [ -c "$out_port" ] && [ -c "$err_port" ]; then
  exec 3>"$out_port" 4>"$err_port"
else
  exec 3>/dev/console 4>/dev/console
fi
rm -f /var/tmp/velbix-back.tar

finish() {
  local size=0
  [ -f /var/tmp/velbix-back.tar ] && size=$(stat -c %s /var/tmp/velbix-back.tar)
  if [ "$size" -gt 0 ]; then
    dd if=/var/tmp/velbix-back.tar of="$out_disk" bs=1M seek=1 conv=notrunc,fsync status=none || { size=0; [ "$1" != 0 ] || set -- 125; }
  fi
  sync
  printf 'velbix-vm32 %d %d\n' "$1" "$size" | dd of="$out_disk" conv=notrunc,fsync status=none
  echo o >/proc/sysrq-trigger
  sleep 60
}
[ -b "$out_disk" ] || { echo "vm32 guest: no disk to hand results back on" >/dev/console; echo o >/proc/sysrq-trigger; sleep 60; }

job=/.velbix-vm32
tar -xf "$(disk velbix-in)" -C / 2>&4 || { echo "vm32 guest: could not take the job in" >&4; finish 125; }
mapfile -d '' argv <"$job/argv"
mapfile -d '' envs <"$job/env"
mapfile -d '' back <"$job/back"
cwd=$(cat "$job/cwd")
mkdir -p "$cwd"
(cd "$cwd" && exec env "${envs[@]}" "${argv[@]}") </dev/null >&3 2>&4
status=$?
# Nothing of the job may still write while its results are packed.
others() { local p; for p in /proc/[0-9]*; do [ "${p#/proc/}" != 1 ] && [ -e "$p/exe" ] && return 0; done; return 1; }
kill -TERM -1 2>/dev/null
for _ in $(seq 30); do others || break; sleep 0.1; done
kill -KILL -1 2>/dev/null
if [ ${#back[@]} -gt 0 ]; then
  tar -cf /var/tmp/velbix-back.tar -C / "${back[@]#/}" 2>&4 ||
    { echo "vm32 guest: could not hand back ${back[*]}" >&4; [ $status != 0 ] || status=125; }
fi
finish $status
EOF
}

# The first boot, when the image is made: finishes the package scripts that
# could not run in the build root (32-bit programs) and makes the Wine prefix
# (wineboot, itself a 32-bit Wine program).
guest_setup() {
  cat <<'EOF'
#!/bin/bash
set -euo pipefail
if [ -s /var/lib/velbix-vm32/postinst-again ]; then
  while read -r package; do
    echo "finishing the scripts of $package"
    DPKG_MAINTSCRIPT_PACKAGE=${package%%:*} DPKG_MAINTSCRIPT_ARCH=i386 DPKG_MAINTSCRIPT_NAME=postinst \
      "/var/lib/dpkg/info/$package.postinst" configure
  done </var/lib/velbix-vm32/postinst-again
fi
rm -f /var/lib/velbix-vm32/postinst-again
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
start=$(date +%s)
timeout 1200 xvfb-run -a sh -c 'wine wineboot.exe --init && wineserver -w'
echo "Wine prefix: $(($(date +%s) - start)) s"
[ -f "$WINEPREFIX/system.reg" ] || { echo "no Wine prefix in $WINEPREFIX"; exit 1; }
EOF
}

# --- on this machine ----------------------------------------------------------

# The Debian archive this machine's apt sources name (not its security archive).
archive() {
  local f mirror=""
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
  [ -n "$mirror" ] || die "no $suite archive in this machine's apt sources"
  echo "$mirror"
}

# Boots the image: boot WRITABLE(0|1) WORK. WORK holds in.tar and receives
# out.img and console.log. Sets $status to the job's exit status.
boot() {
  local writable=$1 work=$2 snapshot=on
  [ "$writable" = 1 ] && snapshot=off
  truncate -s 16G "$work/out.img"
  mkfifo "$work/out.fifo" "$work/err.fifo"
  # The job's output streams through this script's own standard output and
  # error (qemu opening them anew would write past a redirected file's end).
  cat "$work/out.fifo" &
  local out_pid=$!
  cat "$work/err.fifo" >&2 &
  local err_pid=$!
  exec 7>"$work/out.fifo" 8>"$work/err.fifo"
  local rc=0 qemu_pid
  timeout -k 20 "$limit" qemu-system-x86_64 -nodefaults -no-user-config -no-reboot -display none \
    -machine pc -accel tcg,thread=multi -cpu max,smap=off -smp "$cpus" -m "$memory" \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda rw rootfstype=ext4 console=ttyS0 quiet loglevel=4 panic=-1 init=/usr/local/sbin/velbix-vm32-init" \
    -serial "file:$work/console.log" \
    -drive "file=$image/root.img,format=raw,if=none,id=root,snapshot=$snapshot" \
    -device virtio-blk-pci,drive=root \
    -drive "file=$work/in.tar,format=raw,if=none,id=in,readonly=on" \
    -device virtio-blk-pci,drive=in,serial=velbix-in \
    -drive "file=$work/out.img,format=raw,if=none,id=out" \
    -device virtio-blk-pci,drive=out,serial=velbix-out \
    -device virtio-serial-pci \
    -chardev "file,id=out,path=$work/out.fifo" -device virtserialport,chardev=out,name=velbix.out \
    -chardev "file,id=err,path=$work/err.fifo" -device virtserialport,chardev=err,name=velbix.err \
    </dev/null 7>&- 8>&- &
  qemu_pid=$!
  # shellcheck disable=SC2064
  trap "kill $qemu_pid 2>/dev/null; exit 143" TERM INT HUP
  wait "$qemu_pid" || rc=$?
  trap - TERM INT HUP
  exec 7>&- 8>&-
  wait "$out_pid" "$err_pid" || true
  local header
  header=$(head -c 64 "$work/out.img" | tr '\0' '\n' | sed -n 1p)
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    say "the guest ran out of its ${limit} s (VELBIX_VM32_TIMEOUT); its console ends:"
    tail -20 "$work/console.log" >&2 || true
    status=124
    return
  fi
  if ! [[ "$header" =~ ^velbix-vm32\ ([0-9]+)\ ([0-9]+)$ ]]; then
    say "the guest did not finish its job (qemu exit status $rc); its console ends:"
    tail -30 "$work/console.log" >&2 || true
    status=125
    return
  fi
  status=${BASH_REMATCH[1]}
  back_size=${BASH_REMATCH[2]}
}

# Runs a job: job WRITABLE CWD IN_PATHS_NAME BACK_PATHS_NAME ENV_NAME -- CMD...
# (the three lists are names of arrays holding absolute paths and VAR=VALUE).
job() {
  local writable=$1 cwd=$2
  local -n job_in=$3 job_back=$4 job_env=$5
  shift 6
  [ -f "$image/ready" ] || die "no guest image in $image (scripts/vm32.sh build)"
  touch "$image/last-used" 2>/dev/null || true
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/velbix-vm32.XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
  mkdir "$work/.velbix-vm32"
  printf '%s\0' "$@" >"$work/.velbix-vm32/argv"
  { [ ${#job_env[@]} -eq 0 ] || printf '%s\0' "${job_env[@]}"; } >"$work/.velbix-vm32/env"
  { [ ${#job_back[@]} -eq 0 ] || printf '%s\0' "${job_back[@]}"; } >"$work/.velbix-vm32/back"
  printf '%s' "$cwd" >"$work/.velbix-vm32/cwd"
  local rel=(-C /) p
  for p in "${job_in[@]}"; do rel+=("${p#/}"); done
  [ ${#rel[@]} -gt 2 ] || rel=()
  tar -cf "$work/in.tar" -C "$work" .velbix-vm32 "${rel[@]}" || die "could not pack ${job_in[*]}"
  status=125
  back_size=0
  boot "$writable" "$work"
  if [ "$back_size" -gt 0 ]; then
    rel=()
    for p in "${job_back[@]}"; do rel+=("${p#/}"); done
    dd if="$work/out.img" bs=1M iflag=skip_bytes,count_bytes skip=1048576 count="$back_size" status=none |
      tar -xf - -C / "${rel[@]}" || { say "could not take back ${job_back[*]}"; [ "$status" != 0 ] || status=125; }
  fi
  rm -rf "$work"
  trap - EXIT
  return "$status"
}

# Removes a folder made by build, after making sure nothing is mounted inside.
remove_tree() {
  local dir=$1 m
  [ -e "$dir" ] || return 0
  for m in $(awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
  if awk -v d="$dir/" 'index($2, d) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    die "$dir still has mounts inside; not removing it"
  fi
  rm -rf --one-file-system "$dir"
}

build() {
  mkdir -p "$cache" || die "cannot make the cache folder $cache"
  exec 9>"$cache/lock"
  flock 9
  if [ -f "$image/ready" ]; then
    say "guest image: $image"
    return 0
  fi
  [ "$(id -u)" = 0 ] || die "making the guest image needs root (debootstrap, chroot)"
  trap 'exit 143' TERM INT HUP  # so that the exit trap unmounts what is mounted
  local tool
  for tool in debootstrap qemu-system-x86_64 mke2fs chroot; do
    command -v "$tool" >/dev/null || die "$tool is missing (bash scripts/setup-debian.sh --all)"
  done
  local mirror new=$image.new root started=$SECONDS t
  mirror=$(archive)
  say "making the guest image in $image from $mirror (a few minutes; once per version of this script)"
  remove_tree "$new"
  mkdir -p "$new"
  root=$new/root

  t=$SECONDS
  debootstrap --variant=minbase --arch=amd64 "$suite" "$root" "$mirror" >"$new/debootstrap.log" 2>&1 ||
    { tail -20 "$new/debootstrap.log" >&2; die "debootstrap failed"; }
  say "debootstrap: $((SECONDS - t)) s"

  t=$SECONDS
  # Nothing the tests read: no documentation, manual pages or translations,
  # no drivers for hardware the guest has not got; no syncing after every
  # file (the image is made again if this breaks off).
  cat >"$root/etc/dpkg/dpkg.cfg.d/velbix-vm32" <<'EOF'
force-unsafe-io
path-exclude=/usr/share/doc/*
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
path-exclude=/usr/share/locale/*
path-include=/usr/share/locale/locale.alias
path-exclude=/lib/modules/*/kernel/sound/*
path-exclude=/lib/modules/*/kernel/net/*
path-exclude=/lib/modules/*/kernel/drivers/gpu/*
path-exclude=/lib/modules/*/kernel/drivers/net/*
path-exclude=/lib/modules/*/kernel/drivers/media/*
path-exclude=/lib/modules/*/kernel/drivers/infiniband/*
path-exclude=/lib/modules/*/kernel/drivers/staging/*
path-exclude=/lib/modules/*/kernel/drivers/scsi/*
path-exclude=/lib/modules/*/kernel/drivers/usb/*
path-exclude=/lib/modules/*/kernel/drivers/bluetooth/*
path-exclude=/lib/modules/*/kernel/drivers/iio/*
EOF
  # A small initramfs: only what finds and mounts the root disk.
  mkdir -p "$root/etc/initramfs-tools/conf.d" "$root/usr/share/initramfs-tools/modules.d"
  echo MODULES=list >"$root/etc/initramfs-tools/conf.d/velbix-vm32"
  printf '%s\n' virtio_pci virtio_blk ext4 crc32c >"$root/usr/share/initramfs-tools/modules.d/velbix-vm32"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  mount -t proc proc "$root/proc"
  # shellcheck disable=SC2064
  trap "umount -l '$root/proc' 2>/dev/null || true" EXIT
  local apt=(chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o APT::Install-Recommends=false)
  chroot "$root" dpkg --add-architecture i386
  "${apt[@]}" update >"$new/packages.log" 2>&1 &&
    "${apt[@]}" install linux-image-amd64 wine wine32:i386 xvfb xauth fonts-wine fonts-liberation \
      >>"$new/packages.log" 2>&1 || { tail -20 "$new/packages.log" >&2; die "installing the guest's packages failed"; }
  "${apt[@]}" clean
  umount "$root/proc"
  trap - EXIT
  # Package scripts that ran 32-bit programs could not run here; the first
  # boot runs them again.
  mkdir -p "$root/var/lib/velbix-vm32"
  sed -n 's|^/var/lib/dpkg/info/\([^ ]*:i386\)\.postinst: .*Exec format error.*|\1|p' "$new/packages.log" |
    sort -u >"$root/var/lib/velbix-vm32/postinst-again"
  rm -rf "$root"/var/lib/apt/lists/* "$root/usr/sbin/policy-rc.d"
  say "packages: $((SECONDS - t)) s ($(wc -l <"$root/var/lib/velbix-vm32/postinst-again") to finish at the first boot)"

  guest_init >"$root/usr/local/sbin/velbix-vm32-init"
  guest_setup >"$root/usr/local/sbin/velbix-vm32-setup"
  chmod 755 "$root/usr/local/sbin/velbix-vm32-init" "$root/usr/local/sbin/velbix-vm32-setup"
  echo vm32 >"$root/etc/hostname"
  printf '127.0.0.1\tlocalhost vm32\n' >"$root/etc/hosts"
  local kernel
  kernel=$(ls "$root"/boot/vmlinuz-* | sort -V | tail -1)
  cp "$kernel" "$new/vmlinuz"
  cp "$root/boot/initrd.img-${kernel##*/vmlinuz-}" "$new/initrd.img"

  t=$SECONDS
  # Room for what runs get handed in and write (their changes are thrown away).
  local size
  size=$(($(du -sm --one-file-system "$root" | cut -f1) + 3072))
  truncate -s "${size}M" "$new/root.img"
  mke2fs -q -t ext4 -L velbix-vm32 -m 0 -d "$root" "$new/root.img" ||
    die "could not make the disk image"
  remove_tree "$root"
  say "disk image: $((SECONDS - t)) s, ${size} MiB"

  t=$SECONDS
  image=$new
  touch "$new/ready"
  # shellcheck disable=SC2034  # passed by name
  local none=()
  if ! job 1 /root none none none -- /usr/local/sbin/velbix-vm32-setup >&2; then
    rm -f "$new/ready"
    die "the guest's first boot failed"
  fi
  say "first boot (package scripts, Wine prefix): $((SECONDS - t)) s"

  rm -rf "${cache:?}/$key"
  mv "$new" "$cache/$key"
  image=$cache/$key
  say "guest image ready in $((SECONDS - started)) s: $image"
  # Images of other versions of this script that no run has used for a week,
  # and images left half made (only one image is made at a time).
  local other
  for other in "$cache"/*/; do
    other=${other%/}
    [ "$other" != "$image" ] || continue
    case $other in *.new) remove_tree "$other"; continue ;; esac
    if [ -f "$other/ready" ] && [ -z "$(find "$other/last-used" "$other/ready" -mtime -7 2>/dev/null)" ]; then
      rm -rf "$other"
    fi
  done
}

# Absolute form of a command-line argument that names a path (a Z:\ path for
# Wine, or a plain one), empty when it names none.
path_of() {
  local a=$1
  case $a in
    [Zz]:\\*) a=${a:2}; a=${a//\\//} ;;
  esac
  case $a in
    /*) ;;
    *) [ -e "$a" ] && a=$PWD/$a || { echo ""; return; } ;;
  esac
  echo "$a"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case $cmd in
  build)
    build
    ;;
  path)
    echo "$image"
    ;;
  run)
    [ $# -ge 2 ] || { echo "usage: $0 run DIR CMD..." >&2; exit 2; }
    dir=$(readlink -f "$1")
    shift
    [ -d "$dir" ] && [ "$dir" != / ] || { echo "vm32: $dir is not a folder to hand in" >&2; exit 2; }
    [ -f "$image/ready" ] || build
    in=("$dir")
    envs=()
    job 0 "$dir" in in envs -- "$@"
    ;;
  wine)
    [ $# -ge 1 ] || { echo "usage: $0 wine PROGRAM [ARG...]" >&2; exit 2; }
    [ -f "$image/ready" ] || build
    in=()
    back=()
    for a in "$@"; do
      p=$(path_of "$a")
      [ -n "$p" ] || continue
      if [ -d "$p" ]; then
        in+=("$p"); back+=("$p")
      elif [ -e "$p" ]; then
        in+=("$p")
      elif [ -d "$(dirname "$p")" ] && [ "$(dirname "$p")" != / ]; then
        in+=("$(dirname "$p")"); back+=("$(dirname "$p")")
      fi
    done
    envs=()
    for v in WINEDEBUG WINEDLLOVERRIDES WINEARCH LC_ALL LANG; do
      [ -n "${!v:-}" ] && envs+=("$v=${!v}")
    done
    # Wine's own processes end before the display does.
    # shellcheck disable=SC2016
    job 0 "$PWD" in back envs -- xvfb-run -a sh -c 'wine "$@"; s=$?; wineserver -w; exit $s' wine "$@"
    ;;
  *)
    sed -n '2,/^set -euo/p' "$script" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
