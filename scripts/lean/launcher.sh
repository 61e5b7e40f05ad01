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
exec "$PWD/bin/orvista" "$@"
