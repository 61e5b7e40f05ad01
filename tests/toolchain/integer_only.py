#!/usr/bin/python3
"""The integer-only code of a handheld build: each object named holds no floating-point
instruction (scripts/check-r1) and calls none of the compiler's software floating-point
routines, which a MIPS32r1 build without an FPU would run in their place (slowly, on the
console's hot paths).

  tests/toolchain/integer_only.py NM SUFFIX... -- OBJECT...
      checks the objects whose paths end with one of the suffixes; fails when none does
"""
import os
import re
import subprocess
import sys

# libgcc's soft-float entry points: arithmetic, comparisons and conversions of single,
# double and quad precision (__addsf3, __muldf3, __ltdf2, __floatsisf, __fixdfsi...).
SOFTFLOAT = re.compile(r"^__(?:\w+[sdt]f\d?|float\w+|fix\w+|unord\w+|extend\w+|trunc\w+)$")


def main(argv):
    nm, rest = argv[1], argv[2:]
    cut = rest.index("--")
    suffixes, objects = rest[:cut], rest[cut + 1:]
    chosen = [o for o in objects if o.endswith(tuple(suffixes))]
    if len({s for s in suffixes if any(o.endswith(s) for o in objects)}) < len(suffixes):
        print("integer_only: not every one of %s among the objects" % " ".join(suffixes))
        return 1
    check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-r1")
    failed = 0
    for o in chosen:
        undefined = subprocess.run([nm, "-u", o], capture_output=True, text=True, check=True).stdout.split()
        calls = sorted(s for s in undefined if SOFTFLOAT.match(s))
        if calls:
            print("%s calls software floating point: %s" % (o, " ".join(calls)))
            failed = 1
        r = subprocess.run(["bash", check, o], capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout + r.stderr, end="")
            failed = 1
    if not failed:
        print("integer only: " + " ".join(os.path.basename(o) for o in chosen))
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
