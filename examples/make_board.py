#!/usr/bin/env python3
"""Writes the bundled example board into examples/board: VOZUDO.CFG, the file database
FILES.DAT and the listed files (some with wrong sizes, one missing, one empty)."""
import os
import struct
import sys

RECORD = 338
here = os.path.dirname(os.path.abspath(__file__))
board = os.path.join(here, "board")

# (dos path, area, recorded size, host path or None for missing, real size)
ENTRIES = [
    ("C:\\FILES\\MISC\\GAME.ZIP", "MISC", 1200, "FILES/MISC/GAME.ZIP", 1200),
    ("C:\\FILES\\MISC\\NEWS.TXT", "MISC", 500, "FILES/MISC/news.txt", 734),
    ("C:\\FILES\\MISC\\TOOLS.ARJ", "MISC", 2048, "FILES/MISC/TOOLS.ARJ", 2048),
    ("C:\\FILES\\MISC\\EMPTY.ZIP", "MISC", 4096, "FILES/MISC/EMPTY.ZIP", 0),
    ("C:\\FILES\\DOOR\\TRADE.ZIP", "DOOR", 3000, "FILES/DOOR/TRADE.ZIP", 3000),
    ("C:\\FILES\\UPLS\\NEW.ARJ", "UPLS", 9000, None, 0),
    ("C:\\FILES\\UPLS\\PATCH.ZIP", "UPLS", 100, "FILES/UPLS/PATCH.ZIP", 150),
    ("C:\\FILES\\UPLS\\README.1ST", "UPLS", 0, "FILES/UPLS/README.1ST", 321),
    ("C:\\FILES\\DOOR\\LEAGUE.ZIP", "DOOR", 777, "FILES/DOOR/LEAGUE.ZIP", 800),
    ("C:\\FILES\\UPLS\\BOARD.TXT", "UPLS", 64, "FILES/UPLS/board.txt", 64),
]


def record(path, area, size):
    rec = bytearray(RECORD)
    name = path.rsplit("\\", 1)[1].encode()
    rec[0:len(name)] = name
    rec[13:17] = struct.pack("<i", size)
    rec[17:45] = b"Uploaded by the sysop ".ljust(28, b"\0")
    p = path.encode()
    rec[45:45 + len(p)] = p
    a = area.encode()
    rec[106:106 + len(a)] = a
    rec[110:150] = b"Example description text for the entry."[:40].ljust(40, b" ")
    return bytes(rec)


def main():
    os.makedirs(board, exist_ok=True)
    with open(os.path.join(board, "VOZUDO.CFG"), "wb") as f:
        f.write(b"Example board configuration\r\nC:\\FILES.DAT\r\n")
    with open(os.path.join(board, "FILES.DAT"), "wb") as f:
        for path, area, size, _, _ in ENTRIES:
            f.write(record(path, area, size))
    for _, _, _, host, real in ENTRIES:
        if host is None:
            continue
        full = os.path.join(board, host)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(bytes((i * 7) % 256 for i in range(real)))


if __name__ == "__main__":
    sys.exit(main())
