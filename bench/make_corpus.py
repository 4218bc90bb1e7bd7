#!/usr/bin/env python3
"""Writes the benchmark corpora: an original list and a removal list each.

Every corpus is four files in its own directory (u has four more):

  original.txt, removal.txt         CR LF breaks, the last line too
  original-lf.txt, removal-lf.txt   the same lines with LF breaks, for the
                                    peer tools

The corpora (name: what it holds):

  a     1,000,000 eleven-digit numbers; 500,000 removal lines, half of them
        in the original
  b     800,000 e-mail-like addresses of 20 to 35 bytes; 400,000 removal
        lines, half of them in the original
  c     long lines of 80 to 300 bytes mixing ASCII words, digits and GBK
        two-byte text (lead bytes 0xB0-0xF7, trail bytes 0xA1-0xFE): about
        35 MB of original, about 18 MB of removal lines, half of them in the
        original
  d     scale: 2,000,000 addresses; 10,000,000 removal lines (about 300 MB),
        1,000,000 of them in the original
  e1m, e10m, e50m
        growth: the same 2,000,000 addresses in each original; 1, 10 and 50
        million removal lines, 500,000 of them in the original, so only the
        removal list grows. e50m (about 1.5 GB) is made only when asked for
        by name or with --large.
  u     Chinese text in UTF-8: 1,000,000 lines of 2 to 20 ideographs
        (U+4E00-U+9FA5, mostly the 3,755 most common ones), 35.0 MB;
        500,000 removal lines (17.5 MB), half of them in the original. The same
        lines are also written in UTF-16LE with a byte-order mark
        (original-utf16le.txt, removal-utf16le.txt) and in GBK
        (original-gbk.txt, removal-gbk.txt), all with CR LF breaks.
  m     repeats: 10,000,000 addresses of which 7,000,000 are distinct; the
        other 3,000,000 lines, scattered through the file, each repeat an
        address from earlier lines, so some stand there three times or more.
        10,000,000 removal lines: 3,000,000 addresses that the original
        holds once each and 7,000,000 it lacks. So the original less its
        later repeats and the original less the removal list both come to
        7,000,000 lines. About 290 MB of CR LF lines each.

Within one file no line repeats, except in m's original. The same seeds
always give the same bytes, so figures from different runs compare.

Usage: make_corpus.py [--corpus NAME]... [--large] [--force] [OUTPUT_DIR]

  --corpus NAME  a corpus above, "e" (e1m and e10m) or "all" (a to e10m,
                 u and m, and e50m with --large); may be repeated. Default: a.
  --large        with "e" or "all", make e50m too
  --force        remake a corpus whose files are already there
  OUTPUT_DIR     with one corpus: where its four files go; with several:
                 each goes to OUTPUT_DIR/NAME. Default: bench/corpus/NAME.

A corpus whose files are all present is left alone (unless --force);
each file is written under a temporary name and renamed when complete.
"""

import argparse
import math
import os
import random
import sys

FILES = ("original.txt", "removal.txt", "original-lf.txt", "removal-lf.txt")

# Lines are generated and written in blocks of this many.
BLOCK = 100_000


class CorpusWriter:
    """Writes one list as a CR LF file and an LF copy, block by block."""

    def __init__(self, directory, name):
        self.paths = [os.path.join(directory, name + suffix) for suffix in (".txt", "-lf.txt")]
        self.files = [open(path + ".tmp", "wb") for path in self.paths]

    def write(self, lines):
        # lines: a list of bytes; every line gets its break, the last too.
        if lines:
            crlf, lf = self.files
            crlf.write(b"\r\n".join(lines) + b"\r\n")
            lf.write(b"\n".join(lines) + b"\n")

    def close(self):
        for file, path in zip(self.files, self.paths):
            file.close()
            os.replace(path + ".tmp", path)


# --- a: eleven-digit numbers (the original corpus; its bytes must not change) --

NUMBERS_SEED = 20240611


def eleven_digit_numbers(rng, count, avoid=frozenset()):
    numbers = []
    while len(numbers) < count:
        number = rng.randrange(10_000_000_000, 100_000_000_000)
        if number not in avoid:
            numbers.append(number)
    return numbers


def make_numbers(directory):
    rng = random.Random(NUMBERS_SEED)
    original = eleven_digit_numbers(rng, 1_000_000)
    present = frozenset(original)
    shared = rng.sample(original, 500_000 // 2)
    absent = eleven_digit_numbers(rng, 500_000 - len(shared), avoid=present)
    removal = shared + absent
    rng.shuffle(removal)

    for name, numbers in (("original", original), ("removal", removal)):
        writer = CorpusWriter(directory, name)
        writer.write([b"%d" % n for n in numbers])
        writer.close()


# --- b, d, e: addresses ---------------------------------------------------------
#
# Address number i always gives the same address, and different numbers give
# different addresses: each holds its number, scrambled, as six base-36
# characters in a fixed place before the '@'. The rest (the name before it,
# the domain, the length) comes from a hash of the number. So a corpus is
# made line by line without a set of all its addresses: the original holds
# numbers 0 to N-1; the removal list's present lines are numbers below N, its
# absent ones numbers from N up, in an order scrambled by affine maps.

MASK64 = (1 << 64) - 1
BASE36 = b"0123456789abcdefghijklmnopqrstuvwxyz"
CODE_SPACE = 36 ** 6
TRIPLES = [bytes((BASE36[i // 1296], BASE36[i // 36 % 36], BASE36[i % 36])) for i in range(36 ** 3)]
DOMAINS = [d.encode() for d in (
    "qq.com", "163.com", "126.com", "gmail.com", "yahoo.com", "mail.ru", "web.de",
    "gmx.net", "aol.com", "sina.com", "sohu.com", "live.com", "yeah.net",
    "outlook.com", "hotmail.com", "icloud.com", "proton.me", "aliyun.com",
    "foxmail.com", "139.com", "example.org", "firma.de", "uni-bonn.de", "corp.cn",
    "mail.example.com", "tom.com", "21cn.com", "naver.com", "orange.fr", "free.fr",
    "libero.it", "seznam.cz")]
NAME_POOL_LENGTH = 8192


def name_pool(seed):
    # Lower-case letters with the odd digit, dot, dash or underscore, never
    # two such marks in a row, so slices read like the names before an '@'.
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz"
    marks = "0123456789._-"
    pool = []
    for _ in range(NAME_POOL_LENGTH + 64):
        if pool and pool[-1] in letters and rng.random() < 0.12:
            pool.append(rng.choice(marks))
        else:
            pool.append(rng.choice(letters))
    return "".join(pool).encode()


def coprime_multiplier(modulus, near):
    multiplier = max(1, int(near)) | 1
    while math.gcd(multiplier, modulus) != 1:
        multiplier += 2
    return multiplier


class Addresses:
    def __init__(self, salt):
        self.salt = salt
        self.pool = name_pool(salt)
        self.code_multiplier = coprime_multiplier(CODE_SPACE, CODE_SPACE * 0.6180339887)
        self.code_offset = (salt * 7_919) % CODE_SPACE

    def lines(self, numbers):
        salt, pool, triples, domains = self.salt, self.pool, TRIPLES, DOMAINS
        code_multiplier, code_offset = self.code_multiplier, self.code_offset
        out = []
        append = out.append
        for i in numbers:
            h = ((i + salt) * 0x9E3779B97F4A7C15) & MASK64
            h ^= h >> 29
            h = (h * 0xBF58476D1CE4E5B9) & MASK64
            h ^= h >> 32
            domain = domains[h & 31]
            length = 20 + (h >> 5) % 16                # 20 to 35 bytes
            name_length = length - 7 - len(domain)     # six-character code, '@'
            start = (h >> 9) % NAME_POOL_LENGTH
            code = (i * code_multiplier + code_offset) % CODE_SPACE
            append(pool[start:start + name_length] + triples[code // 46656]
                   + triples[code % 46656] + b"@" + domain)
        return out


def make_addresses(directory, salt, original_lines, removal_lines, present_lines):
    assert original_lines + removal_lines - present_lines <= CODE_SPACE
    assert present_lines <= min(original_lines, removal_lines)
    addresses = Addresses(salt)

    writer = CorpusWriter(directory, "original")
    for first in range(0, original_lines, BLOCK):
        writer.write(addresses.lines(range(first, min(first + BLOCK, original_lines))))
    writer.close()

    # Removal line k is pick(k); pick is one-to-one, present lines below
    # original_lines, absent ones from there up.
    order_multiplier = coprime_multiplier(removal_lines, removal_lines * 0.3819660113 + 1)
    order_offset = salt % removal_lines
    present_multiplier = coprime_multiplier(original_lines, original_lines * 0.6180339887 + 7)
    present_offset = (salt * 31) % original_lines

    def pick(k):
        p = (k * order_multiplier + order_offset) % removal_lines
        if p < present_lines:
            return (p * present_multiplier + present_offset) % original_lines
        return original_lines + p - present_lines

    writer = CorpusWriter(directory, "removal")
    for first in range(0, removal_lines, BLOCK):
        writer.write(addresses.lines(map(pick, range(first, min(first + BLOCK, removal_lines)))))
    writer.close()


# --- c: long mixed lines with GBK text ------------------------------------------

MIXED_SEED = 20261212
MIXED_ORIGINAL_BYTES = 35_000_000
MIXED_REMOVAL_BYTES = 18_000_000


class MixedLines:
    """Lines of 80 to 300 bytes: ASCII words, digit runs, GBK text, each
    holding its own number so no two are the same. Every line opens with
    ASCII (so no file opens with what reads as a UTF-8 byte-order mark) and
    its GBK text is whole pairs only, so every way of splitting the text
    finds the same lines."""

    def __init__(self, rng):
        self.rng = rng
        words = []
        letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
        for _ in range(2_000):
            words.append("".join(rng.choice(letters) for _ in range(rng.randint(2, 10))).encode())
        self.words = words
        self.gbk = bytes(b for _ in range(1 << 16)
                         for b in (rng.randint(0xB0, 0xF7), rng.randint(0xA1, 0xFE)))
        self.filler = b"".join(words)[:4000]
        self.punctuation = [b" ", b" ", b" ", b", ", b". ", b": ", b"-", b"/", b"(", b")", b"\t", b"; "]

    def line(self, number):
        rng = self.rng
        target = rng.randint(80, 300)
        # The number (8 bytes) goes in at a random point among the pieces;
        # room for it is kept until it is in.
        number_at = rng.randint(0, target - 12)
        pieces = [rng.choice(self.words)]
        size = len(pieces[0])
        placed = False
        misses = 0
        while misses < 4:
            if not placed and size >= number_at:
                pieces.append(b"#%07d" % number)
                size += 8
                placed = True
                continue
            kind = rng.random()
            if kind < 0.40:
                pairs = rng.randint(1, 12)
                start = 2 * rng.randrange(len(self.gbk) // 2 - pairs)
                piece = self.gbk[start:start + 2 * pairs]
            elif kind < 0.70:
                piece = rng.choice(self.words)
            elif kind < 0.85:
                piece = b"%d" % rng.randrange(10 ** rng.randint(1, 9))
            else:
                piece = rng.choice(self.punctuation)
            if size + len(piece) > (target if placed else target - 8):
                if placed:
                    misses += 1
                continue
            pieces.append(piece)
            size += len(piece)
        # Made up to the exact length with letters.
        start = rng.randrange(len(self.filler) - 300)
        pieces.append(self.filler[start:start + target - size])
        return b"".join(pieces)


def make_mixed(directory):
    rng = random.Random(MIXED_SEED)
    maker = MixedLines(rng)

    original = []
    size = 0
    while size < MIXED_ORIGINAL_BYTES:
        line = maker.line(len(original))
        original.append(line)
        size += len(line) + 2
    writer = CorpusWriter(directory, "original")
    writer.write(original)
    writer.close()

    # Half the removal bytes from the original, half new lines.
    removal = []
    size = 0
    for line in rng.sample(original, len(original)):
        if size >= MIXED_REMOVAL_BYTES // 2:
            break
        removal.append(line)
        size += len(line) + 2
    number = len(original)
    for _ in range(len(removal)):
        removal.append(maker.line(number))
        number += 1
    rng.shuffle(removal)
    writer = CorpusWriter(directory, "removal")
    writer.write(removal)
    writer.close()


# --- u: Chinese text in UTF-8, UTF-16LE and GBK --------------------------------

CHINESE_SEED = 20250317
CHINESE_ORIGINAL_LINES = 1_000_000
CHINESE_REMOVAL_LINES = 500_000
CHINESE_FILES = ("original-utf16le.txt", "removal-utf16le.txt",
                 "original-gbk.txt", "removal-gbk.txt")


def chinese_pool():
    # GB2312's first level (the 3,755 most common ideographs) 32 times over,
    # its second level (3,008 less common ones) 6 times, and every ideograph
    # of U+4E00-U+9FA5 once: three characters in four are common ones, and
    # every one of them is in GBK.
    level1 = [bytes((lead, trail)).decode("gb2312")
              for lead in range(0xB0, 0xD8) for trail in range(0xA1, 0xFF)
              if not (lead == 0xD7 and trail > 0xF9)]
    level2 = [bytes((lead, trail)).decode("gb2312")
              for lead in range(0xD8, 0xF8) for trail in range(0xA1, 0xFF)]
    everything = [chr(c) for c in range(0x4E00, 0x9FA6)]
    return level1 * 32 + level2 * 6 + everything


def make_chinese(directory):
    rng = random.Random(CHINESE_SEED)
    pool = chinese_pool()
    seen = set()

    def new_lines(count):
        lines = []
        while len(lines) < count:
            line = "".join(rng.choices(pool, k=rng.randint(2, 20)))
            if line not in seen:
                seen.add(line)
                lines.append(line)
        return lines

    original = new_lines(CHINESE_ORIGINAL_LINES)
    removal = rng.sample(original, CHINESE_REMOVAL_LINES // 2)
    removal += new_lines(CHINESE_REMOVAL_LINES - len(removal))
    rng.shuffle(removal)

    for name, lines in (("original", original), ("removal", removal)):
        writer = CorpusWriter(directory, name)
        for first in range(0, len(lines), BLOCK):
            writer.write([line.encode() for line in lines[first:first + BLOCK]])
        writer.close()
        text = "\r\n".join(lines) + "\r\n"
        for suffix, data in (("-utf16le.txt", b"\xff\xfe" + text.encode("utf-16-le")),
                             ("-gbk.txt", text.encode("gbk"))):
            path = os.path.join(directory, name + suffix)
            with open(path + ".tmp", "wb") as file:
                file.write(data)
            os.replace(path + ".tmp", path)


# --- m: an original with repeated lines ----------------------------------------

REPEATS_SALT = 404
REPEATS_LINES = 10_000_000
REPEATS_DISTINCT = 7_000_000
REPEATS_PRESENT = 3_000_000


def make_repeats(directory):
    rng = random.Random(REPEATS_SALT)
    addresses = Addresses(REPEATS_SALT)
    random_number, randrange = rng.random, rng.randrange

    # Line 0 is address 0. Of the lines after it, exactly the number of
    # repeats wanted are chosen, each with the chance of what is still to
    # choose over the lines still to come; a repeat is an address drawn from
    # those already written, a new line the next address. times[n] counts
    # the lines address n stands on, up to 2.
    times = bytearray(REPEATS_DISTINCT)
    repeats = REPEATS_LINES - REPEATS_DISTINCT
    distinct = 0
    writer = CorpusWriter(directory, "original")
    for first in range(0, REPEATS_LINES, BLOCK):
        numbers = []
        append = numbers.append
        for line in range(first, min(first + BLOCK, REPEATS_LINES)):
            if line and random_number() * (REPEATS_LINES - line) < repeats:
                n = randrange(distinct)
                repeats -= 1
            else:
                n = distinct
                distinct += 1
            if times[n] < 2:
                times[n] += 1
            append(n)
        writer.write(addresses.lines(numbers))
    writer.close()
    assert distinct == REPEATS_DISTINCT and repeats == 0

    # The removal list's present lines: addresses the original holds once,
    # in random order; its absent ones are the addresses from
    # REPEATS_DISTINCT up. Removal line k is pick(k), in an order scrambled
    # as in make_addresses.
    once = [n for n, count in enumerate(times) if count == 1]
    assert len(once) >= REPEATS_PRESENT
    present = rng.sample(once, REPEATS_PRESENT)
    removal_lines = REPEATS_LINES
    order_multiplier = coprime_multiplier(removal_lines, removal_lines * 0.3819660113 + 1)
    order_offset = REPEATS_SALT % removal_lines

    def pick(k):
        p = (k * order_multiplier + order_offset) % removal_lines
        if p < REPEATS_PRESENT:
            return present[p]
        return REPEATS_DISTINCT + p - REPEATS_PRESENT

    writer = CorpusWriter(directory, "removal")
    for first in range(0, removal_lines, BLOCK):
        writer.write(addresses.lines(map(pick, range(first, min(first + BLOCK, removal_lines)))))
    writer.close()


# --- The list ------------------------------------------------------------------

CORPORA = {
    "a": make_numbers,
    "b": lambda d: make_addresses(d, 101, 800_000, 400_000, 200_000),
    "c": make_mixed,
    "d": lambda d: make_addresses(d, 202, 2_000_000, 10_000_000, 1_000_000),
    "e1m": lambda d: make_addresses(d, 303, 2_000_000, 1_000_000, 500_000),
    "e10m": lambda d: make_addresses(d, 303, 2_000_000, 10_000_000, 500_000),
    "e50m": lambda d: make_addresses(d, 303, 2_000_000, 50_000_000, 500_000),
    "u": make_chinese,
    "m": make_repeats,
}
EXTRA_FILES = {"u": CHINESE_FILES}
SMALL = ["a", "b", "c", "d", "e1m", "e10m", "u", "m"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corpus", action="append", default=[],
                        choices=sorted(CORPORA) + ["e", "all"])
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--force", action="store_true")
    parser.add_argument("output_dir", nargs="?")
    args = parser.parse_args()

    names = []
    for name in args.corpus or ["a"]:
        if name == "all":
            expanded = SMALL + (["e50m"] if args.large else [])
        elif name == "e":
            expanded = ["e1m", "e10m"] + (["e50m"] if args.large else [])
        else:
            expanded = [name]
        names += [n for n in expanded if n not in names]

    for name in names:
        if args.output_dir is None:
            directory = os.path.join(here, "corpus", name)
        elif len(names) == 1:
            directory = args.output_dir
        else:
            directory = os.path.join(args.output_dir, name)
        files = FILES + EXTRA_FILES.get(name, ())
        if not args.force and all(os.path.isfile(os.path.join(directory, f)) for f in files):
            print(f"make_corpus: {name} is already in {directory}", file=sys.stderr)
            continue
        print(f"make_corpus: making {name} in {directory}", file=sys.stderr)
        os.makedirs(directory, exist_ok=True)
        CORPORA[name](directory)


if __name__ == "__main__":
    main()
