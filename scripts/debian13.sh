#!/usr/bin/env bash
# Runs the project's install step and its release stage in a fresh minimal Debian 13 root, as a
# new machine of that release would: a package the install step forgets shows here.
#   scripts/debian13.sh [COMMAND...]   (as root; COMMAND runs in the root's copy of the tree,
#                                       "TREVOLIN_STAGES=1 scripts/test.sh" by default)
# The bare root (Debian's minbase, from the mirror this machine's own apt uses) is kept as a
# tarball under $TREVOLIN_ROOTS (/var/cache/trevolin-roots) and made again when absent; each run
# unpacks a fresh copy of it, copies the tree in (without build folders) and removes it after.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
suite=trixie
cache="${TREVOLIN_ROOTS:-/var/cache/trevolin-roots}"
tarball="$cache/$suite-minbase.tar"

if [[ $(id -u) -ne 0 ]]; then
  echo "$0: needs root (it makes a root file system and mounts into it)" >&2
  exit 1
fi
if ! command -v mmdebstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
fi

# The mirrors of this machine's own apt sources (deb822 or one-line form), never a host of ours.
mirrors() {
  local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  local file
  for file in "${files[@]}"; do
    [[ -f "$file" ]] || continue
    case "$file" in
      *.sources) sed -n 's/^URIs:[[:space:]]*//p' "$file" | tr ' ' '\n' ;;
      *) sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' "$file" ;;
    esac
  done | sed 's:/*$::' | awk 'NF && !seen[$0]++'
}
archive=$(mirrors | grep -v -- '-security$' | grep '/debian$' | head -1 || true)
security=$(mirrors | grep -- '/debian-security$' | head -1 || true)
if [[ -z "$archive" ]]; then
  echo "$0: no Debian archive among this machine's apt sources" >&2
  exit 1
fi
security="${security:-${archive}-security}"

mkdir -p "$cache"
if [[ ! -s "$tarball" ]]; then
  echo "Making a bare $suite root from $archive"
  mmdebstrap --quiet --format=tar --variant=minbase --include=ca-certificates "$suite" "$tarball.part" \
    "deb $archive $suite main" "deb $archive $suite-updates main" \
    "deb $security $suite-security main"
  mv "$tarball.part" "$tarball"
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/trevolin-$suite.XXXXXX")
target="$work/root"
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
mkdir -p "$target"
tar -C "$target" -xf "$tarball"

# WebKit's sandbox (bubblewrap) wants the root to be a mount point of its own.
mount_in() {
  mount "$@"
  mounted+=("${@: -1}")
}
mount_in --bind "$target" "$target"
mount_in -t proc proc "$target/proc"
mount_in --rbind /sys "$target/sys"
mount --make-rslave "$target/sys"
mount_in --rbind /dev "$target/dev"
mount --make-rslave "$target/dev"
mount_in -t tmpfs -o mode=1777 tmpfs "$target/dev/shm"
mount_in -t tmpfs -o mode=755 tmpfs "$target/run"
cp -L /etc/resolv.conf "$target/etc/resolv.conf"
# The certificate authorities this machine trusts besides Debian's (a proxy of its own, say), so
# the root reaches the package registries as the machine does.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$target/usr/local/share/ca-certificates/"
  chroot "$target" update-ca-certificates >/dev/null 2>&1
fi

# The tree as it is (committed or not), without what a build left in it.
mkdir -p "$target/src"
tar -C "$root" --exclude='./build*' --exclude='./.git' --exclude='node_modules' -cf - . |
  tar -C "$target/src" -xf -

if (($#)); then command=("$@"); else command=(env TREVOLIN_STAGES=1 scripts/test.sh); fi
# Nothing of this machine's environment goes in but where its certificates are and whether CI runs.
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}")
for name in SSL_CERT_FILE NODE_EXTRA_CA_CERTS; do
  if [[ -n "${!name:-}" && -e "$target${!name}" ]]; then environment+=("$name=${!name}"); fi
done
chroot "$target" /usr/bin/env -i "${environment[@]}" bash -c 'cd /src && exec "$@"' bash "${command[@]}"
