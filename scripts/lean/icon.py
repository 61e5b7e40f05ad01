#!/usr/bin/python3
"""Writes the OPK's 32x32 icon: the middle square of data/logo.png, scaled down.
  scripts/lean/icon.py LOGO OUT"""
import sys

from PIL import Image

logo = Image.open(sys.argv[1]).convert("RGB")
w, h = logo.size
side = min(w, h)
box = ((w - side) // 2, (h - side) // 2, (w + side) // 2, (h + side) // 2)
logo.crop(box).resize((32, 32), Image.LANCZOS).save(sys.argv[2], optimize=True)
