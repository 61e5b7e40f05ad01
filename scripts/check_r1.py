#!/usr/bin/python3
"""Checks that a MIPS program runs on a MIPS32 release 1 CPU without an FPU (the JZ4740
class): its code holds no instruction that MIPS32r2 added and none of the floating-point
coprocessor (COP1), each of which is a reserved-instruction trap (SIGILL) on such a CPU.

Every executable section is disassembled by objdump as MIPS32r2 code, whatever the file's
own flags claim, so release 2 instructions are named rather than shown as data. An
instruction is refused by its mnemonic and, for the FPU, also by its opcode bits, so a
spelling objdump might choose cannot hide one. rdhwr of register 29 (the thread pointer,
which the C library reads) is allowed: Linux emulates it on release 1 cores.

  scripts/check-r1 BINARY...      exit 0 when clean, 1 listing each offending instruction,
                                  2 when a file cannot be disassembled
"""
import collections
import re
import shutil
import subprocess
import sys

OBJDUMP = "mipsel-linux-gnu-objdump"

# Added by MIPS32 release 2 (and absent from release 1).
R2 = {
    "ext", "ins", "seb", "seh", "wsbh", "rotr", "rotrv", "ror", "rorv", "di", "ei", "ehb", "pause",
    "mfhc1", "mthc1", "synci", "rdpgpr", "wrpgpr", "jalr.hb", "jr.hb", "rdhwr",
}
# Floating-point instructions without a format suffix; the others end in .s .d .w .l .ps
# (add.d, cvt.s.w, c.lt.d...).
FPU = {
    "lwc1", "ldc1", "swc1", "sdc1", "lwxc1", "ldxc1", "swxc1", "sdxc1", "luxc1", "suxc1",
    "mtc1", "mfc1", "mthc1", "mfhc1", "ctc1", "cfc1", "bc1t", "bc1f", "bc1tl", "bc1fl",
    "bc1any2t", "bc1any2f", "bc1any4t", "bc1any4f", "movf", "movt", "prefx",
    "l.s", "l.d", "s.s", "s.d", "li.s", "li.d",
}
FPU_SUFFIX = re.compile(r"\.(s|d|w|l|ps)$")
# Major opcodes of the FPU: COP1, COP1X, LWC1, LDC1, SWC1, SDC1.
FPU_OPCODES = {0x11, 0x13, 0x31, 0x35, 0x39, 0x3D}

LINE = re.compile(r"^\s*([0-9a-f]+):\s+([0-9a-f]{8})\s+(\S+)\s*(.*)$")
FUNC = re.compile(r"^[0-9a-f]+ <(.+)>:$")


def classify(word, mnemonic, operands):
    """The reason an instruction is refused ("r2" or "fpu"), or None."""
    op = word >> 26
    # MOVCI (movf, movt): SPECIAL with function 1 reads the FPU's condition codes.
    if op in FPU_OPCODES or (op == 0 and word & 0x3F == 0x01):
        return "fpu"
    if mnemonic in FPU or FPU_SUFFIX.search(mnemonic):
        return "fpu"
    if mnemonic == "rdhwr":
        hwr = operands.split(",")[-1].strip()
        return None if hwr in ("$29", "hwr_ulr") else "r2"
    if mnemonic in R2:
        return "r2"
    # SPECIAL3 holds only release 2 instructions; whatever objdump calls them. Rotations
    # are shifts right with a bit that release 1 requires to be zero.
    if op == 0x1F:
        return "r2"
    if op == 0 and ((word & 0x3F == 0x02 and word >> 21 & 0x1F == 1) or
                    (word & 0x3F == 0x06 and word >> 6 & 0x1F == 1)):
        return "r2"
    return None


def offences(path):
    """(reason, function, address, word, text) of each refused instruction in PATH."""
    result = subprocess.run(
        [OBJDUMP, "-d", "-m", "mips:isa32r2", path],
        capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.strip() or "objdump failed")
    found = []
    func = "?"
    for line in result.stdout.splitlines():
        m = FUNC.match(line)
        if m:
            func = m.group(1)
            continue
        m = LINE.match(line)
        if not m:
            continue
        address, word, mnemonic, operands = m.groups()
        reason = classify(int(word, 16), mnemonic, operands)
        if reason:
            found.append((reason, func, int(address, 16), word,
                          (mnemonic + " " + operands).strip()))
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not shutil.which(OBJDUMP):
        print(f"check-r1: {OBJDUMP} missing (package binutils-mipsel-linux-gnu)",
              file=sys.stderr)
        return 2
    status = 0
    for path in argv[1:]:
        try:
            found = offences(path)
        except (RuntimeError, OSError) as e:
            print(f"check-r1: {path}: {e}", file=sys.stderr)
            return 2
        if not found:
            print(f"check-r1: {path}: MIPS32r1 code, no FPU instruction")
            continue
        status = 1
        for reason, func, address, word, text in found:
            print(f"{path}: {reason}: {address:#x} <{func}> {word} {text}")
        counts = collections.Counter(
            (reason, text.split()[0]) for reason, _, _, _, text in found)
        summary = ", ".join(f"{n} {m} ({r})" for (r, m), n in sorted(counts.items()))
        print(f"check-r1: {path}: {len(found)} instructions a MIPS32r1 CPU without an FPU "
              f"cannot run: {summary}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
