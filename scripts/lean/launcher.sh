#!/bin/sh
# Starts Orvista from the folder this launcher is in (an unzipped package, or an OPK that
# the firmware mounted read-only); arguments are passed on. The program is static: it
# needs nothing from the device but the kernel, the framebuffer, the input devices and,
# for sound, ALSA or OSS.
case $0 in
  */*) cd "${0%/*}" || exit 1 ;;
esac
# The framebuffer driver opens no mouse, which these consoles lack; SDL's own choice of
# video driver is kept when one is set (the tests set dummy), else the framebuffer.
SDL_NOMOUSE=1
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-fbcon}
export SDL_NOMOUSE SDL_VIDEODRIVER
# ALSA's configuration: the device's own when it has one, else the packed copy.
[ -f /usr/share/alsa/alsa.conf ] || { ALSA_CONFIG_DIR=$PWD/share/alsa; export ALSA_CONFIG_DIR; }
# A card mounted without run bits (FAT's showexec or fmask, noexec) cannot start the
# program where it lies: a copy in a folder that can run it is made once (again when
# the package's program changed) and started with the package's folder as its own.
program=$PWD/bin/orvista
if [ ! -x "$program" ]; then
  for dir in "${TMPDIR:-/tmp}" "$HOME"; do
    [ -n "$dir" ] && [ -d "$dir" ] && [ -w "$dir" ] || continue
    copy=$dir/orvista-run-$(id -u 2>/dev/null || echo 0)
    if ! cmp -s "$program" "$copy" 2>/dev/null; then
      rm -f "$copy.new" && cp "$program" "$copy.new" 2>/dev/null && chmod 755 "$copy.new" &&
        mv -f "$copy.new" "$copy" || { rm -f "$copy.new"; continue; }
    fi
    if [ -x "$copy" ]; then
      echo "orvista: $program cannot be run from this card (no run bits); running a copy in $dir" >&2
      exec "$copy" "$@"
    fi
  done
  echo "orvista: $program cannot be run from this card (no run bits) and no folder could run a copy" >&2
  exit 126
fi
exec "$program" "$@"
