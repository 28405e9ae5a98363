#!/usr/bin/env python3
"""Lets a rebuild of the installed version replace it instead of installing
beside it: the upgrade row that finds older versions also takes the package's
own version (msidbUpgradeAttributesVersionMaxInclusive). wixl cannot say this
(no AllowSameVersionUpgrades), so the built package's Upgrade table is edited.
usage: sameversion.py PACKAGE.msi"""
import os
import subprocess
import sys
import tempfile

VERSION_MAX_INCLUSIVE = 0x200

package = sys.argv[1]
table = subprocess.run(["msiinfo", "export", package, "Upgrade"], check=True,
                       capture_output=True, text=True).stdout.split("\n")
edited = 0
for i, line in enumerate(table[3:], start=3):
    fields = line.split("\t")
    if len(fields) == 7 and fields[6] == "WIX_UPGRADE_DETECTED":
        fields[4] = str(int(fields[4] or "0") | VERSION_MAX_INCLUSIVE)
        table[i] = "\t".join(fields)
        edited += 1
if edited != 1:
    sys.exit("sameversion.py: no single upgrade row to edit in " + package)
with tempfile.TemporaryDirectory() as folder:
    idt = os.path.join(folder, "Upgrade.idt")
    with open(idt, "w") as out:
        out.write("\n".join(table))
    subprocess.run(["msibuild", package, "-i", idt], check=True)
