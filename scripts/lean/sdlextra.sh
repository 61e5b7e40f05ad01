# SDL_image, SDL_ttf and SDL_gfx on r2 while the project's own stand-ins (port/) are not
# in the tree: Debian's mipsel static libraries of them (their sources are not served),
# with the static libraries Debian's SDL_image pulls in for TIFF and WebP. MIPS32r2
# hard-float objects: never for r1. Of SDL_mixer only the header is taken, for a program
# that still opens its audio through it (cmake/mixer-interim.c stands in for the call).
sdlextra_debs=(
  libsdl-image1.2-dev:mipsel=1.2.12-13+b2 libsdl-ttf2.0-dev:mipsel=2.0.11-6
  libsdl-gfx1.2-dev:mipsel=2.0.25-12 libtiff-dev:mipsel=4.5.0-6+deb12u4
  libwebp-dev:mipsel=1.2.4-0.2+deb12u1 libjbig-dev:mipsel=2.1-6.1
  libdeflate-dev:mipsel=1.14-1 liblerc-dev:mipsel=4.0.0+ds-2
  libzstd-dev:mipsel=1.5.4+dfsg2-5 liblzma-dev:mipsel=5.4.1-1+deb12u1
  libsdl-mixer1.2-dev:mipsel=1.2.12-17+b3
)
build_sdlextra() {
  bash "$DEBSRC" --deb debs "${sdlextra_debs[@]}"
  local d a
  for d in debs/*/; do
    cp -r "$d"usr/include/. "$PREFIX/include/" 2>/dev/null || true
    for a in "$d"usr/lib/mipsel-linux-gnu/*.a; do
      [ -f "$a" ] && [ "${a##*/}" != libSDL_mixer.a ] && cp "$a" "$PREFIX/lib/"
    done
  done
  # Link lists of the three, static: what each needs beyond SDL.
  local n
  for n in "SDL_image:-lSDL_image -ltiff -lwebp -ljbig -ldeflate -lLerc -lzstd -llzma -lstdc++ -lpng16 -ljpeg -lz -lm" \
           "SDL_ttf:-lSDL_ttf -lfreetype" "SDL_gfx:-lSDL_gfx -lm"; do
    cat >"$PREFIX/lib/pkgconfig/${n%%:*}.pc" <<PC
prefix=$PREFIX
Name: ${n%%:*}
Description: Debian's static ${n%%:*} (mipsel)
Version: 1
Requires: sdl
Libs: -L\${prefix}/lib ${n#*:}
Cflags: -I\${prefix}/include/SDL
PC
  done
}
