"""Checks a modem-dump archive against its files with the real peers:
gzip -t, tar -tvzf and Python's strict tarfile. Usage:
check_archive.py ARCHIVE ROOT NAME... (names as stored; files under ROOT)."""
import gzip
import os
import subprocess
import sys
import tarfile


def main():
    archive, root, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    subprocess.run(["gzip", "-t", archive], check=True)
    listing = subprocess.run(["tar", "--numeric-owner", "-tvzf", archive], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    assert len(listing) == len(names), listing
    raw = gzip.open(archive).read()
    at = 0
    with tarfile.open(archive, "r:gz", errorlevel=2) as tar:
        members = tar.getmembers()
        assert [m.name for m in members] == list(names), [m.name for m in members]
        for m, name, line in zip(members, names, listing):
            path = root + name
            st = os.stat(path)
            data = open(path, "rb").read()
            assert m.isreg() and m.size == len(data) == st.st_size, name
            assert m.mode == st.st_mode and m.uid == st.st_uid and m.gid == st.st_gid, name
            assert tar.extractfile(m).read() == data, name
            fields = line.split()
            assert fields[1] == "%d/%d" % (st.st_uid, st.st_gid) and int(fields[2]) == st.st_size, line
            assert fields[-1] == name, line
            # Header, data, zero padding to 512.
            pad = (512 - len(data) % 512) % 512
            assert raw[at + 512:at + 512 + len(data)] == data, name
            assert raw[at + 512 + len(data):at + 512 + len(data) + pad] == b"\0" * pad, name
            print(name, len(data), "pad", pad)
            at += 512 + len(data) + pad
    assert raw[at:] == b"\0" * 1024 and len(raw) == at + 1024
    print("ok")


if __name__ == "__main__":
    main()
