#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The seeds are committed; run this again only to change them. The signatures
of fuzz_signature are not made here: they were made once with minisign 0.11
from a throwaway key whose public half is written into fuzz_signature.cpp, for
the message written there, and are kept as they are. Inputs that once broke
a check are kept beside the seeds as found_*, and fuzz_archive keeps a few
descriptions of built archives from a fuzzing run as built_*; this script
leaves both alone.
"""

import io
import json
import pathlib
import stat
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
SAMPLES = HERE.parent / "tools" / "receiver" / "sample"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    (folder / name).write_bytes(data)


# FuzzedDataProvider reads its numbers from the end of the input and its
# strings from the front; a backslash followed by another character ends a
# string.
def provider_text(text):
    return text.replace("\\", "\\\\") + "\\Z"


def feed():
    for target in ("fuzz_feedlines", "fuzz_chunk"):
        write(target, "sync", "SYNC;5\n")
        write(target, "run_finish", "R;7;900\nF;7;x\n")
        write(target, "crlf_course", "R;12;4351;11;2210\r\nF;12;4351\r\nSYNC;2;1\r\n")
        write(target, "unfinished", "SYNC;3\nR;4;1200")
        write(target, "zero_bytes", b"SYNC;1\x00R;2;300\x00\x00F;2;300\n")
        write(target, "quoted", "R;7;\"900\nSYNC;5\"\nF;'a;b';1\n")
        write(target, "long_line", "SYNC;9\n" + "R;1;" + "9" * 300 + "\nF;1;2\n")


def version():
    write("fuzz_version", "answer", "1.4.0.0;2500000;on")
    write("fuzz_version", "off", "1.4.0.0;2500000;off\r\n")
    write("fuzz_version", "bom_two_lines", "\ufeff1.4.0.0;123456789;on\nnext line\n")
    write("fuzz_version", "two_fields", "1.4.0.0;;on")
    write("fuzz_version", "quoted", "'1.4;0';2500000;on;\"extra;field\"")
    write("fuzz_version", "login_page", "<html><body>Přihlášení k síti</body></html>\n")
    write("fuzz_version", "large", "10.20.30.40;999999999999999999;later")


def ini():
    settings = (
        "[ID]\nUser=oddil42\n"
        "[Code]\nValue=6865736c6f\n"
        "[Chronyx]\nDir=C:\\Chronyx\\Data\nIP=192.168.1.20\n"
        "[WEB]\nURL=https://live.orvana.cz/\n"
        "[Settings]\nNAT=1\nCLUB=0\n"
    )
    write("fuzz_settings", "readme_table", settings)
    write("fuzz_settings", "bom_crlf_comments",
          "\ufeff; station settings\r\n[id]\r\nuser = oddil42\r\n[other]\r\nkeep=me\r\n"
          "[settings]\r\nnat=0\r\nclub=1\r\n")
    write("fuzz_settings", "update_key",
          "[Update]\nPublicKey=RWQNVAH2ELnBhgxfwvK86Ch+bJfbdZdIYOUbcOZRcYAdyqw4a73Ega/a\n[ID]\nUser=\n")
    write("fuzz_settings", "odd_password", "[Code]\nValue=4A6F6B\n[Code]\nValue=c3a9c3a1z\n")
    write("fuzz_settings", "empty", "")


def zip_bytes(entries):
    """entries: (name, data, unix mode or None, compression)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data, mode, compression in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = compression
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def archives():
    exe = ("orvana_ruru", b"#!/bin/sh\necho new\n", stat.S_IFREG | 0o755, zipfile.ZIP_DEFLATED)
    page = ("info.htm", "<html><body>Nápověda</body></html>\n", stat.S_IFREG | 0o644, zipfile.ZIP_STORED)
    write("fuzz_archive", "good", zip_bytes([exe, page]))
    write("fuzz_archive", "sub_folder", zip_bytes([
        exe,
        ("img/", b"", stat.S_IFDIR | 0o755, zipfile.ZIP_STORED),
        ("img/okno.png", b"\x89PNG\r\n\x1a\n", None, zipfile.ZIP_STORED),
    ]))
    write("fuzz_archive", "climbing", zip_bytes([exe, ("../evil.txt", b"escaped\n", None, zipfile.ZIP_STORED)]))
    write("fuzz_archive", "backslash", zip_bytes([exe, ("img\\..\\..\\evil.txt", b"x", None,
                                                     zipfile.ZIP_STORED)]))
    write("fuzz_archive", "symlink", zip_bytes([exe, ("link", b"../../outside", stat.S_IFLNK | 0o777,
                                                   zipfile.ZIP_STORED)]))
    write("fuzz_archive", "reserved", zip_bytes([exe, ("Temp/x", b"x", None, zipfile.ZIP_STORED)]))
    write("fuzz_archive", "case_clash", zip_bytes([exe, ("A.txt", b"1", None, zipfile.ZIP_STORED),
                                                    ("a.TXT", b"2", None, zipfile.ZIP_STORED)]))
    write("fuzz_archive", "zeros", zip_bytes([exe, ("zeros.bin", bytes(200_000), None, zipfile.ZIP_DEFLATED)]))


def wire():
    # The last byte picks the document (its value modulo 7), the texts come
    # from the front.
    envelope = provider_text("ukazka") + provider_text("1207CZE")
    write("fuzz_wire", "any", envelope + provider_text("Veselý \"Tomáš\"\t\x01") + "\x00")
    write("fuzz_wire", "sync", envelope + "SYNC;2;\"a;b\"\x01")
    write("fuzz_wire", "message", envelope.encode() + "Druhé kolo běží. ".encode() + b"\xff\xfe\x02")
    write("fuzz_wire", "rows",
          envelope + provider_text('["1","14","Gruber Lukas","Žáci"]') + provider_text('["2","\\u00e9"]')
          + provider_text("[1, 2]") + "\x02\x03")
    write("fuzz_wire", "row_number_overflow",
          envelope + provider_text('["1"]') + provider_text('["2",1e400]') + "\x02\x03")
    write("fuzz_wire", "course", envelope + provider_text("R;15;3120;5;1480") + provider_text("Veselý")
          + provider_text("1200") + "\x00\x01\x00\x01\x00\x00\x00\x04")
    write("fuzz_wire", "online", envelope + provider_text("12") + provider_text("2")
          + provider_text("Zimní pohár<br>Obří slalom") + provider_text("Zimní pohár") + "\x05")
    write("fuzz_wire", "startlist", envelope + provider_text("TSTARTLIST_HEAT1")
          + provider_text('["1","1","Nováková Tereza","Žákyně","CZE/SK Špindl","CZE","SK Špindl"]')
          + "\x01\x01\x06")


def receiver():
    for sample in sorted(SAMPLES.glob("*.json")):
        write("fuzz_receiver", sample.stem, sample.read_bytes())
    envelope = {"pass": "ukazka", "Codex": "1207"}
    write("fuzz_receiver", "sync", json.dumps([envelope, ["2", "1"]], ensure_ascii=False))
    write("fuzz_receiver", "delete", json.dumps({"pass": "ukazka", "status": "on"}))
    write("fuzz_receiver", "twice", '[{"pass": "a", "pass": "b"}, ["1", "2"]]')
    write("fuzz_receiver", "not_utf8", b'[{"pass": "\xff", "Codex": "1"}]')


if __name__ == "__main__":
    feed()
    version()
    ini()
    archives()
    wire()
    receiver()
