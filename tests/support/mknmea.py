#!/usr/bin/python3
"""Writes the receiver logs the GPS tests replay with gpsfake (nmea/*.log): NMEA 0183
sentences with their checksums, one fix a second of log time.
  moving.log  a 3D fix going east from 48.8566 N 2.3522 E, 0.001 degree a fix (HDOP 1.0)
  nofix.log   a receiver that sees satellites and has no fix
Run again after changing this file: /usr/bin/python3 tests/support/mknmea.py"""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "nmea")
FIXES = 20


def sentence(body):
    """$body*CS with the XOR of the body's bytes, CR LF ended."""
    cs = 0
    for ch in body:
        cs ^= ord(ch)
    return "$%s*%02X\r\n" % (body, cs)


def degrees(v, digits):
    """NMEA's ddmm.mmmm (dddmm.mmmm for digits 3) of the absolute value."""
    a = abs(v)
    d = int(a)
    return "%0*d%07.4f" % (digits, d, (a - d) * 60.0)


def moving():
    out = []
    for i in range(FIXES):
        t = "1200%02d.00" % i
        lat, lon = 48.8566, 2.3522 + 0.001 * i
        pos = "%s,N,%s,E" % (degrees(lat, 2), degrees(lon, 3))
        out.append(sentence("GPGGA,%s,%s,1,08,1.0,35.0,M,47.0,M,," % (t, pos)))
        out.append(sentence("GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.8,1.0,1.5"))
        out.append(sentence("GPRMC,%s,A,%s,2.0,90.0,211226,," % (t, pos)))
    return out


def nofix():
    out = []
    for i in range(FIXES):
        t = "1200%02d.00" % i
        out.append(sentence("GPGGA,%s,,,,,0,00,99.9,,M,,M,," % t))
        out.append(sentence("GPGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9"))
        out.append(sentence("GPGSV,1,1,03,05,40,083,20,13,25,310,18,21,10,190,15"))
        out.append(sentence("GPRMC,%s,V,,,,,,,211226,," % t))
    return out


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, lines in (("moving.log", moving()), ("nofix.log", nofix())):
        with open(os.path.join(HERE, name), "w", newline="") as f:
            f.write("".join(lines))
