#!/usr/bin/python3
"""Lists the shared libraries a target program needs, found as the dynamic loader would
find them in a sysroot: the program's DT_NEEDED entries, then theirs, each looked up in
the needing object's run paths ($ORIGIN-relative or sysroot-relative) and then in the
sysroot's library directories; the program's interpreter comes first. Prints one line
per library: its soname, a tab, and the file in the sysroot (symbolic links followed).
Fails, naming it, when a library is not in the sysroot.
  scripts/libclosure.py --readelf TOOL --sysroot DIR [--multiarch NAME] PROGRAM...
"""
import argparse
import os
import re
import subprocess
import sys


def dynamic(readelf, path):
    """(interpreter or None, needed sonames, run path directories)."""
    out = subprocess.run([readelf, "-dlW", path], check=True, capture_output=True,
                         text=True).stdout
    interp = re.search(r"\[Requesting program interpreter: ([^\]]+)\]", out)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
    runpath = re.findall(r"\(RUNPATH\)\s+Library runpath: \[([^\]]*)\]", out)
    rpath = re.findall(r"\(RPATH\)\s+Library rpath: \[([^\]]*)\]", out)
    dirs = ":".join(runpath or rpath).split(":") if (runpath or rpath) else []
    return (interp.group(1) if interp else None), needed, [d for d in dirs if d]


def inroot(root, path):
    """The sysroot's file for an absolute target path, its links resolved inside root."""
    parts = [p for p in path.split("/") if p]
    cur = root
    for depth, part in enumerate(parts):
        nxt = os.path.join(cur, part)
        hops = 0
        while os.path.islink(nxt) and hops < 40:
            target = os.readlink(nxt)
            base = root if target.startswith("/") else cur
            nxt = os.path.normpath(os.path.join(base, target.lstrip("/")))
            if not (nxt + "/").startswith(root + "/"):
                return None
            hops += 1
        cur = nxt
    return cur if os.path.exists(cur) else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--readelf", required=True)
    ap.add_argument("--sysroot", required=True)
    ap.add_argument("--multiarch", default="")
    ap.add_argument("programs", nargs="+")
    args = ap.parse_args()
    root = os.path.realpath(args.sysroot)
    defaults = ["/lib", "/usr/lib"]
    if args.multiarch:
        defaults = ["/lib/" + args.multiarch, "/usr/lib/" + args.multiarch] + defaults

    found = {}  # soname -> sysroot file, in the order found
    queue = []
    for prog in args.programs:
        interp, needed, dirs = dynamic(args.readelf, prog)
        if interp:
            f = inroot(root, interp)
            if not f:
                sys.exit("libclosure: interpreter %s is not in %s" % (interp, root))
            found[os.path.basename(interp)] = f
        origin = None  # a program's own $ORIGIN is its package directory, not the sysroot
        queue.append((needed, dirs, origin))
    while queue:
        needed, dirs, origin = queue.pop(0)
        for soname in needed:
            if soname in found:
                continue
            candidates = []
            for d in dirs:
                if "$ORIGIN" in d or "${ORIGIN}" in d:
                    if origin is None:
                        continue
                    d = d.replace("${ORIGIN}", origin).replace("$ORIGIN", origin)
                candidates.append(d)
            f = None
            for d in candidates + defaults:
                f = inroot(root, os.path.join(d, soname))
                if f:
                    break
            if not f:
                sys.exit("libclosure: %s is not in %s" % (soname, root))
            found[soname] = f
            _, sub, subdirs = dynamic(args.readelf, f)
            queue.append((sub, subdirs, "/" + os.path.relpath(os.path.dirname(f), root)))
    for soname, f in found.items():
        print("%s\t%s" % (soname, f))


if __name__ == "__main__":
    main()
