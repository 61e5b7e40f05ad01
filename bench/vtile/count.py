#!/usr/bin/env python3
"""Counts the guest instructions a program runs under qemu's user-mode emulator.

qemu logs each translated block's instructions once (-d in_asm) and each run of a block
(-d exec, with chaining off so that every run is logged); the count is the sum over the
runs of their block's length. The log is read through a pipe, never written out.

  count.py [--functions NM] EMULATOR_WORDS... -- PROGRAM ARGS...
prints the instructions counted, one number; with --functions, then the functions that
ran the most (named by the symbol table that the nm program NM reads from PROGRAM), one
"count<TAB>name" a line.
"""
import bisect
import os
import re
import subprocess
import sys
import tempfile
import threading

TRACE = re.compile(rb'^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/')
INSN = re.compile(rb'^0x([0-9a-f]+):')


def symbols(nm, program):
    """The program's functions as sorted (start addresses, names)."""
    out = subprocess.run([nm, '-n', '-C', program], capture_output=True, check=True).stdout.decode()
    starts, names = [], []
    for line in out.splitlines():
        m = re.match(r'([0-9a-f]+) [tTwW] (.*)$', line)
        if m:
            starts.append(int(m.group(1), 16))
            names.append(m.group(2))
    return starts, names


def count(emulator, program, runs=None):
    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, 'log')
        os.mkfifo(fifo)
        cmd = emulator + ['-d', 'in_asm,exec,nochain', '-D', fifo] + program
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
        lengths = {}  # block start -> instructions, the latest translation
        total = 0
        block = None
        start = 0
        with open(fifo, 'rb', buffering=1 << 20) as log:
            for line in log:
                if line.startswith(b'Trace'):
                    m = TRACE.match(line)
                    if m:
                        pc = int(m.group(1), 16)
                        n = lengths.get(pc, 0)
                        total += n
                        if runs is not None:
                            runs[pc] = runs.get(pc, 0) + n
                    block = None
                elif line.startswith(b'IN:'):
                    block = 0
                elif block is not None:
                    m = INSN.match(line)
                    if m:
                        if block == 0:
                            start = int(m.group(1), 16)
                        block += 1
                        lengths[start] = block
        rc = proc.wait()
        if rc != 0:
            sys.exit('%s ended with status %d' % (' '.join(program), rc))
        return total


def main():
    args = sys.argv[1:]
    nm = None
    if args[:1] == ['--functions']:
        nm, args = args[1], args[2:]
    if '--' not in args:
        sys.exit(__doc__)
    cut = args.index('--')
    runs = {} if nm else None
    print(count(args[:cut], args[cut + 1:], runs))
    if nm:
        starts, names = symbols(nm, args[cut + 1])
        by = {}
        for pc, n in runs.items():
            i = bisect.bisect_right(starts, pc) - 1
            name = names[i] if i >= 0 else '?'
            by[name] = by.get(name, 0) + n
        for name, n in sorted(by.items(), key=lambda kv: -kv[1])[:25]:
            print('%d\t%s' % (n, name))


if __name__ == '__main__':
    main()
