#!/usr/bin/env python3
"""Finishes the tables of a package built by wixl where wixl cannot say what
Windows Installer needs:
- the upgrade row that finds older versions also takes the package's own
  version, so a rebuild of the installed version replaces it
  (msidbUpgradeAttributesVersionMaxInclusive; wixl has no
  AllowSameVersionUpgrades);
- RemoveExistingProducts runs just after InstallInitialize, inside the
  install's transaction, so a failed upgrade rolls back to the old version
  (wixl puts it where it likes; the component codes are stable, so early
  removal is safe);
- every file's Version and Language come from its version resource, so repair
  and upgrade follow the rules for versioned files (wixl leaves them empty),
  and such files lose their MsiFileHash rows, which are for unversioned files;
- registry rows that would write an empty named value are dropped (wixl
  writes an empty "Content Type" for an extension without one);
- the Email folder gets its permission rows (wixl has no permission element);
- INSTALLDIR and USERSGROUP are secure properties, so that a per-machine
  install started without full rights still hands them to the part of
  Windows Installer that does the work.
With --fail-after-begin (test builds only) a deferred custom action that fails
is added after InstallFiles, to show what a failing upgrade leaves behind.
Tables are exported with msiinfo and imported back with msibuild, since
libmsi's SQL UPDATE fails.
usage: finishtables.py PACKAGE.msi FILES_FOLDER [--fail-after-begin]"""
import os
import struct
import subprocess
import sys
import tempfile

VERSION_MAX_INCLUSIVE = 0x200

# The Email folder takes the front end's queued mail, written by whoever runs
# the product, so the built-in Users group may modify it; nothing else we
# install is writable to them (a user who can drop a DLL beside our programs
# gets it run by the next administrator who starts the product).
# LockPermissions rather than MsiLockPermissionsEx: the latter needs Windows
# Installer 5 (Windows 7), and Windows XP and Vista, which the product
# supports, read only LockPermissions; a package may not carry both. Its rows
# replace the folder's whole access list: "Administrators" (mapped to the
# well-known group by Windows Installer) keeps full control, LocalSystem gets
# it anyway. "Users" is a localized account name there, hence the USERSGROUP
# property (default "Users") for Windows in other languages.
GENERIC_ALL = 0x10000000
MODIFY = 0x1301BF  # read, write, execute and delete
EMAIL_PERMISSIONS = [
    ("EMAILDIR", "CreateFolder", "", "Administrators", GENERIC_ALL),
    ("EMAILDIR", "CreateFolder", "", "[USERSGROUP]", MODIFY),
]
LOCK_PERMISSIONS_HEADER = [
    "LockObject\tTable\tDomain\tUser\tPermission",
    "s72\ts32\tS255\ts255\tI4",
    "LockPermissions\tLockObject\tTable\tDomain\tUser",
]

FAILING_ACTION = "FailAfterBegin"
# 34 (program in a folder) + 1024 (deferred, in the install script).
FAILING_ACTION_TYPE = 34 + 1024


class Table:
    def __init__(self, package, name):
        self.name = name
        text = subprocess.run(["msiinfo", "export", package, name], check=True,
                              capture_output=True, text=True).stdout
        lines = [line for line in text.split("\n") if line != ""]
        self.header = lines[:3]
        self.columns = self.header[0].split("\t")
        self.rows = [dict(zip(self.columns, line.split("\t"))) for line in lines[3:]]

    def write(self, folder):
        path = os.path.join(folder, self.name + ".idt")
        with open(path, "w", newline="\n") as out:
            out.write("\n".join(self.header) + "\n")
            for row in self.rows:
                out.write("\t".join(row.get(c, "") for c in self.columns) + "\n")
        return path


def fail(message):
    sys.exit("finishtables.py: " + message)


def version_resource(path):
    """(version, language) of a PE file's version resource, or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    version = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    language = ""
    key = "Translation\0".encode("utf-16-le")
    t = data.find(key, at)
    if t >= 0:
        value = t + len(key)
        value += (-value) % 4
        language = str(struct.unpack_from("<H", data, value)[0])
    return version, language


def allow_same_version(upgrade):
    rows = [r for r in upgrade.rows if r["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    if len(rows) != 1:
        fail("no single upgrade row to edit")
    rows[0]["Attributes"] = str(int(rows[0]["Attributes"] or "0") | VERSION_MAX_INCLUSIVE)


def sequence_of(sequence, action):
    for row in sequence.rows:
        if row["Action"] == action:
            return row
    fail("no %s in %s" % (action, sequence.name))


def free_sequence_after(sequence, number):
    taken = {int(r["Sequence"]) for r in sequence.rows if r["Sequence"]}
    number += 1
    while number in taken:
        number += 1
    return number


def remove_inside_transaction(sequence):
    remove = sequence_of(sequence, "RemoveExistingProducts")
    remove["Sequence"] = ""
    start = int(sequence_of(sequence, "InstallInitialize")["Sequence"])
    remove["Sequence"] = str(free_sequence_after(sequence, start))
    if int(remove["Sequence"]) >= int(sequence_of(sequence, "ProcessComponents")["Sequence"]):
        fail("no room for RemoveExistingProducts before ProcessComponents")


def versions_from_resources(files, hashes, folder):
    versioned = set()
    for row in files.rows:
        name = row["FileName"].split("|")[-1]
        found = version_resource(os.path.join(folder, name))
        if found is None:
            fail("%s carries no version resource" % name)
        row["Version"], row["Language"] = found
        versioned.add(row["File"])
    if hashes is not None:
        hashes.rows = [r for r in hashes.rows if r["File_"] not in versioned]


def drop_empty_values(registry, components):
    keypaths = {c["KeyPath"] for c in components.rows}
    kept = []
    for row in registry.rows:
        empty = row["Value"] == "" and row["Name"] not in ("", "+", "-", "*")
        if empty and row["Registry"] in keypaths:
            fail("empty registry value %s is a key path" % row["Registry"])
        if not empty:
            kept.append(row)
    registry.rows = kept


def add_failing_action(package, folder, sequence):
    actions = Table(package, "CustomAction")
    actions.rows.append({"Action": FAILING_ACTION, "Type": str(FAILING_ACTION_TYPE),
                         "Source": "INSTALLDIR", "Target": "[SystemFolder]cmd.exe /c exit 1",
                         "ExtendedType": ""})
    after = int(sequence_of(sequence, "InstallFiles")["Sequence"])
    sequence.rows.append({"Action": FAILING_ACTION, "Condition": "",
                          "Sequence": str(free_sequence_after(sequence, after))})
    return actions.write(folder)


SECURE = ["INSTALLDIR", "USERSGROUP"]


def secure_properties(properties):
    rows = [r for r in properties.rows if r["Property"] == "SecureCustomProperties"]
    if len(rows) != 1:
        fail("no single SecureCustomProperties row")
    names = [n for n in rows[0]["Value"].split(";") if n]
    rows[0]["Value"] = ";".join(names + [n for n in SECURE if n not in names])


def main(argv):
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--fail-after-begin"):
        fail("usage: finishtables.py PACKAGE.msi FILES_FOLDER [--fail-after-begin]")
    package, files_folder = argv[1], argv[2]
    tables = subprocess.run(["msiinfo", "tables", package], check=True,
                            capture_output=True, text=True).stdout.split()
    with tempfile.TemporaryDirectory() as folder:
        upgrade = Table(package, "Upgrade")
        allow_same_version(upgrade)
        sequence = Table(package, "InstallExecuteSequence")
        remove_inside_transaction(sequence)
        files = Table(package, "File")
        hashes = Table(package, "MsiFileHash") if "MsiFileHash" in tables else None
        versions_from_resources(files, hashes, files_folder)
        registry = Table(package, "Registry")
        drop_empty_values(registry, Table(package, "Component"))
        properties = Table(package, "Property")
        secure_properties(properties)
        idts = [upgrade.write(folder), files.write(folder), registry.write(folder),
                properties.write(folder)]
        if hashes is not None:
            idts.append(hashes.write(folder))
        if "LockPermissions" in tables:
            fail("the package has permission rows already")
        locks = os.path.join(folder, "LockPermissions.idt")
        with open(locks, "w", newline="\n") as out:
            out.write("\n".join(LOCK_PERMISSIONS_HEADER) + "\n")
            for row in EMAIL_PERMISSIONS:
                out.write("\t".join(str(v) for v in row) + "\n")
        idts.append(locks)
        if len(argv) == 4:
            idts.append(add_failing_action(package, folder, sequence))
        idts.append(sequence.write(folder))
        for idt in idts:
            subprocess.run(["msibuild", package, "-i", idt], check=True)


if __name__ == "__main__":
    main(sys.argv)
