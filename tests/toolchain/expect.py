#!/usr/bin/python3
"""Runs a command and fails unless it exits 0 and prints exactly the expected text,
showing the difference.

  tests/toolchain/expect.py EXPECTED_FILE COMMAND...
"""
import difflib
import subprocess
import sys


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        expected = f.read()
    result = subprocess.run(argv[2:], capture_output=True, text=True, timeout=300)
    sys.stderr.write(result.stderr)
    if result.returncode != 0 or result.stdout != expected:
        sys.stdout.writelines(difflib.unified_diff(
            expected.splitlines(True), result.stdout.splitlines(True), "expected", "got"))
        print(f"exit status {result.returncode}")
        return 1
    print(result.stdout, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
