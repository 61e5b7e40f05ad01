# SDL 1.2: the framebuffer and dummy video drivers, ALSA, OSS and dummy audio, the Linux
# joystick; nothing loaded with dlopen, no X11, terminal, DirectFB or sound-server driver.
# SDL's config.sub predates musl: it is told the glibc name of the same CPU and kernel
# (the compiler, named by CC, decides what is built).
build_sdl() {
  ./configure --host="${HOST/%-musl/-gnu}" --prefix="$PREFIX" --disable-shared --enable-static --disable-rpath \
    --disable-sdl-dlopen --disable-loadso --disable-cdrom --enable-joystick \
    --enable-video-fbcon --enable-video-dummy --disable-video-x11 --disable-dga \
    --disable-video-dga --disable-video-directfb --disable-video-caca --disable-video-aalib \
    --disable-video-ggi --disable-video-svga --disable-video-vgl --disable-video-wscons \
    --disable-video-opengl --disable-video-ps2gs --disable-video-ps3 --disable-video-photon \
    --disable-video-qtopia --disable-video-picogui --disable-input-tslib \
    --enable-audio --enable-alsa --disable-alsa-shared --enable-oss --disable-pulseaudio \
    --disable-esd --disable-arts --disable-nas --disable-diskaudio --enable-dummyaudio \
    --with-alsa-prefix="$PREFIX/lib" --with-alsa-inc-prefix="$PREFIX/include" \
    --disable-nasm --disable-altivec --disable-assembly >/dev/null
  make -j"$JOBS" >/dev/null
  make install-hdrs install-lib install-data >/dev/null
}
