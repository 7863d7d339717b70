#!/usr/bin/env python3
"""Reads Halvo.exe as a PE file and checks what Windows shows of it: the GUI
subsystem, the icon group "APP" with its 256x256 PNG, the version resource
and the manifest. Exits 1 with every failed check listed."""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WANT_STRINGS = {
    "FileVersion": "1.3.0",
    "ProductVersion": "1.3.0",
    "FileDescription": "Halvo - clean and organize your PC",
    "ProductName": "Halvo",
    "OriginalFilename": "Halvo.exe",
}
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10",
}


class PE:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        off = struct.unpack_from("<I", data, 0x3C)[0]
        if data[off:off + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        nsect, opt_size = struct.unpack_from("<H12xH", data, off + 6)
        opt = off + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if magic != 0x20B:
            raise ValueError(f"not a 64-bit image (optional header magic {magic:#x})")
        self.machine = struct.unpack_from("<H", data, off + 4)[0]
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        # Data directories start at 112 in PE32+; the resource table is the third.
        self.res_rva, self.res_size = struct.unpack_from("<II", data, opt + 112 + 2 * 8)
        self.sections = []
        for i in range(nsect):
            s = opt + opt_size + 40 * i
            vsize, va, rsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rsize), raw))

    def at(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"RVA {rva:#x} in no section")

    def resources(self):
        """{(type, name): bytes of the first language} with names as int or str."""
        base = self.at(self.res_rva)

        def entries(dir_off):
            named, ids = struct.unpack_from("<12xHH", self.data, base + dir_off)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + dir_off + 16 + 8 * i)
                if name & 0x80000000:
                    p = base + (name & 0x7FFFFFFF)
                    n = struct.unpack_from("<H", self.data, p)[0]
                    key = self.data[p + 2:p + 2 + 2 * n].decode("utf-16-le")
                else:
                    key = name
                yield key, target

        out = {}
        for rtype, t in entries(0):
            for rname, n in entries(t & 0x7FFFFFFF):
                for _lang, leaf in entries(n & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    out.setdefault((rtype, rname), self.data[self.at(rva):self.at(rva) + size])
        return out


def version_strings(block):
    """The fixed part's file and product versions and the string table."""
    strings = {}
    fixed = None

    def walk(off, end, depth):
        nonlocal fixed
        while off + 6 <= end:
            length, vlen, vtype = struct.unpack_from("<HHH", block, off)
            if length == 0:
                break
            key_end = off + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[off + 6:key_end].decode("utf-16-le")
            val = (key_end + 2 + 3) & ~3
            if depth == 0 and vlen:
                fixed = struct.unpack_from("<13I", block, val)
            if vtype == 1 and depth == 3:
                strings[key] = block[val:val + 2 * vlen].decode("utf-16-le").rstrip("\0")
            child = (val + (vlen * (2 if vtype == 1 else 1)) + 3) & ~3
            if depth < 3:
                walk(child, off + length, depth + 1)
            off = (off + length + 3) & ~3

    walk(0, len(block), 0)
    return fixed, strings


def check(path):
    failures = []
    pe = PE(open(path, "rb").read())
    if pe.machine != 0x8664:
        failures.append(f"machine is {pe.machine:#x}, not x86-64")
    if pe.subsystem != 2:
        failures.append(f"subsystem is {pe.subsystem}, not 2 (Windows GUI)")
    res = pe.resources() if pe.res_size else {}

    group = res.get((RT_GROUP_ICON, "APP"))
    if group is None:
        failures.append("no icon group named APP")
    else:
        _, gtype, count = struct.unpack_from("<HHH", group, 0)
        if gtype != 1 or count < 1:
            failures.append(f"icon group APP has type {gtype} and {count} images")
        pngs = 0
        for i in range(count):
            w, h, _, _, _, _, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            icon = res.get((RT_ICON, icon_id), b"")
            if icon[:8] == b"\x89PNG\r\n\x1a\n" and icon[12:16] == b"IHDR":
                pw, ph = struct.unpack_from(">II", icon, 16)
                if (pw, ph) == (256, 256) and (w, h) == (0, 0) and size == len(icon):
                    pngs += 1
        if pngs != 1:
            failures.append(f"icon group APP holds {pngs} 256x256 PNG images, not 1")

    block = res.get((RT_VERSION, 1))
    if block is None:
        failures.append("no version resource")
    else:
        fixed, strings = version_strings(block)
        if fixed is None or fixed[0] != 0xFEEF04BD:
            failures.append("the version resource has no fixed part")
        else:
            want = ((1 << 16) | 3, 0)
            if (fixed[2], fixed[3]) != want or (fixed[4], fixed[5]) != want:
                failures.append(f"fixed versions are {fixed[2:6]}, not 1.3.0.0")
        for key, value in WANT_STRINGS.items():
            if strings.get(key) != value:
                failures.append(f"version string {key} is {strings.get(key)!r}, not {value!r}")

    manifest = res.get((RT_MANIFEST, 1))
    if manifest is None:
        failures.append("no manifest")
    else:
        failures += check_manifest(manifest)
    return failures


def check_manifest(text):
    failures = []
    root = ET.fromstring(text)
    def find(tag):
        return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == tag]
    levels = find("requestedExecutionLevel")
    if [(e.get("level"), e.get("uiAccess")) for e in levels] != [("asInvoker", "false")]:
        failures.append("the manifest does not ask for asInvoker without UI access")
    if [(e.text or "").strip().lower() for e in find("dpiAware")] != ["true"]:
        failures.append("the manifest does not declare system DPI awareness")
    if find("dpiAwareness"):
        failures.append("the manifest declares per-monitor DPI awareness")
    controls = [e for e in find("assemblyIdentity") if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if [e.get("version") for e in controls] != ["6.0.0.0"]:
        failures.append("the manifest does not ask for common controls 6")
    ids = {e.get("Id", "").lower() for e in find("supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        if guid not in ids:
            failures.append(f"the manifest does not name {name} as supported")
    if ids - set(SUPPORTED_OS):
        failures.append(f"the manifest names other systems: {sorted(ids - set(SUPPORTED_OS))}")
    return failures


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_pe.py Halvo.exe")
    try:
        problems = check(sys.argv[1])
    except (ValueError, struct.error, ET.ParseError, OSError) as e:
        problems = [f"{sys.argv[1]}: {e}"]
    for p in problems:
        print(f"check_pe: {p}", file=sys.stderr)
    sys.exit(1 if problems else 0)
