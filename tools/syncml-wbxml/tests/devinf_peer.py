#!/usr/bin/python3
"""The phone's DevInf documents read back by wbxml2xml: three or four
DataStores by the notes flag, the SyncTypes of each store, the device
part and, for 1.2, the capabilities inside the stores."""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

tool, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def doc(version, notes, utc):
    wb = os.path.join(out, "devinf%s%s.wbxml" % (version, "n" if notes else ""))
    args = [tool, "devinf", version, wb] + (["--notes"] if notes else []) + (["--utc"] if utc else [])
    subprocess.run(args, check=True)
    xml = os.path.join(out, os.path.basename(wb) + ".xml")
    subprocess.run(["wbxml2xml", "-l", "DEVINF" + version, "-o", xml, wb], check=True, capture_output=True)
    text = open(xml, "rb").read()
    text = text[text.index(b"<DevInf"):].replace(b' xmlns="syncml:devinf"', b"")
    return ET.fromstring(text)


for version in ("11", "12"):
    for notes in (False, True):
        root = doc(version, notes, utc=notes)
        if root.findtext("VerDTD") != version[0] + "." + version[1]:
            fail("VerDTD %r" % root.findtext("VerDTD"))
        for k, v in (("Man", "Quenfor"), ("OEM", "Korvex., Ltd."), ("DevID", "IMEI:000000000000000"),
                     ("DevTyp", "Phone")):
            if root.findtext(k) != v:
                fail("%s: %r" % (k, root.findtext(k)))
        if (root.find("UTC") is not None) != notes or root.find("SupportLargeObjs") is None:
            fail("UTC or SupportLargeObjs")
        # The DTD's order of the device part.
        dtd = ["VerDTD", "Man", "Mod", "OEM", "FwV", "SwV", "HwV", "DevID", "DevTyp", "UTC",
               "SupportLargeObjs", "SupportNumberOfChanges", "DataStore", "CTCap", "Ext"]
        tags = [c.tag for c in root]
        if [dtd.index(t) for t in tags] != sorted(dtd.index(t) for t in tags):
            fail("DevInf %s element order %r" % (version, tags))
        stores = root.findall("DataStore")
        refs = [s.findtext("SourceRef") for s in stores]
        want = ["./Phonebook", "./Calendar", "./Task"] + (["./Note"] if notes else [])
        if refs != want:
            fail("DevInf %s notes=%s stores %r" % (version, notes, refs))
        for s in stores:
            types = [t.text for t in s.findall("SyncCap/SyncType")]
            if types != ["1", "2", "3", "5", "4", "6"]:
                fail("SyncTypes of %s: %r" % (s.findtext("SourceRef"), types))
            if (s.find("MaxGUIDSize") is not None) != (version == "11"):
                fail("MaxGUIDSize in DevInf %s" % version)
        if version == "12":
            tel = stores[0].find("CTCap/Property[PropName='TEL']/PropParam")
            if tel is None or [v.text for v in tel.findall("ValEnum")] != ["WORK", "HOME", "FAX", "VOICE", "CELL"]:
                fail("TEL TYPE values")
            if stores[2].findtext("DisplayName") != "Tasks":
                fail("1.2 task store name")
        else:
            caps = root.findall("CTCap")
            types = [t.text for c in caps for t in c.findall("CTType")]
            if types != ["text/x-vcard", "text/x-vcalendar"]:
                fail("1.1 CTCap types %r" % types)
print("ok")
