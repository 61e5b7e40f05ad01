#!/usr/bin/python3
"""scripts/check-r1 against code made here: one assembled object holding a function per
instruction (release 2 only, floating point, or plain release 1 that must pass), and the
same C source compiled by Debian's mipsel gcc for its default CPU (MIPS32r2 with an FPU)
and for release 1 with software floating point.

  tests/toolchain/check_r1_test.py
"""
import os
import re
import subprocess
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(SOURCE, "scripts", "check-r1")

# Function name, its instruction, and what the check must say of it (None: allowed).
CASES = [
    # release 2 only
    ("r2_ext", "ext $2, $3, 4, 8", "r2"),
    ("r2_ins", "ins $2, $3, 4, 8", "r2"),
    ("r2_seb", "seb $2, $3", "r2"),
    ("r2_seh", "seh $2, $3", "r2"),
    ("r2_wsbh", "wsbh $2, $3", "r2"),
    ("r2_rotr", "rotr $2, $3, 7", "r2"),
    ("r2_rotrv", "rotrv $2, $3, $4", "r2"),
    ("r2_di", "di $2", "r2"),
    ("r2_ei", "ei", "r2"),
    ("r2_ehb", "ehb", "r2"),
    ("r2_synci", "synci 0($4)", "r2"),
    ("r2_rdpgpr", "rdpgpr $2, $3", "r2"),
    ("r2_wrpgpr", "wrpgpr $2, $3", "r2"),
    ("r2_jrhb", "jr.hb $31", "r2"),
    ("r2_jalrhb", "jalr.hb $25", "r2"),
    ("r2_rdhwr_cpunum", "rdhwr $2, $0", "r2"),
    # the FPU, release 1 forms and release 2 ones
    ("fpu_add_s", "add.s $f0, $f2, $f4", "fpu"),
    ("fpu_mul_d", "mul.d $f0, $f2, $f4", "fpu"),
    ("fpu_madd_d", "madd.d $f0, $f2, $f4, $f6", "fpu"),
    ("fpu_cvt", "cvt.d.w $f0, $f2", "fpu"),
    ("fpu_compare", "c.lt.d $f0, $f2", "fpu"),
    ("fpu_bc1t", "bc1t 1f\n nop\n1:", "fpu"),
    ("fpu_lwc1", "lwc1 $f0, 4($4)", "fpu"),
    ("fpu_ldc1", "ldc1 $f0, 8($4)", "fpu"),
    ("fpu_swc1", "swc1 $f0, 4($4)", "fpu"),
    ("fpu_sdc1", "sdc1 $f0, 8($4)", "fpu"),
    ("fpu_lwxc1", "lwxc1 $f0, $4($5)", "fpu"),
    ("fpu_mtc1", "mtc1 $2, $f0", "fpu"),
    ("fpu_mfc1", "mfc1 $2, $f0", "fpu"),
    ("fpu_mthc1", "mthc1 $2, $f0", "fpu"),
    ("fpu_ctc1", "ctc1 $2, $31", "fpu"),
    ("fpu_movf", "movf $2, $3, $fcc0", "fpu"),
    # release 1, allowed
    ("ok_clz", "clz $2, $3", None),
    ("ok_movn", "movn $2, $3, $4", None),
    ("ok_llsc", "ll $2, 0($4)\n sc $2, 0($4)", None),
    ("ok_mul", "mul $2, $3, $4", None),
    ("ok_madd", "madd $2, $3", None),
    ("ok_shifts", "srl $2, $3, 7\n srlv $2, $3, $4\n sra $2, $3, 1", None),
    ("ok_jumps", "jalr $25\n nop\n jr $31\n nop", None),
    ("ok_sync", "sync\n teq $0, $0\n pref 0, 0($4)", None),
    ("ok_rdhwr_tls", "rdhwr $3, $29", None),  # the thread pointer: Linux emulates it
]

# Integer bit work and floating point, as the map's code has both.
C_SOURCE = r"""
unsigned field(unsigned v) { return (v >> 5) & 0x3f; }
short narrow(int v) { return (short)v; }
double scale(double x, int z) { return x * (double)(1 << z) / 360.0 + 0.5; }
"""


def run(*args):
    return subprocess.run(["bash", CHECK, *args], capture_output=True, text=True)


class CheckR1Test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        lines = [".set noreorder", ".set noat", ".text"]
        for name, code, _ in CASES:
            lines += [f".globl {name}", f".type {name}, @function", f"{name}:", f" {code}",
                      " nop"]
        asm = os.path.join(cls.dir.name, "cases.s")
        with open(asm, "w") as f:
            f.write("\n".join(lines) + "\n")
        cls.obj = os.path.join(cls.dir.name, "cases.o")
        subprocess.run(["mipsel-linux-gnu-as", "-march=mips32r2", "-mhard-float", "-EL",
                        asm, "-o", cls.obj], check=True)
        cls.csrc = os.path.join(cls.dir.name, "map.c")
        with open(cls.csrc, "w") as f:
            f.write(C_SOURCE)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_each_instruction_is_judged(self):
        result = run(self.obj)
        self.assertEqual(result.returncode, 1, result.stderr)
        found = {}
        for line in result.stdout.splitlines():
            m = re.match(r".*: (r2|fpu): 0x[0-9a-f]+ <(\w+)> [0-9a-f]{8} ", line)
            self.assertIsNotNone(m, line)
            found.setdefault(m.group(2), set()).add(m.group(1))
        for name, code, want in CASES:
            with self.subTest(name=name, code=code):
                self.assertEqual(found.get(name), {want} if want else None)
        self.assertIn(f"{sum(1 for c in CASES if c[2])} instructions", result.stderr)

    def compile(self, name, *flags):
        obj = os.path.join(self.dir.name, name)
        subprocess.run(["mipsel-linux-gnu-gcc", "-O2", "-c", *flags, self.csrc, "-o", obj],
                       check=True)
        return obj

    def test_compiled_code(self):
        # Debian's default CPU: release 2 bit instructions and FPU arithmetic appear.
        result = run(self.compile("r2.o"))
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertRegex(result.stdout, r"r2: .* <field> .* ext ")
        self.assertRegex(result.stdout, r"r2: .* <narrow> .* seh ")
        self.assertRegex(result.stdout, r"fpu: .* <scale> .* (mul|div)\.d ")
        # The same source for release 1 with software floating point passes, and two
        # files are judged each on its own.
        clean = self.compile("r1.o", "-march=mips32", "-msoft-float")
        result = run(clean)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("MIPS32r1 code, no FPU instruction", result.stdout)
        result = run(clean, self.obj)
        self.assertEqual(result.returncode, 1)
        self.assertNotRegex(result.stdout, r"r1\.o: (r2|fpu):")
        self.assertRegex(result.stdout, r"cases\.o: r2:")

    def test_unreadable_input(self):
        junk = os.path.join(self.dir.name, "junk")
        with open(junk, "w") as f:
            f.write("not an ELF file\n")
        for args in ([os.path.join(self.dir.name, "missing")], [junk], []):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertTrue(result.stderr.strip())


if __name__ == "__main__":
    unittest.main()
