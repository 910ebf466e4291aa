#!/usr/bin/env python3
"""Runs the board-programming test with an EEPROM dump and checks the
program's trailer: DE AD BE EF, four zeros, the length and the CRC-16
(XMODEM, binascii.crc_hqx with 0) most significant byte first."""
import binascii
import os
import subprocess
import sys
import tempfile

tests = sys.argv[1]
with tempfile.TemporaryDirectory() as scratch:
    dump = os.path.join(scratch, "eeprom.bin")
    env = dict(os.environ, KESTROLA_EEPROM_DUMP=dump, HOME=scratch, XDG_DATA_HOME=scratch,
               XDG_CONFIG_HOME=scratch)
    subprocess.run([tests, "--gtest_filter=BoardProgrammingTest.TheBootLoaderTheTrailerAndTheProgramLandInTheirPlaces"],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    data = open(dump, "rb").read()
trailer, program = data[8176:8192], data[8192:]
length = int.from_bytes(trailer[8:10], "big")
crc = int.from_bytes(trailer[10:12], "big")
ok = (trailer[:4] == b"\xde\xad\xbe\xef" and trailer[4:8] == b"\0" * 4 and trailer[12:] == b"\0" * 4
      and length == len(program) and crc == binascii.crc_hqx(program, 0))
print("trailer length %d crc %04x, expected %d %04x" % (length, crc, len(program), binascii.crc_hqx(program, 0)))
sys.exit(0 if ok else 1)
